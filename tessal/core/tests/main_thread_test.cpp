/*
 * Checks two ways of running work later on the thread that asks for it: MainThreadQueue runs
 * posted tasks when drained, and FrameScheduler runs timed entries when run_due is called. In
 * both, work added during a run waits for the next one. A fake clock moves only when advanced, so
 * no test sleeps.
 */
#include "tessal/core/main_thread.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace tessal::core {
namespace {

TEST(MainThreadQueue, RunsInOrderAndDefersTasksPostedWhileDraining) {
  MainThreadQueue q;
  std::vector<int> ran;
  q.post([&] { ran.push_back(1); });
  q.post([&] {
    ran.push_back(2);
    q.post([&] { ran.push_back(3); });
  });
  // drain counts and runs the two tasks present when it starts; the one posted by the second
  // waits, so a task that reposts itself cannot keep drain going forever.
  EXPECT_EQ(q.drain(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(q.drain(), 1u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(MainThreadQueue, AFailingTaskKeepsTheRestForTheNextDrain) {
  MainThreadQueue q;
  std::vector<int> ran;
  q.post([&] { ran.push_back(1); });
  q.post([] { throw std::runtime_error("boom"); });
  q.post([&] { ran.push_back(3); });
  // The exception reaches the caller, and the task that threw is dropped rather than retried. Of
  // three tasks one ran and one threw, so one is left.
  EXPECT_THROW(q.drain(), std::runtime_error);
  EXPECT_EQ(q.size(), 1u);
  q.drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(FrameScheduler, RunsDueEntriesInTimeOrderAndHonoursCancel) {
  tessal_core::FakeClock clock;
  FrameScheduler s(clock);
  std::vector<std::string> ran;
  s.call_later(7.5, [&] { ran.push_back("7.5"); });
  auto cancelled = s.call_later(1.0, [&] { ran.push_back("cancelled"); });
  s.call_later(2.0, [&] { ran.push_back("2a"); });
  s.call_later(2.0, [&] { ran.push_back("2b"); });
  // A negative delay is due at once. The zero-delay entry added while it runs is due too, but
  // waits for the next run_due.
  s.call_later(-3.0, [&] {
    ran.push_back("now");
    s.call_later(0.0, [&] { ran.push_back("next frame"); });
  });
  EXPECT_TRUE(s.cancel(cancelled));
  EXPECT_FALSE(s.cancel(cancelled));
  s.run_due();
  EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
  clock.advance(2.0);
  s.run_due();
  // Entries run by due time, 0 before 2, and those due at the same time in the order they were
  // added.
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "next frame", "2a", "2b"}));
  // The time is now 2.0 + 5.49 = 7.49, just short of 7.5.
  clock.advance(5.49);
  s.run_due();
  EXPECT_EQ(ran.size(), 4u);
  clock.advance(0.01);
  s.run_due();
  EXPECT_EQ(ran.back(), "7.5");
  EXPECT_EQ(s.pending(), 0u);
  EXPECT_THROW(s.call_later(std::numeric_limits<double>::quiet_NaN(), [] {}), std::invalid_argument);
}

}  // namespace
}  // namespace tessal::core
