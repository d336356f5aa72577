/*
 * Checks the clock, random number and logging helpers. The fake clock and the scripted generator
 * carry state from call to call, so the order of calls inside those tests decides the expected
 * numbers. The logging test swaps sinks and a level shared beyond its own loggers, and sets both
 * again before it ends.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <set>
#include <thread>

#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/rng.hpp"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace tessal_core {
namespace {

TEST(FakeClock, StandsStillUntilAdvancedAndSleepAdvances) {
  FakeClock clock(10.0, 100.0);
  EXPECT_EQ(clock.monotonic(), 10.0);
  // Both readings move together: 0.25 + 1.0 takes 10 to 11.25 and 100 to 101.25.
  clock.sleep_for(0.25);
  clock.sleep_for(-1.0);  // ignored
  clock.advance(1.0);
  EXPECT_DOUBLE_EQ(clock.monotonic(), 11.25);
  EXPECT_DOUBLE_EQ(clock.wall(), 101.25);
}

TEST(SystemClock, MonotonicNeverGoesBack) {
  double last = system_clock().monotonic();
  for (int i = 0; i < 1000; ++i) {
    double now = system_clock().monotonic();
    // Equal readings pass, since two calls can fall within one clock tick.
    ASSERT_GE(now, last);
    last = now;
  }
}

// A sleep past what the system's own deadline can hold (about 292 years of
// nanoseconds) sleeps. Nothing can end such a sleep, so it runs in a child
// process that the test kills.
TEST(SystemClock, HugeAndInfiniteSleepsSleep) {
  for (const double seconds : {1e300, std::numeric_limits<double>::infinity()}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SystemClock().sleep_for(seconds);
      // _exit keeps the child from running the remaining tests or flushing output buffers copied
      // from the parent.
      _exit(0);
    }
    // Long enough for a sleep that returns at once to have let the child exit.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    // With WNOHANG, 0 means the child is still running; its pid would mean the sleep ended.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "sleep_for(" << seconds << ") returned";
    kill(child, SIGKILL);
    // Reaps the killed child so no zombie is left.
    waitpid(child, &status, 0);
  }
}

TEST(Rng, SeededSequencesRepeatAndStayInRange) {
  SeededRng a(42), b(42);
  for (int i = 0; i < 1000; ++i) {
    double x = a.random();
    ASSERT_EQ(x, b.random());
    ASSERT_GE(x, 0.0);
    ASSERT_LT(x, 1.0);
  }
}

TEST(Rng, ScriptedValuesDriveEveryHelper) {
  ScriptedRng rng({0.0, 0.999999, 0.5, 2.0});
  EXPECT_EQ(rng.randint(1, 6), 1);
  // 0.999999 * 6 is 5.999994, cut to 5, plus the low bound 1 gives 6.
  EXPECT_EQ(rng.randint(1, 6), 6);
  EXPECT_EQ(rng.index(4), 2u);
  EXPECT_LT(rng.random(), 1.0);  // clamped
  EXPECT_THROW(rng.randint(3, 2), std::invalid_argument);
  EXPECT_THROW(rng.index(0), std::invalid_argument);
}

TEST(Rng, RandintCoversFullRangeWithoutOverflow) {
  ScriptedRng rng({0.0, 0.9999999999});
  // This range holds 2^64 values, a count that wraps to 0 in 64 bits.
  EXPECT_EQ(rng.randint(INT64_MIN, INT64_MAX), INT64_MIN);
  EXPECT_GT(rng.randint(INT64_MIN, INT64_MAX), INT64_MAX / 2);
}

TEST(Log, NamedLoggersShareSinksSetLater) {
  auto early = log::get("tessal_core.test.early");
  EXPECT_EQ(early, log::get("tessal_core.test.early"));
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_pattern("%n %l: %v");
  log::set_sinks({sink});
  log::set_default_level(spdlog::level::info);
  // This logger was fetched before the sinks were set, yet must write to them.
  early->info("hello");
  log::get("tessal_core.test.late")->warn("there");
  EXPECT_EQ(out.str(), "tessal_core.test.early info: hello\ntessal_core.test.late warning: there\n");
  // The old sink holds a reference to the local stream, so it must be replaced before that stream
  // is destroyed.
  log::set_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
  log::set_default_level(spdlog::level::warn);
}

}  // namespace
}  // namespace tessal_core
