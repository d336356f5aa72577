// Getting work onto the main thread, now or later.
//
// The main thread owns every scene, widget, map and sound handle. A worker
// never touches them: it posts a closure to the MainThreadQueue, which the
// game loop drains once per frame before the scene's update. Delayed actions
// ("after 7.5 s") are entries in the FrameScheduler, which the loop runs at the
// same point of every frame, reading the injected clock; no thread sleeps for
// them, and an entry can be cancelled by its owner before it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "tessal_core/src/support/clock.hpp"

namespace tessal::core {

class MainThreadQueue {
 public:
  // Any thread. Tasks run in the order they were posted.
  void post(std::function<void()> task);
  // Main thread. Runs the tasks posted before the call; a task posted while
  // draining waits for the next drain. An exception from a task propagates
  // and the tasks after it stay queued for the next drain.
  std::size_t drain();
  std::size_t size() const;
  // Drops every queued task without running it.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

class FrameScheduler {
 public:
  using TaskId = std::uint64_t;

  // `clock` must outlive the scheduler.
  explicit FrameScheduler(tessal_core::Clock& clock);

  // Runs `task` at the first run_due() at least `delay_seconds` from now
  // (negative delays count as 0). std::invalid_argument for a non-finite delay.
  // Any thread; the task itself runs on the thread calling run_due().
  TaskId call_later(double delay_seconds, std::function<void()> task);
  // False when the entry already ran or was cancelled.
  bool cancel(TaskId id);
  // Runs every entry that is due, earliest first (ties in scheduling order).
  // Entries scheduled while running wait for the next call.
  std::size_t run_due();
  std::size_t pending() const;
  void clear();

 private:
  tessal_core::Clock& clock_;
  mutable std::mutex mutex_;
  TaskId next_id_ = 1;
  // (due time, id) -> task: ordered by time, then by scheduling order.
  std::map<std::pair<double, TaskId>, std::function<void()>> entries_;
};

}  // namespace tessal::core
