/*
 * Runs functions after a delay on a single thread, each under the lock of the group that scheduled
 * it. A call waits in entries_, moves to running_ when it is due, and enters executing_ once it
 * holds its group's lock; until then it can still be cancelled, through cancelled_. mutex_ guards
 * these collections and is not held while a function runs, so a function may itself schedule or
 * cancel calls. A group's destructor cancels what has not begun and waits for what has.
 */
#include "game_server/utilities/delayed_calls.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <vector>

#include "tessal_core/src/support/log.hpp"

namespace game_server::utilities {
namespace {

const std::shared_ptr<spdlog::logger>& delayed_calls_log() {
  static const auto logger = tessal_core::log::get("mysc.delayed_calls");
  return logger;
}

}  // namespace

DelayedCalls::DelayedCalls(tessal_core::Clock& clock) : clock_(clock) {}

DelayedCalls::~DelayedCalls() { stop(); }

void DelayedCalls::start(tessal::utils::ThreadRegistry* registry) {
  std::lock_guard lock(mutex_);
  // A second start does nothing while a thread is held; after stop has released it, the service
  // can be started again.
  if (thread_) return;
  stopping_ = false;
  auto& owner = registry ? *registry : tessal::utils::thread_registry();
  thread_ = owner.spawn(
      "delayed_calls", [this] { thread_body(); },
      [this] {
        std::lock_guard stop_lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
      },
      /*daemon=*/true);
}

void DelayedCalls::stop() {
  std::shared_ptr<tessal::utils::ThreadHandle> handle;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    handle = thread_;
  }
  // The join happens without mutex_, which the thread needs in order to finish. When a delayed
  // call itself stops the service, the join is skipped, because a thread cannot wait for its own
  // end.
  if (handle && std::this_thread::get_id() != thread_id_) handle->join();
  std::lock_guard lock(mutex_);
  thread_.reset();
}

void DelayedCalls::thread_body() {
  {
    std::lock_guard lock(mutex_);
    thread_id_ = std::this_thread::get_id();
  }
  try {
    for (;;) {
      run_due();
      std::unique_lock lock(mutex_);
      if (stopping_) return;
      double wait = kMaxIdleWait;
      if (!entries_.empty()) {
        // Sleeps until the earliest call is due, but no longer than kMaxIdleWait. A call already
        // due gives a wait of zero or less and goes straight back to run_due.
        const double until = entries_.begin()->first.first - clock_.monotonic();
        if (until < wait) wait = until;
      }
      if (wait > 0) changed_.wait_for(lock, std::chrono::duration<double>(wait));
      if (stopping_) return;
    }
  } catch (const std::exception& e) {
    delayed_calls_log()->error("Delayed-call service stopped: {}", e.what());
  }
}

DelayedCallId DelayedCalls::schedule(DelayedCallGroup* group, double delay, std::string name,
                                     std::function<void()> fn) {
  const double now = clock_.monotonic();
  // A delay that is NaN, zero or negative makes the call due at once.
  const double due = (std::isnan(delay) || delay <= 0) ? now : now + delay;
  std::lock_guard lock(mutex_);
  const DelayedCallId id = next_id_++;
  // The key pairs due time with id, so calls due at the same moment run in the order they were
  // scheduled.
  entries_.emplace(std::pair{due, id}, Entry{id, due, std::move(name), std::move(fn), group});
  changed_.notify_all();
  return id;
}

bool DelayedCalls::cancel(DelayedCallId id) {
  std::lock_guard lock(mutex_);
  // The map is ordered by due time, so finding an id means walking through it.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first.second == id) {
      entries_.erase(it);
      changed_.notify_all();
      return true;
    }
  }
  // Taken out to run but not begun: it will see the cancellation under the
  // group's lock. One already running (or this very call) is past cancelling.
  if (auto it = cancelled_.find(id); it == cancelled_.end()) {
    if (auto r = running_.find(id); r != running_.end() && !executing_.contains(id)) {
      cancelled_.insert(id);
      return true;
    }
  }
  return false;
}

void DelayedCalls::cancel_group(DelayedCallGroup* group) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = it->second.group == group ? entries_.erase(it) : std::next(it);
  }
  for (const auto& [id, owner] : running_) {
    if (owner.first == group && !executing_.contains(id)) cancelled_.insert(id);
  }
  changed_.notify_all();
}

std::size_t DelayedCalls::run_due() {
  std::size_t ran = 0;
  for (;;) {
    Entry entry;
    {
      std::lock_guard lock(mutex_);
      if (entries_.empty() || entries_.begin()->first.first > clock_.monotonic()) return ran;
      auto node = entries_.extract(entries_.begin());
      entry = std::move(node.mapped());
      // Leaving entries_ and entering running_ happen under one lock, so cancel finds the call in
      // one of the two.
      running_.emplace(entry.id, std::pair{entry.group, std::this_thread::get_id()});
    }
    if (run_one(entry)) ++ran;
  }
}

bool DelayedCalls::run_one(Entry& entry) {
  bool ran = false;
  {
    // The group's lock is taken before mutex_. Taking them the other way round could deadlock with
    // a caller that holds the group's lock while it schedules or cancels.
    std::unique_lock group_lock(entry.group->lock());
    bool cancelled = false;
    {
      std::lock_guard lock(mutex_);
      cancelled = cancelled_.erase(entry.id) > 0;
      if (!cancelled) executing_.insert(entry.id);
    }
    if (!cancelled) {
      try {
        entry.function();
      } catch (const std::exception& e) {
        delayed_calls_log()->error("Delayed call {} failed: {}", entry.name, e.what());
      } catch (...) {
        delayed_calls_log()->error("Delayed call {} failed", entry.name);
      }
      // A function that threw counts as run; only a cancelled one does not.
      ran = true;
    }
    // Whatever the function held goes while the group's lock is still held.
    entry.function = nullptr;
  }
  std::lock_guard lock(mutex_);
  executing_.erase(entry.id);
  running_.erase(entry.id);
  finished_.notify_all();
  return ran;
}

std::size_t DelayedCalls::pending() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

DelayedCalls& delayed_calls() {
  static DelayedCalls& service = []() -> DelayedCalls& {
    // The registry is made first so that it outlives the service at exit.
    tessal::utils::thread_registry();
    static DelayedCalls shared;
    shared.start();
    return shared;
  }();
  return service;
}

// ---- Group ------------------------------------------------------------------

DelayedCallGroup::~DelayedCallGroup() {
  cancel_all();
  std::unique_lock lock(service_.mutex_);
  const auto self = std::this_thread::get_id();
  service_.finished_.wait(lock, [&] {
    for (const auto& [id, owner] : service_.running_) {
      // Calls on this very thread are left out, or a group destroyed from within its own call
      // would wait for itself forever.
      if (owner.first == this && owner.second != self) return false;
    }
    return true;
  });
}

DelayedCallId DelayedCallGroup::call_later(double delay, std::string name, std::function<void()> function) {
  return service_.schedule(this, delay, std::move(name), std::move(function));
}

bool DelayedCallGroup::cancel(DelayedCallId id) { return service_.cancel(id); }

void DelayedCallGroup::cancel_all() { service_.cancel_group(this); }

}  // namespace game_server::utilities
