// Delayed calls: the one timer service for a match's delayed effects.
//
// A revive window that closes 10 s later, the health perk that takes effect
// after 30 s, a power-up that ends, the start's 2 s: each is one cancellable
// entry on the monotonic clock, not a sleeping worker. An entry belongs to a
// group (one per match), runs under that group's lock (the match's mutex) and
// never after its group has cancelled it or been destroyed.
//
// Running: `run_due()` runs every due entry on the calling thread (tests pump
// it on a fake clock); `start()` gives the service one owned thread that does
// the same as time passes. The thread waits for the next due time, but never
// longer than kMaxIdleWait of real time at once, so an injected clock that
// jumps (a fake clock) is noticed too.
//
// Threads and locks: the service's own mutex is never held while an entry
// runs or while a group lock is taken, so an entry may schedule and cancel
// entries, and a thread holding a match's mutex may schedule or cancel at
// any time. An entry cancelled by a thread that holds the group's lock never
// runs afterwards (the runner checks under that lock). A group's destructor
// cancels its entries and waits for one of them that is running on another
// thread; it must not be destroyed while its owner holds the group's lock
// on another thread that waits for this one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "tessal/utils/threading_utils.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace game_server::utilities {

using DelayedCallId = std::uint64_t;

class DelayedCallGroup;

class DelayedCalls {
 public:
  // Longest real wait of the service thread between two looks at the clock.
  static constexpr double kMaxIdleWait = 0.05;

  explicit DelayedCalls(tessal_core::Clock& clock = tessal_core::system_clock());
  ~DelayedCalls();  // stop()
  DelayedCalls(const DelayedCalls&) = delete;
  DelayedCalls& operator=(const DelayedCalls&) = delete;

  tessal_core::Clock& clock() const { return clock_; }

  // Starts the service thread on `registry` (null: the process-wide one).
  // A second start does nothing.
  void start(tessal::utils::ThreadRegistry* registry = nullptr);
  // Ends the service thread and waits for it (not from the thread itself).
  // Entries stay; run_due() still runs them.
  void stop();

  // Runs every entry due at the clock's present reading, earliest first (equal
  // times in scheduling order); an entry scheduled meanwhile that is already
  // due runs too. Returns how many ran. A failing entry is logged.
  std::size_t run_due();
  // Entries waiting (not cancelled, not yet run).
  std::size_t pending() const;

 private:
  friend class DelayedCallGroup;
  struct Entry {
    DelayedCallId id = 0;
    double due = 0.0;
    std::string name;
    std::function<void()> function;
    DelayedCallGroup* group = nullptr;
  };

  DelayedCallId schedule(DelayedCallGroup* group, double delay, std::string name, std::function<void()> fn);
  bool cancel(DelayedCallId id);
  void cancel_group(DelayedCallGroup* group);
  void thread_body();
  bool run_one(Entry& entry);

  tessal_core::Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable finished_;
  DelayedCallId next_id_ = 1;
  // (due, id) -> entry: earliest first, ties in scheduling order.
  std::map<std::pair<double, DelayedCallId>, Entry> entries_;
  // Entries taken out to run, by id, with the thread running them.
  std::map<DelayedCallId, std::pair<DelayedCallGroup*, std::thread::id>> running_;
  // Of those: cancelled before they began, and begun (past cancelling).
  std::set<DelayedCallId> cancelled_;
  std::set<DelayedCallId> executing_;
  bool stopping_ = false;
  std::shared_ptr<tessal::utils::ThreadHandle> thread_;
  std::thread::id thread_id_;
};

// The service shared by the matches of this process; its thread starts on
// first use and belongs to the process-wide thread registry.
DelayedCalls& delayed_calls();

// The delayed calls of one owner (a match): each runs under `lock`.
class DelayedCallGroup {
 public:
  DelayedCallGroup(DelayedCalls& service, std::recursive_mutex& lock) : service_(service), lock_(lock) {}
  ~DelayedCallGroup();  // cancel_all(), then waits for a running entry
  DelayedCallGroup(const DelayedCallGroup&) = delete;
  DelayedCallGroup& operator=(const DelayedCallGroup&) = delete;

  // Calls `function` once, `delay` seconds of the monotonic clock from now
  // (a delay <= 0 or NaN: at the next run). `name` names it in log lines.
  DelayedCallId call_later(double delay, std::string name, std::function<void()> function);
  // False when the entry is unknown, has run or was cancelled.
  bool cancel(DelayedCallId id);
  // Drops every waiting entry of this group (the match has ended).
  void cancel_all();

  DelayedCalls& service() const { return service_; }
  std::recursive_mutex& lock() const { return lock_; }

 private:
  DelayedCalls& service_;
  std::recursive_mutex& lock_;
};

}  // namespace game_server::utilities
