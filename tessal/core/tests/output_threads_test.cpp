#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tessal/core/output.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace tessal::core::output {
namespace {

// The first uses race: the process-wide manager is made and initialised
// once, and texts spoken from several threads reach the transcript whole.
TEST(OutputThreads, OneManagerAndWholeLinesFromEveryThread) {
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

}  // namespace
}  // namespace tessal::core::output
