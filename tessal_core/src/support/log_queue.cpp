/*
 * Separates the threads that log from slow outputs: log() copies a record into a bounded queue,
 * and one worker in run() writes the records out in order. A single mutex guards the queue, the
 * counters and the stop flags, and the worker releases it while writing. wake_ signals the worker,
 * drained_ those waiting in flush() and stop(). Stopping takes two steps: stopping_ refuses new
 * records while the worker drains, then stopped_ ends it.
 */
#include "tessal_core/src/support/log_queue.hpp"

#include <chrono>
#include <exception>
#include <string>

#include "tessal_core/src/support/log_files.hpp"

namespace tessal_core::log {
namespace {

std::size_t record_bytes(const spdlog::details::log_msg& msg) {
  return msg.payload.size() + msg.logger_name.size();
}

std::string dropped_text(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " log record was" : " log records were") +
         " dropped: the log output could not keep up";
}

}  // namespace

// thread_ is declared last, so everything run() uses exists before the thread starts.
QueuedSink::QueuedSink(std::vector<spdlog::sink_ptr> outputs, std::size_t max_records, std::size_t max_bytes)
    : outputs_(std::move(outputs)),
      max_records_(max_records),
      max_bytes_(max_bytes),
      thread_([this] { run(); }) {}

QueuedSink::~QueuedSink() { stop(kFlushWait); }

void QueuedSink::log(const spdlog::details::log_msg& msg) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    const std::size_t bytes = record_bytes(msg);
    // With 1000 bytes queued and a limit of 1024, a record of 24 fits and one of 25 is dropped.
    if (queue_.size() >= max_records_ || queued_bytes_ + bytes > max_bytes_) {
      ++dropped_unreported_;
      ++dropped_total_;
      if (msg.level > dropped_level_) dropped_level_ = msg.level;
      return;
    }
    queue_.emplace_back(msg);
    queued_bytes_ += bytes;
  }
  wake_.notify_one();
}

void QueuedSink::flush() {
  {
    std::unique_lock lock(mutex_);
    drained_.wait_for(lock, std::chrono::duration<double>(kFlushWait),
                      [this] { return stopped_ || (queue_.empty() && writing_ == 0); });
  }
  // Runs even when the wait timed out. Each output has its own try, so one that throws does not
  // keep the others from being flushed.
  for (const auto& output : outputs_) {
    try {
      output->flush();
    } catch (const std::exception& e) {
      tell_stderr(std::string("--- Logging error: ") + e.what());
    }
  }
}

void QueuedSink::set_pattern(const std::string& pattern) {
  for (const auto& output : outputs_) output->set_pattern(pattern);
}

void QueuedSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
  for (const auto& output : outputs_) output->set_formatter(formatter->clone());
}

std::uint64_t QueuedSink::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_total_;
}

std::size_t QueuedSink::stop(double seconds) {
  std::size_t left = 0;
  std::uint64_t unreported = 0;
  {
    std::unique_lock lock(mutex_);
    if (stopping_) return 0;
    stopping_ = true;
    wake_.notify_one();
    drained_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [this] { return queue_.empty() && writing_ == 0 && dropped_unreported_ == 0; });
    // Set under the same lock as the count, so the worker takes no further record afterwards. One
    // it is writing now is not in `left`.
    stopped_ = true;
    left = queue_.size();
    unreported = dropped_unreported_;
    queue_.clear();
    queued_bytes_ = 0;
    dropped_unreported_ = 0;
  }
  wake_.notify_one();
  drained_.notify_all();
  // The thread ends after the record it may be writing.
  if (thread_.joinable()) thread_.join();
  if (left > 0 || unreported > 0) {
    tell_stderr("--- Logging: " + std::to_string(left) + " log records were not written before the end" +
                (unreported > 0 ? ", and " + dropped_text(unreported) : std::string()));
  }
  return left;
}

void QueuedSink::write(const spdlog::details::log_msg& msg) {
  for (const auto& output : outputs_) {
    try {
      if (output->should_log(msg.level)) output->log(msg);
    } catch (const std::exception& e) {
      tell_stderr(std::string("--- Logging error: ") + e.what());
    }
  }
}

void QueuedSink::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopped_ || !queue_.empty() || dropped_unreported_ > 0; });
    if (stopped_) return;
    if (!queue_.empty()) {
      // The buffer owns its text, so the record stays valid once popped and with the lock
      // released.
      const spdlog::details::log_msg_buffer record(std::move(queue_.front()));
      queue_.pop_front();
      queued_bytes_ -= record_bytes(record);
      // Without this count, an empty queue would look finished while its last record is still
      // being written.
      ++writing_;
      lock.unlock();
      write(record);
      lock.lock();
      --writing_;
    }
    if (!queue_.empty()) continue;
    // Drained: say how many were dropped on the way, before anything newer.
    if (dropped_unreported_ > 0) {
      const std::string text = dropped_text(dropped_unreported_);
      const auto level = dropped_level_ < spdlog::level::warn ? spdlog::level::warn : dropped_level_;
      // Reset before unlocking, so drops that happen during the write go into the next note.
      dropped_unreported_ = 0;
      dropped_level_ = spdlog::level::trace;
      ++writing_;
      lock.unlock();
      write(spdlog::details::log_msg(spdlog::source_loc{}, "tessal_core.log", level, text));
      lock.lock();
      --writing_;
    }
    if (queue_.empty() && writing_ == 0) drained_.notify_all();
  }
}

}  // namespace tessal_core::log
