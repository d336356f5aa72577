// The server's queue of web-service requests and the workers that serve it.
//
// A web call blocks for up to its time-outs, so none runs on the network
// loop: a handler submits the call's work here, a worker thread runs it, and
// the completion it returns is queued back and run on the network loop
// (run_completions(), called once per loop pass). The queue is bounded: a
// submission beyond it is refused at once, which the caller treats as a
// failed request. stop() aborts transfers under way, joins every worker and
// drops what is still queued or completed. The Server owns one and stops it
// before anything its completions touch goes away.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace game_server {

class WebRequests {
 public:
  // Work runs on a worker and returns the completion that the network loop
  // runs (it may be empty).
  using Completion = std::function<void()>;
  using Work = std::function<Completion()>;

  // Logins of a busy server arrive in bursts; four workers keep one slow
  // answer from holding up the others without opening many connections.
  static constexpr std::size_t kWorkers = 4;
  // Well above a burst of logins and commands, small enough that a dead
  // service cannot make the server hold unbounded work.
  static constexpr std::size_t kQueueLimit = 128;

  explicit WebRequests(std::size_t workers = kWorkers, std::size_t queue_limit = kQueueLimit);
  ~WebRequests();
  WebRequests(const WebRequests&) = delete;
  WebRequests& operator=(const WebRequests&) = delete;

  // Queues one piece of work; false when the queue is full or stopped. The
  // workers start with the first submission. Any thread.
  bool submit(Work work);
  // Runs the completions that have arrived, in arrival order (loop thread).
  // Returns how many ran.
  std::size_t run_completions();
  // Aborts transfers, joins the workers, drops queued work and completions.
  // Idempotent.
  void stop();

  // Work queued or running plus completions not yet run (tests).
  std::size_t outstanding() const;

 private:
  void worker();

  const std::size_t worker_count_;
  const std::size_t queue_limit_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Work> queue_;
  std::deque<Completion> done_;
  std::size_t running_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace game_server
