/*
 * Keeps closures under a mutex until the main thread runs them, in posting order or by due time.
 * Both classes take work out of their container under the lock and call it after releasing it, so
 * a running task may post, schedule, cancel or clear without deadlocking on that mutex.
 */
#include "tessal/core/main_thread.hpp"

#include <cmath>
#include <stdexcept>

namespace tessal::core {

void MainThreadQueue::post(std::function<void()> task) {
  if (!task) throw std::invalid_argument("cannot post an empty task");
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

std::size_t MainThreadQueue::drain() {
  std::vector<std::function<void()>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(tasks_);
  }
  std::size_t done = 0;
  try {
    for (; done < taken.size(); ++done) taken[done]();
  } catch (...) {
    // Keep the tasks that did not run, ahead of any posted meanwhile.
    std::lock_guard lock(mutex_);
    // When a task throws, done still indexes it, so the + 1 leaves it out: with four tasks and a
    // throw from the second, done is 1 and the last two go back.
    tasks_.insert(tasks_.begin(),
                  std::make_move_iterator(taken.begin() + static_cast<std::ptrdiff_t>(done) + 1),
                  std::make_move_iterator(taken.end()));
    throw;
  }
  return done;
}

std::size_t MainThreadQueue::size() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void MainThreadQueue::clear() {
  // Declared before the lock so that it is destroyed after the unlock; a closure's destructor may
  // then use the queue.
  std::vector<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(tasks_);
}

FrameScheduler::FrameScheduler(tessal_core::Clock& clock) : clock_(clock) {}

FrameScheduler::TaskId FrameScheduler::call_later(double delay_seconds, std::function<void()> task) {
  if (!std::isfinite(delay_seconds)) throw std::invalid_argument("delay must be a finite number of seconds");
  if (!task) throw std::invalid_argument("cannot schedule an empty task");
  double due = clock_.monotonic() + (delay_seconds > 0.0 ? delay_seconds : 0.0);
  std::lock_guard lock(mutex_);
  TaskId id = next_id_++;
  entries_.emplace(std::make_pair(due, id), std::move(task));
  return id;
}

bool FrameScheduler::cancel(TaskId id) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first.second == id) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

std::size_t FrameScheduler::run_due() {
  const double now = clock_.monotonic();
  TaskId last_id;
  {
    std::lock_guard lock(mutex_);
    last_id = next_id_;  // entries scheduled from here on wait for the next call
  }
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      // Skips due entries added during this call: with last_id 5, a task scheduled from a running
      // one gets id 5 or higher and stays, while an older due entry behind it is still reached.
      auto it = entries_.begin();
      while (it != entries_.end() && it->first.second >= last_id && it->first.first <= now) ++it;
      if (it == entries_.end() || it->first.first > now) break;
      task = std::move(it->second);
      entries_.erase(it);
    }
    task();
    ++ran;
  }
  return ran;
}

std::size_t FrameScheduler::pending() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void FrameScheduler::clear() {
  decltype(entries_) dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(entries_);
}

}  // namespace tessal::core
