#include "tessal/core/speech_worker.hpp"

#include <spdlog/spdlog.h>

#include <exception>

#include "tessal_core/src/support/log.hpp"

namespace tessal::core::output {
namespace {

std::shared_ptr<spdlog::logger> speech_worker_log() {
  static auto log = tessal_core::log::get("tessal.core.output");
  return log;
}

}  // namespace

SpeechWorker::SpeechWorker(OutsideOutput output, SpeechWorkerOptions options)
    : output_(std::move(output)), options_(options), unspoken_left_(options.unspoken_lines) {
  worker_ = std::thread([this] { run_worker(); });
  watchdog_ = std::thread([this] { run_watchdog(); });
}

SpeechWorker::~SpeechWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // A call that hangs would keep the join waiting: break it off. So would
    // an opening that waits on its service: the watchdog breaks it off from
    // now on, until it has returned.
    if (in_call_ && backend_) backend_->abort_call();
  }
  work_cv_.notify_all();
  watch_cv_.notify_all();
  worker_.join();
  watchdog_.join();
  backend_.reset();
  std::lock_guard lock(mutex_);
  drop_queue_locked("the speech output was closed");
  report_held_back_locked();
}

bool SpeechWorker::say(const std::string& text, bool interrupt) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    // Before the first opening ends, texts wait for it: the start-up's first
    // words are not lost to a service that takes a moment.
    if ((tried_once_ && !backend_) || (in_call_ && aborted_call_id_ == call_id_)) {
      if (output_.speaks) log_unspoken_locked("no speech output answers", text);
      return false;
    }
    if (interrupt) queue_.clear();
    if (queue_.size() >= options_.queue_capacity) {
      if (output_.speaks) log_unspoken_locked(output_.name + " is behind", queue_.front().text);
      queue_.pop_front();
    }
    queue_.push_back(Job{Job::Kind::say, text, interrupt});
  }
  work_cv_.notify_all();
  return true;
}

void SpeechWorker::silence() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.clear();
    if (!backend_) return;
    queue_.push_back(Job{Job::Kind::cancel, {}, true});
  }
  work_cv_.notify_all();
}

bool SpeechWorker::connected() const {
  std::lock_guard lock(mutex_);
  return backend_ != nullptr;
}

bool SpeechWorker::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return idle_cv_.wait_for(lock, timeout, [this] { return tried_once_ && queue_.empty() && !in_call_; });
}

void SpeechWorker::drop_queue_locked(const std::string& why) {
  for (const auto& job : queue_) {
    if (job.kind == Job::Kind::say && output_.speaks) log_unspoken_locked(why, job.text);
  }
  queue_.clear();
}

void SpeechWorker::log_outage_locked(spdlog::level::level_enum level, const std::string& text) {
  speech_worker_log()->log(level, "{}", text);
  outage_logged_ = true;
  outage_level_ = level;
}

void SpeechWorker::log_unspoken_locked(const std::string& why, const std::string& text) {
  if (unspoken_left_ == 0) {
    ++unspoken_held_;
    return;
  }
  --unspoken_left_;
  speech_worker_log()->warn("Not spoken ({}): {}", why, text);
}

void SpeechWorker::report_held_back_locked() {
  if (unspoken_held_ > 0)
    speech_worker_log()->warn("{} more unspoken texts were left out of the log", unspoken_held_);
  unspoken_held_ = 0;
  unspoken_left_ = options_.unspoken_lines;
}

bool SpeechWorker::connect() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    opening_ = true;
    opening_broken_ = false;
    open_started_ = std::chrono::steady_clock::now();
  }
  watch_cv_.notify_all();
  std::unique_ptr<OutputBackend> backend;
  std::string failure;
  bool refused = false;
  bool not_ready = false;
  try {
    backend = output_.open();
  } catch (const OutputRefused& e) {
    failure = e.what();
    refused = true;
  } catch (const OutputNotReady& e) {
    failure = e.what();
    not_ready = true;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::unique_lock lock(mutex_);
  opening_ = false;
  watch_cv_.notify_all();  // the watchdog stops breaking it off
  // Broken off at its bound, not by the end (which is no outage).
  const bool hung = opening_broken_ && !stopping_;
  if (opening_broken_) {
    // Its connection was shut down under it: whatever it returned is unusable.
    const std::string detail = " (" + (failure.empty() ? std::string("broken off") : failure) + ")";
    failure = hung ? output_.name + " did not answer within " + std::to_string(options_.open_bound.count()) +
                         " ms of its opening" + detail
                   : output_.name + " was still opening at the end" + detail;
    if (backend) {
      lock.unlock();
      backend.reset();
      lock.lock();
    }
  }
  if (backend) {
    if (outage_logged_) speech_worker_log()->log(outage_level_, "{} is answering again", output_.name);
    backend_ = std::move(backend);
    outage_logged_ = false;
    return false;
  }
  if (not_ready && !opening_broken_) return true;
  // Retried in the background; the texts meanwhile are logged as unspoken.
  // One line per outage, at the gravest level it reached: an output that was
  // only missing and then refuses the game is told again, as a warning.
  const auto level = output_.speaks || hung || refused ? spdlog::level::warn : spdlog::level::info;
  if (!outage_logged_ || level > outage_level_) log_outage_locked(level, failure);
  return false;
}

