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

SpeechWorker::SpeechWorker(std::vector<BackendOpener> openers, SpeechWorkerOptions options,
                           std::vector<OpenBreaker> breakers)
    : options_(options) {
  for (std::size_t i = 0; i < openers.size(); ++i)
    slots_.push_back(Slot{std::move(openers[i]), i < breakers.size() ? std::move(breakers[i]) : nullptr, nullptr, false});
  worker_ = std::thread([this] { run_worker(); });
  watchdog_ = std::thread([this] { run_watchdog(); });
}

SpeechWorker::~SpeechWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // A call that hangs would keep the join waiting: break it off.
    if (in_call_) {
      for (auto& slot : slots_) {
        if (slot.backend) slot.backend->abort_call();
      }
    }
    // So would an opening that waits on its service: the watchdog breaks
    // it off from now on, until it has returned.
  }
  work_cv_.notify_all();
  watch_cv_.notify_all();
  worker_.join();
  watchdog_.join();
  for (auto& slot : slots_) slot.backend.reset();
}

bool SpeechWorker::say(const std::string& text, bool interrupt) {
  {
    std::lock_guard lock(mutex_);
    // Before the first connection attempt ends, texts wait for it: the
    // start-up's first words are not lost to a daemon that takes a moment.
    if (stopping_ || (tried_all_once_ && !any_connected_locked()) || (in_call_ && aborted_call_id_ == call_id_))
      return false;
    if (interrupt) queue_.clear();
    if (queue_.size() >= options_.queue_capacity) {
      speech_worker_log()->info("Speech output is behind; not spoken: {}", queue_.front().text);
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
    if (!any_connected_locked()) return;
    queue_.push_back(Job{Job::Kind::cancel, {}, true});
  }
  work_cv_.notify_all();
}

bool SpeechWorker::connected() const {
  std::lock_guard lock(mutex_);
  return any_connected_locked();
}

bool SpeechWorker::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return idle_cv_.wait_for(lock, timeout, [this] { return tried_all_once_ && queue_.empty() && !in_call_; });
}

bool SpeechWorker::any_connected_locked() const {
  for (const auto& slot : slots_) {
    if (slot.backend) return true;
  }
  return false;
}

void SpeechWorker::drop_all_locked(std::vector<std::unique_ptr<OutputBackend>>& dropped, const char* why) {
  for (auto& slot : slots_) {
    if (slot.backend) dropped.push_back(std::move(slot.backend));
  }
  for (const auto& job : queue_) {
    if (job.kind == Job::Kind::say) speech_worker_log()->info("Not spoken ({}): {}", why, job.text);
  }
  queue_.clear();
}

bool SpeechWorker::break_opening_locked() {
  // An opener without a breaker (BrlAPI) is left to end by itself.
  if (!slots_[opening_slot_].break_open) return false;
  opening_broken_ = true;
  slots_[opening_slot_].break_open();
  return true;
}

void SpeechWorker::connect_missing() {
  for (std::size_t i = 0;; ++i) {
    BackendOpener open;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || i >= slots_.size()) break;
      if (slots_[i].backend) continue;
      open = slots_[i].open;
      opening_ = true;
      opening_slot_ = i;
      opening_broken_ = false;
      open_started_ = std::chrono::steady_clock::now();
    }
    watch_cv_.notify_all();
    std::unique_ptr<OutputBackend> backend;
    std::string failure;
    try {
      backend = open();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    std::unique_lock lock(mutex_);
    opening_ = false;
    watch_cv_.notify_all();  // the watchdog stops breaking it off
    if (opening_broken_) {
      // Its connection was shut down under it: whatever it returned is unusable.
      failure = "The speech output did not answer within " + std::to_string(options_.open_bound.count()) +
                " ms of opening (" + (failure.empty() ? std::string("broken off") : failure) + ")";
      if (backend) {
        lock.unlock();
        backend.reset();
        lock.lock();
      }
    }
    Slot& slot = slots_[i];
    if (backend) {
      if (slot.outage_logged) speech_worker_log()->info("{} is answering again", backend->name());
      slot.backend = std::move(backend);
      slot.outage_logged = false;
    } else if (!slot.outage_logged) {
      // Retried in the background; the player's texts still reach the
      // transcript or the log meanwhile.
      speech_worker_log()->info("{}", failure);
      slot.outage_logged = true;
    }
  }
}

void SpeechWorker::run_job(const Job& job) {
  // Only the worker changes the slots' backends, so they may be used
  // without the lock; the watchdog only breaks a call off.
  OutputBackend* speech = nullptr;
  std::vector<OutputBackend*> braille;
  {
    std::lock_guard lock(mutex_);
    for (auto& slot : slots_) {
      if (!slot.backend) continue;
      if (!speech && slot.backend->has_speech()) speech = slot.backend.get();
      if (slot.backend->has_braille()) braille.push_back(slot.backend.get());
    }
  }
  std::vector<OutputBackend*> failed;
  const auto attempt = [&](OutputBackend* backend, auto&& call) {
    try {
      call();
    } catch (const std::exception& e) {
      speech_worker_log()->error("Error while outputting text via accessible_output2: {}", e.what());
      if (job.kind == Job::Kind::say && backend == speech)
        speech_worker_log()->info("Not spoken ({} failed): {}", backend->name(), job.text);
      failed.push_back(backend);
    }
  };
  if (job.kind == Job::Kind::cancel) {
    if (speech) attempt(speech, [&] { speech->silence(); });
    return;
  }
  if (speech) attempt(speech, [&] { speech->speak(job.text, job.interrupt); });
  for (auto* b : braille) attempt(b, [&] { b->braille(job.text); });
  if (failed.empty()) return;
  std::vector<std::unique_ptr<OutputBackend>> dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto& slot : slots_) {
      for (auto* f : failed) {
        if (slot.backend.get() == f) {
          dropped.push_back(std::move(slot.backend));
          slot.outage_logged = true;  // the error above said it
        }
      }
    }
  }
}

void SpeechWorker::run_worker() {
  try {
    auto next_connect = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      bool missing = false;
      for (const auto& slot : slots_) missing = missing || !slot.backend;
      if (missing && std::chrono::steady_clock::now() >= next_connect) {
        lock.unlock();
        connect_missing();
        lock.lock();
        next_connect = std::chrono::steady_clock::now() + options_.reconnect_every;
        tried_all_once_ = true;
        idle_cv_.notify_all();
        continue;
      }
      if (queue_.empty()) {
        tried_all_once_ = tried_all_once_ || !missing;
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
        // The watchdog broke this call off: the connections are shut down.
        std::vector<std::unique_ptr<OutputBackend>> dropped;
        drop_all_locked(dropped, "speech output is not answering");
        for (auto& slot : slots_) slot.outage_logged = true;
        next_connect = std::chrono::steady_clock::now() + options_.reconnect_every;
        lock.unlock();
        dropped.clear();
        lock.lock();
      } else {
        unresponsive_logged_ = false;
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
      } else if (break_opening_locked()) {
        // Again until the opener returns: when first broken off it may not
        // have made the connection it then waits on (still probing, or
        // connecting on a loaded machine), and one break-off would miss it.
        watch_cv_.wait_for(lock, options_.open_break_retry);
      } else {
        watch_cv_.wait(lock);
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
    if (!unresponsive_logged_) {
      speech_worker_log()->warn(
          "Speech output did not answer within {} ms; its texts go to the log until it is reconnected",
          options_.call_bound.count());
      unresponsive_logged_ = true;
    }
    for (auto& slot : slots_) {
      if (slot.backend) slot.backend->abort_call();
    }
  }
}

}  // namespace tessal::core::output
