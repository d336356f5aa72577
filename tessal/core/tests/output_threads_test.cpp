#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "tessal/core/game_controller.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/tests/support/fake_window.hpp"
#include "tessal/core/window.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace tessal::core::output {
namespace {

// The first uses race: the process-wide manager is made and initialised
// once, and texts spoken from several threads reach the transcript whole.
// (Run in a process of its own, below: only a process's first uses race.)
void first_uses_race() {
  testing::TempDir dir;
  const auto transcript = dir.path() / "speech.log";
  std::atomic<int> opened{0};
  set_factory([&]() -> std::unique_ptr<SpeechOutput> {
    ++opened;
    std::vector<std::unique_ptr<OutputBackend>> backends;
    backends.push_back(std::make_unique<TranscriptOutput>(transcript));
    return std::make_unique<AutoOutput>(std::move(backends));
  });

  constexpr int kThreads = 4, kTexts = 200;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      EXPECT_TRUE(setup());
      for (int i = 0; i < kTexts; ++i) speak("thread " + std::to_string(t) + " text " + std::to_string(i));
    });
  }
  go = true;
  for (auto& th : threads) th.join();

  EXPECT_EQ(opened.load(), 1);
  std::ifstream in(transcript);
  std::set<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.insert(line);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kTexts));
  EXPECT_EQ(lines.count("thread 3 text 199"), 1u);
}

// The program started again for this test alone ("threadsafe" death tests
// re-execute it), so no earlier test or repeat has made the manager yet.
TEST(OutputThreads, OneManagerAndWholeLinesFromEveryThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        first_uses_race();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// SDL2's X11 clipboard is not thread-safe: while a game loop runs, a worker's
// copy is carried out by the loop's thread, and the worker gets its answer.
TEST(OutputThreads, AWorkersCopyRunsOnTheLoopsThread) {
  ASSERT_EQ(SDL_setenv("SDL_VIDEODRIVER", "offscreen", 1), 0);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  ASSERT_EQ(SDL_SetClipboardText("before"), 0);
  WindowManager::reset_instance();
  main_window("Duskward", 592, 460, true, std::make_shared<tessal_test::FakeWindowBackend>());
  tessal_core::FakeClock clock;
  {
    GameControllerServices services;
    services.clock = &clock;
    GameController controller("Duskward", std::make_shared<GameObject>(), 60, nullptr, services);
    OutputManager manager(nullptr);
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = manager.copy_to_clipboard("Player 2: 1500 points") ? 1 : 0; });
    // Until the copy is either handed to the loop or done by the worker.
    while (answer.load() < 0 && controller.pending_tasks() == 0) std::this_thread::yield();
    EXPECT_EQ(controller.pending_tasks(), 1u) << "the worker called SDL itself";
    EXPECT_EQ(answer.load(), -1) << "the worker waits for the loop's answer";
    char* untouched = SDL_GetClipboardText();
    EXPECT_STREQ(untouched, "before");
    SDL_free(untouched);
    controller.add_update_hook([&] { controller.running = false; });
    controller.main_loop();
    worker.join();
    EXPECT_EQ(answer.load(), 1);
    char* got = SDL_GetClipboardText();
    EXPECT_STREQ(got, "Player 2: 1500 points");
    SDL_free(got);
  }
  WindowManager::reset_instance();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace tessal::core::output
