// Outputs that stop taking records must never hold the thread that logs: a
// queue in front of a stalled output, and standard error as a pipe nobody
// drains.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tessal_core/src/support/log_files.hpp"
#include "tessal_core/src/support/log_queue.hpp"

namespace tessal_core::log {
namespace {

// Longest a test waits for something that a working sink does at once.
constexpr auto kBound = std::chrono::seconds(10);

// An output (a disk, a console) that holds every record until the test lets
// it go.
class GatedOutput final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void release() {
    {
      std::lock_guard lock(gate_mutex_);
      open_ = true;
    }
    gate_.notify_all();
  }
  std::vector<std::pair<spdlog::level::level_enum, std::string>> written() {
    std::lock_guard lock(gate_mutex_);
    return written_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::unique_lock lock(gate_mutex_);
    gate_.wait(lock, [this] { return open_; });
    written_.emplace_back(msg.level, std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool open_ = false;
  std::vector<std::pair<spdlog::level::level_enum, std::string>> written_;
};

TEST(QueuedSink, AStalledOutputNeverHoldsTheThreadThatLogsAndTheLossIsToldWhenItDrains) {
  constexpr std::size_t kRoom = 8;
  constexpr int kRecords = 100;
  auto output = std::make_shared<GatedOutput>();
  auto queue = std::make_shared<QueuedSink>(std::vector<spdlog::sink_ptr>{output}, kRoom);
  spdlog::logger logger("loop", queue);
  // The thread that logs, as a network loop would; one error among the
  // records that cannot fit.
  auto logged = std::async(std::launch::async, [&] {
    for (int i = 0; i < kRecords; ++i)
      logger.log(i == 50 ? spdlog::level::err : spdlog::level::info, "record {}", i);
  });
  ASSERT_EQ(logged.wait_for(kBound), std::future_status::ready) << "a log call waited for the stalled output";
  output->release();
  queue->flush();
  logger.info("after");
  queue->flush();

  // What fitted, in the order logged (the queue takes a record again once
  // the logging thread has made room); then, the queue drained, the count of
  // what did not fit, at the level of the worst of it; then the next record.
  const auto written = output->written();
  ASSERT_GE(written.size(), 3u);
  std::vector<int> numbers;
  for (std::size_t i = 0; i + 2 < written.size(); ++i) {
    ASSERT_EQ(written[i].second.rfind("record ", 0), 0u) << written[i].second;
    numbers.push_back(std::stoi(written[i].second.substr(7)));
  }
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  EXPECT_EQ(numbers.front(), 0);
  EXPECT_GE(numbers.size(), kRoom);
  EXPECT_LE(numbers.size(), kRoom + 1);  // one more when the first was taken from a full queue
  const std::size_t dropped = kRecords - numbers.size();
  const auto& note = written[written.size() - 2];
  EXPECT_EQ(note.second,
            std::to_string(dropped) + " log records were dropped: the log output could not keep up");
  const bool error_dropped = std::find(numbers.begin(), numbers.end(), 50) == numbers.end();
  EXPECT_EQ(note.first, error_dropped ? spdlog::level::err : spdlog::level::warn);
  EXPECT_EQ(written.back().second, "after");
  EXPECT_EQ(queue->dropped(), dropped);
  EXPECT_EQ(queue->stop(1.0), 0u);
}

TEST(ConsoleSink, APipeNobodyDrainsIsNotWaitedForAndWhatItMissedIsToldWhenItTakesAgain) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // Fill the pipe, then leave its writing end blocking, as a standard error
  // whose reader stopped reading is.
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'f');
  while (::write(ends[1], block.data(), block.size()) > 0) {
  }
  ::fcntl(ends[1], F_SETFL, 0);

  auto console = std::make_shared<ConsoleSink>(ends[1]);
  console->set_formatter(std::make_unique<RecordFormatter>("%(message)s"));
  spdlog::logger logger("console", console);
  auto logged = std::async(std::launch::async, [&] {
    for (int i = 0; i < 3; ++i) logger.warn("unseen {}", i);
  });
  ASSERT_EQ(logged.wait_for(kBound), std::future_status::ready) << "a log call waited for the full pipe";
  EXPECT_EQ(console->missed_records(), 3u);

  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  char buffer[4096];
  while (::read(ends[0], buffer, sizeof buffer) > 0) {
  }
  logger.warn("seen again");
  std::string shown;
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(shown,
            "--- 3 log records were not shown here: standard error could not take them ---\nseen again\n");
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace tessal_core::log
