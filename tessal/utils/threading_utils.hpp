// Work off the main loop: repeating timers, one-shot background calls, delay.
//
// Ownership: no thread is ever detached. Every thread these helpers start is
// owned by a ThreadRegistry (the process-wide one unless the caller names
// another), which joins finished threads as new ones start and, at
// shutdown(), asks the daemon ones to stop and joins every thread. A daemon
// repeating timer is cancelled by shutdown; a non-daemon timer is waited for
// until its owner cancels it; a call_threaded worker always runs its one call
// to the end, since cutting a thread off mid-write is never safe. The
// process-wide registry shuts down when static objects are destroyed at exit;
// programs call thread_registry().shutdown() earlier, while everything the
// workers use still exists.
//
// Failures: an exception escaping a timer's function is logged with the
// timer's name and the timer keeps its schedule; one escaping a call_threaded
// function ends that worker only and is logged. Neither ever ends the
// process.
//
// Times are read from an injected Clock, so tests drive timers on a FakeClock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "tessal_core/src/support/clock.hpp"

namespace tessal::utils {

// A view of one owned thread. The registry keeps the std::thread; callers keep
// this handle to ask whether the work still runs or to wait for it.
class ThreadHandle {
 public:
  ThreadHandle(std::string name, bool daemon) : name_(std::move(name)), daemon_(daemon) {}

  const std::string& name() const { return name_; }
  bool daemon() const { return daemon_; }
  // True from start until the thread's body has returned.
  bool is_alive() const;
  // Waits until the body has returned. Waiting on the current thread would
  // never end: std::runtime_error "cannot join current thread".
  void join() const;
  // As join, for at most `seconds` of real time; true when the body returned.
  // A huge or infinite wait lasts until the body returns.
  bool join_for(double seconds) const;

 private:
  friend class ThreadRegistry;
  void set_thread_id(std::thread::id id);
  void mark_finished();

  const std::string name_;
  const bool daemon_;
  mutable std::mutex mutex_;
  mutable std::condition_variable done_cv_;
  bool finished_ = false;
  std::thread::id id_;
};

// Owns threads and joins them. Thread-safe.
class ThreadRegistry {
 public:
  ThreadRegistry();
  ~ThreadRegistry();  // shutdown()
  ThreadRegistry(const ThreadRegistry&) = delete;
  ThreadRegistry& operator=(const ThreadRegistry&) = delete;

  // Starts `body` on a new owned thread. `request_stop` (may be empty) is how
  // shutdown() asks a daemon thread to end early; it must not block. The body
  // must not let exceptions escape (the helpers below catch at the top).
  std::shared_ptr<ThreadHandle> spawn(std::string name, std::function<void()> body,
                                      std::function<void()> request_stop, bool daemon);

  // Asks every daemon thread to stop, then joins every thread, including the
  // ones that start while shutting down. Blocks until a non-daemon thread
  // ends by itself. Called from one of its own threads it joins the others.
  void shutdown();

  // Threads whose body has not returned yet.
  std::size_t live_count() const;

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<ThreadHandle> handle;
    std::function<void()> request_stop;
  };
  void reap_finished_locked();

  mutable std::mutex mutex_;
  std::list<Entry> entries_;
};

// The process-wide registry that call_threaded and RepeatingTimer use unless
// told otherwise.
ThreadRegistry& thread_registry();

struct TimerOptions {
  // True: shutdown of the registry cancels the timer. False: shutdown waits
  // until the timer's owner cancels it.
  bool daemon = true;
  // Names the timer in log lines ("Stopping repeater for <name>").
  std::string name = "function";
  // Time source for the interval; must outlive the timer. Null: real time.
  tessal_core::Clock* clock = nullptr;
  // Owner of the thread. Null: thread_registry().
  ThreadRegistry* registry = nullptr;
};

// Calls `function` again and again on its own thread with `interval` seconds
// between the end of one call and the start of the next, until cancelled. The
// first call comes one interval after start(); calls never overlap; an
// interval <= 0 calls again at once; a huge or infinite interval waits (idle)
// that long, cancel() still ending the wait at once. Destroying the timer cancels it and waits
// for a call in progress, so the function never outlives what it acts on.
class RepeatingTimer {
 public:
  RepeatingTimer(double interval, std::function<void()> function, TimerOptions options = {});
  ~RepeatingTimer();
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  // Starts the thread. A timer starts once: a second call throws
  // std::runtime_error "threads can only be started once". A timer cancelled
  // before start ends at once without calling its function.
  void start();
  // Stops the timer: a waiting timer ends at once, a call in progress is not
  // interrupted and no further call follows. Any thread, any number of times,
  // before or after start; does not wait. Logs at debug level.
  void cancel();
  void stop() { cancel(); }

  double interval() const;
  bool daemon() const;
  bool finished() const;
  bool is_alive() const;
  // Waits for the thread to end (returns at once when never started).
  void join() const;
  // The clock reading at which the next call is due while the timer waits;
  // empty before start, during a call and after it ended.
  std::optional<double> next_call_at() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  ThreadRegistry* registry_;
  std::shared_ptr<ThreadHandle> handle_;
  bool daemon_;
};

// Runs `func` once on a new background thread owned by `registry` and returns
// at once with the thread's handle. An exception thrown by func ends that
// thread only and is logged. Arguments are copied like std::thread's.
std::shared_ptr<ThreadHandle> call_threaded_on(ThreadRegistry& registry, std::function<void()> func);

template <typename F, typename... Args>
std::shared_ptr<ThreadHandle> call_threaded_on(ThreadRegistry& registry, F&& func,
                                               Args&&... args) requires(sizeof...(Args) > 0) {
  return call_threaded_on(
      registry, std::function<void()>([f = std::forward<F>(func),
                                       bound = std::make_tuple(std::forward<Args>(args)...)]() mutable {
        std::apply(f, bound);
      }));
}

// call_threaded_on the process-wide registry.
template <typename F, typename... Args>
std::shared_ptr<ThreadHandle> call_threaded(F&& func, Args&&... args) {
  return call_threaded_on(thread_registry(), std::forward<F>(func), std::forward<Args>(args)...);
}

// Blocks the calling thread for `timems` milliseconds on `clock`. A negative
// time is a programming error: std::invalid_argument
// "sleep length must be non-negative".
void delay(long long timems, tessal_core::Clock& clock = tessal_core::system_clock());

}  // namespace tessal::utils
