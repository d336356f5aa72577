/*
 * Runs blocking requests on a few worker threads and hands their results back to the thread that
 * calls run_completions(). Work goes from submit() through queue_ to a worker, which runs it
 * without the lock and puts the returned completion in done_. One mutex guards both queues, the
 * running count and the worker list. stopping_ is never cleared, so a stopped object takes no more
 * work.
 */
#include "game_server/web_requests.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "game_server/api.hpp"
#include "game_server/sender_log.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server {
namespace {

const std::shared_ptr<spdlog::logger>& web_requests_log() {
  static const auto logger = tessal_core::log::get("API");
  return logger;
}

}  // namespace

// Zero is raised to one for both values: without a worker nothing would leave the queue, and with
// a limit of zero submit() would refuse everything.
WebRequests::WebRequests(std::size_t workers, std::size_t queue_limit)
    : worker_count_(workers == 0 ? 1 : workers), queue_limit_(queue_limit == 0 ? 1 : queue_limit) {}

WebRequests::~WebRequests() { stop(); }

bool WebRequests::submit(Work work) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  if (queue_.size() >= queue_limit_) {
    // Clients' logins fill the queue: the line goes through the sender's
    // budget when a client's action asked for the request.
    const auto waiting = queue_.size();
    SenderLog::log_for_sender(web_requests_log(), spdlog::level::err, [&] {
      return fmt::format("Web request refused: {} requests are already waiting", waiting);
    });
    return false;
  }
  if (workers_.empty()) {
    for (std::size_t i = 0; i < worker_count_; ++i) workers_.emplace_back([this] { worker(); });
  }
  queue_.push_back(std::move(work));
  wake_.notify_one();
  return true;
}

void WebRequests::worker() {
  // Hands out the address of a member, so this object must outlive its workers; the destructor's
  // stop() joins them first.
  api::set_thread_abort_flag(&stopping_);
  for (;;) {
    Work work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      work = std::move(queue_.front());
      queue_.pop_front();
      // Counted under the same lock as the pop, so outstanding() never misses a request that is
      // between the queue and its run.
      ++running_;
    }
    Completion completion;
    try {
      completion = work();
    } catch (const std::exception& e) {
      web_requests_log()->error("A web request failed: {}", api::mask_secrets(e.what()));
    } catch (...) {
      web_requests_log()->error("A web request failed with an unknown error");
    }
    std::lock_guard lock(mutex_);
    --running_;
    if (completion && !stopping_) done_.push_back(std::move(completion));
  }
}

std::size_t WebRequests::run_completions() {
  std::deque<Completion> ready;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole batch lets completions run without the mutex, so one of them may call
    // submit() without deadlock. Completions that arrive meanwhile wait for the next call.
    ready.swap(done_);
  }
  for (auto& completion : ready) {
    try {
      completion();
    } catch (const std::exception& e) {
      web_requests_log()->error("A web request's completion failed: {}", api::mask_secrets(e.what()));
    }
  }
  return ready.size();
}

void WebRequests::stop() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex although it is atomic: otherwise a worker that has just tested the wait
    // condition could go to sleep after the notify and never wake.
    stopping_ = true;
    queue_.clear();
    // The swap leaves workers_ empty, so a repeated stop() has nothing to join twice.
    workers.swap(workers_);
  }
  wake_.notify_all();
  // Joined without the mutex, because a worker needs it to finish its current request.
  for (auto& t : workers) t.join();
  std::lock_guard lock(mutex_);
  done_.clear();
}

std::size_t WebRequests::outstanding() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + running_ + done_.size();
}

}  // namespace game_server
