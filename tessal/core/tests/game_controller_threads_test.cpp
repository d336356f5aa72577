// Scene switches and main-thread work requested from worker threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tessal/core/tests/support/controller_fixture.hpp"
#include "tessal/utils/tests/support/log_capture.hpp"

namespace tessal::core {
namespace {

using tessal_test::ControllerTest;

TEST_F(ControllerTest, SwitchPublishedOnAWorkerTakesEffectOnTheMainThreadAtTheNextFrame) {
  auto first = scene("first");
  auto gc = make(first);
  const auto main_id = std::this_thread::get_id();
  std::thread::id factory_thread;
  std::thread::id cleanup_thread;
  // Notes which thread runs cleanup, as the factory below does for the building. Both ids start
  // out as "no thread", so the comparisons with main_id also fail if either step never ran.
  struct Watched : tessal_test::LoggingScene {
    using LoggingScene::LoggingScene;
    std::thread::id* cleanup_thread = nullptr;
    void cleanup() override {
      *cleanup_thread = std::this_thread::get_id();
      LoggingScene::cleanup();
    }
  };
  auto watched = std::make_shared<Watched>("watched", log, bus);
  watched->cleanup_thread = &cleanup_thread;
  gc->set_game_object(watched);
  gc->register_game_object("next", [&] {
    factory_thread = std::this_thread::get_id();
    return scene("next");
  });

  std::atomic<bool> published{false};
  int frames = 0;
  gc->add_update_hook([&] {
    ++frames;
    if (frames == 1) {
      // Joining inside the hook makes the publication complete while frame 1 is still under way,
      // so the check after it proves that the worker only left a request. The main thread is
      // blocked in the join, so publish must not wait for the switch or both would hang.
      std::thread([&] {
        bus.publish("change-game-object", {{"game_object_name", "next"}});
        published = true;
      }).join();
      EXPECT_EQ(gc->current_game_object(), watched) << "not switched under the running loop";
    }
    // Frame 2 carries out the switch before the scene update, which is why the last log entry is
    // "next.update".
    if (frames == 2) gc->running = false;
  });
  gc->main_loop();
  EXPECT_TRUE(published);
  EXPECT_EQ(factory_thread, main_id);
  EXPECT_EQ(cleanup_thread, main_id);
  EXPECT_NE(gc->current_game_object(), watched);
  EXPECT_EQ(log.back(), "next.update");
}

// On the main thread a failing factory reaches the publisher; a worker's
// publication has long returned when the switch runs, so it is logged and
// the loop goes on with the old scene.
TEST_F(ControllerTest, AWorkersSwitchWhoseFactoryFailsIsLoggedAndTheLoopGoesOn) {
  auto first = scene("first");
  auto gc = make(first);
  // The return type is spelled out because a body that only throws would be deduced as returning
  // void.
  gc->register_game_object("broken", []() -> std::shared_ptr<GameObject> {
    throw std::runtime_error("no sound pack");
  });
  tessal::testing::LogCapture captured("tessal.core.game");
  int frames = 0;
  gc->add_update_hook([&] {
    if (++frames == 1) std::thread([&] { bus.publish("change-game-object", {{"game_object_name", "broken"}}); }).join();
    // Frame 1 makes the request, frame 2 runs the failing factory, and frame 3 shows that the loop
    // survived. One logged error means that the switch is not tried again.
    if (frames == 3) gc->running = false;
  });
  EXPECT_NO_THROW(gc->main_loop());
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(gc->current_game_object(), first);
  EXPECT_EQ(captured.count(spdlog::level::err, "Scene switch requested from another thread failed: no sound pack"),
            1);
}

TEST_F(ControllerTest, WorkersPostWhileTheLoopRunsAndEveryTaskRunsOnTheMainThreadOnce) {
  auto gc = make(scene("main"));
  const auto main_id = std::this_thread::get_id();
  constexpr int kTasks = 500;
  std::atomic<bool> stop_workers{false};
  // Plain variables are enough here: the tasks and the update hook that use them run on the main
  // thread, and the workers only post.
  int ran = 0;
  bool all_on_main = true;
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kTasks; ++i) {
        gc->post([&] {
          ++ran;
          all_on_main = all_on_main && std::this_thread::get_id() == main_id;
        });
      }
    });
  }
  gc->add_update_hook([&] {
    // Tasks run earlier in the frame than this hook, so the loop ends in the same frame that
    // brings the count to 2 * 500 = 1000.
    if (ran == 2 * kTasks) gc->running = false;
  });
  // The main thread is busy in main_loop, so a separate thread joins the workers.
  std::thread stopper([&] {
    for (auto& t : workers) t.join();
    stop_workers = true;
  });
  gc->main_loop();
  stopper.join();
  EXPECT_EQ(ran, 2 * kTasks);
  EXPECT_TRUE(all_on_main);
}

TEST_F(ControllerTest, RunningCanBeClearedFromAnotherThread) {
  auto gc = make(scene("main"));
  std::atomic<int> frames{0};
  gc->add_update_hook([&] { ++frames; });
  std::thread stopper([&] {
    while (frames.load() < 3) std::this_thread::yield();
    gc->running = false;
  });
  gc->main_loop();
  stopper.join();
  // More than three frames are possible, as the loop keeps going until the other thread has seen
  // the third and cleared the flag.
  EXPECT_GE(frames.load(), 3);
}

}  // namespace
}  // namespace tessal::core