void SpeechWorker::run_job(const Job& job) {
  OutputBackend* backend = backend_.get();
  if (!backend) {
    // Queued before an opening that failed, or behind a call that failed.
    std::lock_guard lock(mutex_);
    if (job.kind == Job::Kind::say && output_.speaks)
      log_unspoken_locked(output_.name + " is not answering", job.text);
    return;
  }
  std::string failure;
  try {
    if (job.kind == Job::Kind::cancel) {
      if (backend->has_speech()) backend->silence();
    } else {
      if (backend->has_speech()) backend->speak(job.text, job.interrupt);
      if (backend->has_braille()) backend->braille(job.text);
    }
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::unique_ptr<OutputBackend> dropped;
  std::lock_guard lock(mutex_);
  if (aborted_call_id_ == call_id_) return;  // broken off: the worker's loop drops it
  speech_worker_log()->error("Error while outputting text via accessible_output2: {}", failure);
  if (job.kind == Job::Kind::say && output_.speaks) log_unspoken_locked(output_.name + " failed", job.text);
  dropped = std::move(backend_);
  // The error above said it; its end is told at the same level.
  outage_logged_ = true;
  outage_level_ = spdlog::level::warn;
}

void SpeechWorker::run_worker() {
  try {
    auto next_connect = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const bool missing = !backend_;
      if (missing && std::chrono::steady_clock::now() >= next_connect) {
        lock.unlock();
        const bool not_ready = connect();
        lock.lock();
        next_connect = std::chrono::steady_clock::now() +
                       (not_ready ? options_.not_ready_retry : options_.reconnect_every);
        // Not ready yet is not a try: the texts keep waiting for the opening.
        tried_once_ = tried_once_ || !not_ready;
        idle_cv_.notify_all();
        continue;
      }
      if (missing && !tried_once_) {
        // Not ready yet: the texts wait for the opening.
        work_cv_.wait_until(lock, next_connect, [this] { return stopping_; });
        continue;
      }
      if (queue_.empty()) {
        // Answering and caught up: whatever was lost before is over.
        if (!missing) report_held_back_locked();
        tried_once_ = tried_once_ || !missing;
        idle_cv_.notify_all();
        const auto ready = [this] { return stopping_ || !queue_.empty(); };
        if (missing) {
          work_cv_.wait_until(lock, next_connect, ready);
        } else {
          work_cv_.wait(lock, ready);
        }
        continue;
      }
      Job job = std::move(queue_.front());
      queue_.pop_front();
      in_call_ = true;
      ++call_id_;
      call_started_ = std::chrono::steady_clock::now();
      watch_cv_.notify_all();
      lock.unlock();
      run_job(job);
      lock.lock();
      in_call_ = false;
      if (aborted_call_id_ == call_id_) {
        // The watchdog broke this call off: its connection is shut down.
        if (job.kind == Job::Kind::say && output_.speaks)
          log_unspoken_locked(output_.name + " is not answering", job.text);
        drop_queue_locked(output_.name + " is not answering");
        std::unique_ptr<OutputBackend> dropped = std::move(backend_);
        next_connect = std::chrono::steady_clock::now() + options_.reconnect_every;
        lock.unlock();
        dropped.reset();
        lock.lock();
      }
      idle_cv_.notify_all();
    }
  } catch (const std::exception& e) {
    speech_worker_log()->error("The speech worker stopped: {}", e.what());
  }
}

void SpeechWorker::run_watchdog() {
  std::unique_lock lock(mutex_);
  // Past the stop too, while an opening is still to be broken off.
  while (!stopping_ || opening_) {
    if (opening_) {
      const auto deadline = open_started_ + options_.open_bound;
      if (!stopping_ && !opening_broken_ && std::chrono::steady_clock::now() < deadline) {
        watch_cv_.wait_until(lock, deadline);
      } else if (output_.break_open) {
        // Again until the opener returns: when first broken off it may not
        // have made the connection it then waits on (still probing, or
        // connecting on a loaded machine), and one break-off would miss it.
        opening_broken_ = true;
        output_.break_open();
        watch_cv_.wait_for(lock, options_.open_break_retry);
      } else {
        watch_cv_.wait(lock);  // nothing to break it off with: it ends by itself
      }
      continue;
    }
    if (!in_call_ || aborted_call_id_ == call_id_) {
      watch_cv_.wait(lock);
      continue;
    }
    const auto deadline = call_started_ + options_.call_bound;
    if (std::chrono::steady_clock::now() < deadline) {
      watch_cv_.wait_until(lock, deadline);
      continue;
    }
    aborted_call_id_ = call_id_;
    log_outage_locked(spdlog::level::warn, output_.name + " did not answer within " +
                                               std::to_string(options_.call_bound.count()) +
                                               " ms; its texts go to the log until it answers again");
    if (backend_) backend_->abort_call();
  }
}

}  // namespace tessal::core::output
