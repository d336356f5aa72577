/*
 * Exercises repeating timers, threaded calls, joins, registry shutdown and delay() against real
 * threads. The timer fixture runs on a fake clock: a test waits until the timer reports its next
 * due time, advances the clock, then polls for the effect, so the recorded call times are exact.
 * Tests that need a body to be running at a given moment hold it on a promise instead of guessing
 * with sleeps. Real time is used where the wait itself is under test or a worker has to be still
 * busy.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tessal/utils/tests/support/log_capture.hpp"
#include "tessal/utils/threading_utils.hpp"

namespace tessal::utils {
namespace {

using tessal_core::FakeClock;
using namespace std::chrono_literals;

// Real-time waits only bound how long a broken test hangs; nothing here
// measures real time.
constexpr auto kPatience = 30s;

// Polls because the other thread needs real time to react even while the fake clock stands still.
// The predicate runs on the calling thread, so whatever it reads must be atomic or locked.
template <typename Pred>
bool eventually(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The fake times at which a timer's function ran.
struct CallLog {
  // The timer thread appends while the test thread reads, so each access takes the lock, and get()
  // hands out a copy.
  std::mutex mutex;
  std::vector<double> at;
  void add(double t) {
    std::lock_guard lock(mutex);
    at.push_back(t);
  }
  std::vector<double> get() {
    std::lock_guard lock(mutex);
    return at;
  }
  std::size_t size() { return get().size(); }
};

// The clock, registry and log belong to the fixture, so they outlive the timers that tests create
// as locals and that point to them.
class TimerTest : public ::testing::Test {
 protected:
  FakeClock clock{1000.0};
  ThreadRegistry registry;
  CallLog calls;

  TimerOptions options(std::string name = "tick") {
    return TimerOptions{.daemon = true, .name = std::move(name), .clock = &clock, .registry = &registry};
  }
  // Advances the fake clock once the timer waits for `due`.
  void advance_when_due(RepeatingTimer& timer, double due, double by) {
    // Advancing before the timer has set its deadline could move the time that deadline is counted
    // from. A failed ASSERT leaves just this helper, skipping the advance.
    ASSERT_TRUE(eventually([&] { return timer.next_call_at() == due; })) << "expected next call at " << due;
    clock.advance(by);
  }
};

TEST_F(TimerTest, FirstCallOneIntervalAfterStartThenEveryInterval) {
  RepeatingTimer timer(
      1.0, [&] { calls.add(clock.monotonic()); }, options());
  timer.start();
  advance_when_due(timer, 1001.0, 0.5);
  // The first half step reaches 1000.5, so the due time is still 1001.0; this one reaches it and
  // triggers the call.
  advance_when_due(timer, 1001.0, 0.5);
  ASSERT_TRUE(eventually([&] { return calls.size() == 1; }));
  advance_when_due(timer, 1002.0, 1.0);
  ASSERT_TRUE(eventually([&] { return calls.size() == 2; }));
  // The clock stops at 1002.5, short of the third call at 1003.0, so exactly two calls are
  // expected.
  advance_when_due(timer, 1003.0, 0.5);  // 2.5 s after start
  timer.cancel();
  timer.join();
  EXPECT_EQ(calls.get(), (std::vector<double>{1001.0, 1002.0}));
}

// The interval counts from the end of a call: the first runs from 1001.0 to 1001.4, so the next is
// due at 1002.4; that one ends at 1002.8, which makes 1003.8 the next.
TEST_F(TimerTest, SlowCallDelaysTheNextStartByItsDuration) {
  RepeatingTimer timer(
      1.0,
      [&] {
        calls.add(clock.monotonic());
        clock.advance(0.4);  // the work takes 0.4 s
      },
      options());
  timer.start();
  advance_when_due(timer, 1001.0, 1.0);
  advance_when_due(timer, 1002.4, 1.0);
  // An advance of zero just waits until the second call has ended and the timer has been
  // rescheduled.
  advance_when_due(timer, 1003.8, 0.0);
  timer.cancel();
  timer.join();
  EXPECT_EQ(calls.get(), (std::vector<double>{1001.0, 1002.4}));
}

TEST_F(TimerTest, ThrowingFunctionIsLoggedAndKeepsItsSchedule) {
  // Declared before the timer, so it is destroyed after it and no thread is still logging when the
  // sink is removed.
  testing::LogCapture log("tessal.utils.threading");
  RepeatingTimer timer(
      1.0,
      [&] {
        calls.add(clock.monotonic());
        throw std::runtime_error("boom");
      },
      options("flaky"));
  timer.start();
  advance_when_due(timer, 1001.0, 1.0);
  advance_when_due(timer, 1002.0, 1.0);
  advance_when_due(timer, 1003.0, 1.0);
  // Waiting for 1004.0 shows that the call at 1003.0 has thrown and the timer has carried on.
  advance_when_due(timer, 1004.0, 0.0);
  timer.cancel();
  timer.join();
  EXPECT_EQ(calls.get(), (std::vector<double>{1001.0, 1002.0, 1003.0}));
  EXPECT_EQ(log.count(spdlog::level::err, "Execution failed. Function: flaky"), 3);
  for (const auto& r : log.records()) {
    if (r.level == spdlog::level::err) {
      EXPECT_NE(r.text.find("boom"), std::string::npos) << r.text;
    }
  }
}

TEST_F(TimerTest, CancelBeforeStartEndsWithoutACall) {
  testing::LogCapture log("tessal.utils.threading");
  RepeatingTimer timer(
      1.0, [&] { calls.add(clock.monotonic()); }, options("early"));
  timer.cancel();
  timer.cancel();
  timer.start();
  timer.join();
  EXPECT_EQ(calls.size(), 0u);
  EXPECT_TRUE(timer.finished());
  // Both cancel() calls log, even before start(). The debug lines are recorded because LogCapture
  // lowers the logger to debug level.
  EXPECT_EQ(log.count(spdlog::level::debug, "Stopping repeater for early"), 2);
  // A timer can be started once, even when that run ended without a call.
  EXPECT_THROW(timer.start(), std::runtime_error);
}

TEST_F(TimerTest, CancelFromInsideTheFunctionFinishesThatCallOnly) {
  std::atomic<int> n{0};
  // The pointer is declared first so that the function can capture it by reference; it is filled
  // before start(), when the function can first run.
  std::unique_ptr<RepeatingTimer> timer;
  timer = std::make_unique<RepeatingTimer>(
      0.0,
      [&] {
        timer->cancel();
        ++n;  // the call runs to its end
      },
      options());
  timer->start();
  timer->join();
  EXPECT_EQ(n.load(), 1);
}

TEST_F(TimerTest, CancelDuringACallDoesNotInterruptIt) {
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  std::atomic<int> finished_calls{0};
  RepeatingTimer timer(
      1.0,
      [&] {
        entered.set_value();
        released.wait();
        ++finished_calls;
      },
      options());
  timer.start();
  advance_when_due(timer, 1001.0, 5.0);
  // Waiting for the function to be entered guarantees that cancel() comes in the middle of a call.
  entered.get_future().wait();
  timer.cancel();
  EXPECT_TRUE(timer.is_alive());
  // The function must be released before join(), or the two would wait for each other for ever.
  release.set_value();
  timer.join();
  EXPECT_EQ(finished_calls.load(), 1);
}

// The interval passed is negative and behaves like zero: fifty calls happen although the fake
// clock is not advanced.
TEST_F(TimerTest, ZeroIntervalCallsAgainAtOnce) {
  std::atomic<int> n{0};
  RepeatingTimer timer(
      -1.0, [&] { ++n; }, options());
  timer.start();
  ASSERT_TRUE(eventually([&] { return n.load() >= 50; }));
  timer.cancel();
  timer.join();
}

// Process CPU time in seconds.
double cpu_seconds() {
  // This counts every thread of the process, so a spinning timer thread shows up although the test
  // thread sleeps.
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// On the real clock an interval past what a condition-variable deadline can
// hold (about 292 years of nanoseconds) must idle, not spin, and cancel()
// must still end the timer at once. The fake clock cannot show this: the
// fault is in how a real-time wait is handed to the system.
TEST(TimerRealClock, HugeAndInfiniteIntervalsIdleUntilCancelled) {
  // 1e10 s is about 317 years, just past the limit, and infinity has no finite deadline at all.
  for (double interval : {1e10, std::numeric_limits<double>::infinity()}) {
    ThreadRegistry registry;
    std::atomic<int> n{0};
    RepeatingTimer timer(
        interval, [&] { ++n; }, TimerOptions{.name = "huge", .registry = &registry});
    timer.start();
    // A reported due time means that the thread has got as far as scheduling, so its start-up work
    // stays out of the CPU measurement.
    ASSERT_TRUE(eventually([&] { return timer.next_call_at().has_value(); }));
    const double cpu_before = cpu_seconds();
    std::this_thread::sleep_for(300ms);
    // A spinning waiter burns most of the 300 ms; an idle one next to nothing.
    EXPECT_LT(cpu_seconds() - cpu_before, 0.1) << "interval " << interval;
    timer.cancel();
    EXPECT_TRUE(eventually([&] { return !timer.is_alive(); })) << "interval " << interval;
    EXPECT_EQ(n.load(), 0);
  }
}

TEST_F(TimerTest, DestroyingTheTimerCancelsAndJoins) {
  std::shared_ptr<ThreadHandle> handle;
  {
    RepeatingTimer timer(
        1.0, [] {}, options());
    timer.start();
    EXPECT_TRUE(timer.is_alive());
  }
  // Nothing here joins the timer, so a count of zero shows that its destructor waited for the
  // thread.
  EXPECT_EQ(registry.live_count(), 0u);
}

// Three kinds of thread meet one shutdown: a daemon timer an hour from its first call, which must
// be cancelled; a non-daemon timer that ends itself on its third call; and a worker that is still
// asleep. Exact counts of 0, 3 and 1 show that the first was cut short and the other two were
// waited for.
TEST(ThreadRegistry, ShutdownCancelsDaemonTimersAndWaitsForOthers) {
  ThreadRegistry registry;
  std::atomic<int> daemon_calls{0}, worker_done{0}, own_calls{0};
  RepeatingTimer daemon_timer(3600.0, [&] { ++daemon_calls; }, {.registry = &registry});
  daemon_timer.start();

  std::unique_ptr<RepeatingTimer> owned;
  owned = std::make_unique<RepeatingTimer>(
      0.0,
      [&] {
        if (++own_calls == 3) owned->cancel();  // its owner decides when it ends
      },
      TimerOptions{.daemon = false, .registry = &registry});
  owned->start();

  call_threaded_on(registry, [&] {
    std::this_thread::sleep_for(20ms);
    ++worker_done;
  });

  registry.shutdown();
  EXPECT_EQ(registry.live_count(), 0u);
  EXPECT_FALSE(daemon_timer.is_alive());
  EXPECT_EQ(daemon_calls.load(), 0);
  EXPECT_EQ(own_calls.load(), 3);
  EXPECT_EQ(worker_done.load(), 1);  // the worker ran to its end
}

TEST(CallThreaded, ReturnsAtOnceAndTheHandleTracksTheCall) {
  ThreadRegistry registry;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> result{0};
  auto handle = call_threaded_on(
      registry,
      [&](int a, std::string b) {
        // Holding the body here makes the checks before release certain: the handle is alive and
        // the result is still 0. Once released, it stores 40 plus the length of "xy", which is 42.
        released.wait();
        result = a + static_cast<int>(b.size());
      },
      40, std::string("xy"));
  EXPECT_TRUE(handle->daemon());
  EXPECT_TRUE(handle->is_alive());
  EXPECT_EQ(result.load(), 0);
  release.set_value();
  handle->join();
  EXPECT_FALSE(handle->is_alive());
  EXPECT_EQ(result.load(), 42);
}

// A join of any length past what a condition-variable deadline can hold
// (9.2e9 s overflows it once the steady clock reads most of a year; 1e300 s
// and infinity always) waits for the body, as a plain join does; a length
// that is not positive only asks.
TEST(CallThreaded, HugeAndInfiniteJoinWaitsLastUntilTheBodyReturns) {
  for (const double wait : {9.2e9, 1e300, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(::testing::Message() << "join_for(" << wait << ")");
    ThreadRegistry registry;
    std::promise<void> release;
    auto released = release.get_future().share();
    auto handle = call_threaded_on(registry, [released] { released.wait(); });
    // The body is still blocked, so zero and NaN must return false at once; waiting here would
    // hang the test, as release comes later.
    EXPECT_FALSE(handle->join_for(0.0));
    EXPECT_FALSE(handle->join_for(std::nan("")));
    std::atomic<bool> returned{false};
    std::atomic<bool> joined{false};
    // The long wait runs on its own thread so that this one can see it still blocked and then
    // release the body.
    std::thread waiter([&] {
      // joined is stored before returned, so the outcome is in place by the time returned is seen
      // as true.
      joined = handle->join_for(wait);
      returned = true;
    });
    // Long enough for a wait that ends at once to have ended.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(returned.load()) << "the wait ended while the body still ran";
    release.set_value();
    EXPECT_TRUE(eventually([&] { return returned.load(); })) << "the wait did not end with the body";
    waiter.join();
    EXPECT_TRUE(joined.load());
  }
}

TEST(CallThreaded, AnExceptionEndsOnlyThatWorkerAndIsLogged) {
  testing::LogCapture log("tessal.utils.threading");
  ThreadRegistry registry;
  auto bad = call_threaded_on(registry, [] { throw std::logic_error("worker failed"); });
  bad->join();
  // A second worker on the same registry shows that the failure did not spoil it; the error count
  // below stays at one.
  auto good = call_threaded_on(registry, [] {});
  good->join();
  ASSERT_EQ(log.count(spdlog::level::err, "Exception in thread"), 1);
  EXPECT_NE(log.records().back().text.find("worker failed"), std::string::npos);
}

TEST(CallThreaded, ProcessWideRegistryWorks) {
  std::atomic<bool> ran{false};
  auto handle = call_threaded([&] { ran = true; });
  // The registry used here outlives the test, so the worker must be joined before ran goes out of
  // scope.
  handle->join();
  EXPECT_TRUE(ran.load());
}

TEST(CallThreaded, AThreadCannotJoinItself) {
  ThreadRegistry registry;
  // The body needs its own handle, which exists only once call_threaded_on has returned. The
  // promise passes it in, and the body blocks on own_handle until then.
  std::promise<std::shared_ptr<ThreadHandle>> own;
  auto own_handle = own.get_future().share();
  std::promise<std::string> outcome;
  auto handle = call_threaded_on(registry, [&] {
    try {
      own_handle.get()->join();
      outcome.set_value("joined");
    } catch (const std::runtime_error& e) {
      // The text goes back through a promise so that the check runs on the test thread.
      outcome.set_value(e.what());
    }
  });
  own.set_value(handle);
  EXPECT_EQ(outcome.get_future().get(), "cannot join current thread");
}

TEST(Delay, SleepsOnTheGivenClock) {
  FakeClock clock(10.0);
  // Nothing else advances the clock, so the delay itself must move it: 500 ms takes 10.0 to 10.5
  // s. Zero leaves it alone and a negative delay throws.
  delay(500, clock);
  EXPECT_DOUBLE_EQ(clock.monotonic(), 10.5);
  delay(0, clock);
  EXPECT_DOUBLE_EQ(clock.monotonic(), 10.5);
  EXPECT_THROW(delay(-1, clock), std::invalid_argument);
}

}  // namespace
}  // namespace tessal::utils
