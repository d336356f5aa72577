// The server's single-call threads, run for real: the log lines of a call,
// a failure that ends only its own worker, and ActionsThread's running flag.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "game_server/tests/support/log_capture.hpp"
#include "game_server/utilities/thread_utils.hpp"

namespace game_server {
namespace thread_utils_threads_test {
namespace {

using utilities::ActionsThread;

// Longest a started thread may take to reach a point on a loaded machine.
constexpr double kThreadWait = 10.0;

// A gate the function waits at until the test opens it.
class Gate {
 public:
  void wait_open() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  bool wait_reached() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(kThreadWait), [&] { return reached_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool reached_ = false;
  bool open_ = false;
};

TEST(ActionsThreadRun, FlagIsUpExactlyWhileTheFunctionRuns) {
  testing::LogCapture logs;
  tessal::utils::ThreadRegistry registry;
  Gate gate;
  ActionsThread thread(
      registry, "play_sequence", [&] { gate.wait_open(); }, true);
  // The constructor's value stands until the run.
  EXPECT_TRUE(thread.variable());
  EXPECT_TRUE(
      logs->contains("mysc.thread_utils - DEBUG - Initialized ActionsThread for function play_sequence"));
  thread.start();
  ASSERT_TRUE(gate.wait_reached()) << "waited for the function to start";
  EXPECT_TRUE(thread.variable());
  gate.open();
  ASSERT_TRUE(thread.join_for(kThreadWait)) << "waited for the run to end";
  EXPECT_FALSE(thread.variable());
  const auto lines = logs->lines();
  const auto starting =
      std::find(lines.begin(), lines.end(),
                "mysc.thread_utils - DEBUG - Starting execution in ActionsThread for play_sequence");
  const auto completed =
      std::find(lines.begin(), lines.end(),
                "mysc.thread_utils - DEBUG - Completed execution in ActionsThread for play_sequence");
  EXPECT_NE(starting, lines.end());
  EXPECT_NE(completed, lines.end());
  EXPECT_LT(starting, completed);
  EXPECT_THROW(thread.start(), std::logic_error);
}

TEST(ActionsThreadRun, AFailureIsLoggedAndTheFlagComesDown) {
  testing::LogCapture logs;
  tessal::utils::ThreadRegistry registry;
  bool ran_after = false;
  {
    ActionsThread thread(registry, "explode", [] { throw std::runtime_error("no more ammunition"); });
    thread.start();
    ASSERT_TRUE(thread.join_for(kThreadWait)) << "waited for the failing run to end";
    EXPECT_FALSE(thread.variable());
    // The failure ended only that worker: another runs as usual.
    ActionsThread next(registry, "after", [&] { ran_after = true; });
    next.start();
    ASSERT_TRUE(next.join_for(kThreadWait));
  }
  EXPECT_TRUE(ran_after);
  EXPECT_TRUE(logs->contains(
      "mysc.thread_utils - ERROR - Exception in ActionsThread executing explode: no more ammunition"));
  EXPECT_FALSE(logs->contains("Completed execution in ActionsThread for explode"));
}

TEST(ActionsThreadRun, AnObjectGoneBeforeItsRunEndsIsSafe) {
  tessal::utils::ThreadRegistry registry;
  Gate gate;
  auto thread = std::make_unique<ActionsThread>(registry, "outlived", [&] { gate.wait_open(); });
  thread->start();
  ASSERT_TRUE(gate.wait_reached()) << "waited for the function to start";
  thread.reset();  // the worker still holds what it needs
  gate.open();
  registry.shutdown();
}

}  // namespace
}  // namespace thread_utils_threads_test
}  // namespace game_server
