// A sink that hands records to a logging thread of its own.
//
// A file on a slow or full disk, or a console drained slowly, must not hold
// up the thread that logs (a server's network loop serves every player). The
// thread that logs only copies the record into a bounded queue; the queue's
// thread writes it to the outputs in order. When the queue is full the
// record is counted and dropped, and once the queue has drained the outputs
// get one record saying how many were dropped (at the level of the worst of
// them, so an error log learns that errors were lost).
//
// flush() waits, for a bounded time, until what was queued before it is
// written; stop() ends the thread, writing what it can within a deadline and
// reporting on standard error what it could not. The destructor stops.
#pragma once

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/sinks/sink.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tessal_core::log {

class QueuedSink final : public spdlog::sinks::sink {
 public:
  // Records the queue holds at most: a burst of a few seconds of a busy
  // server's lines, yet a few MiB at the longest records.
  static constexpr std::size_t kMaxRecords = 4096;
  // And bytes of record text at most, whichever is reached first.
  static constexpr std::size_t kMaxBytes = 1024 * 1024;
  // How long flush() waits for the queue to drain: long enough for a healthy
  // disk to take thousands of records, short enough for a stalled one not to
  // hold the caller.
  static constexpr double kFlushWait = 2.0;

  explicit QueuedSink(std::vector<spdlog::sink_ptr> outputs, std::size_t max_records = kMaxRecords,
                      std::size_t max_bytes = kMaxBytes);
  ~QueuedSink() override;
  QueuedSink(const QueuedSink&) = delete;
  QueuedSink& operator=(const QueuedSink&) = delete;

  // Queues a copy of the record (any thread, never waits on an output).
  void log(const spdlog::details::log_msg& msg) override;
  // Waits until every record queued before the call has been written, at
  // most kFlushWait, then flushes the outputs.
  void flush() override;
  // The outputs format records themselves.
  void set_pattern(const std::string& pattern) override;
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

  // Takes no more records, writes what is queued for at most `seconds`, and
  // joins the thread. Records left unwritten are counted on standard error.
  // Returns how many were left. Later calls do nothing and return 0.
  std::size_t stop(double seconds);

  // Records dropped because the queue was full, over the sink's life.
  std::uint64_t dropped() const;

 private:
  void run();
  void write(const spdlog::details::log_msg& msg);

  std::vector<spdlog::sink_ptr> outputs_;
  const std::size_t max_records_;
  const std::size_t max_bytes_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the thread: records queued, or stop
  std::condition_variable drained_;  // flush() and stop(): the queue emptied
  std::deque<spdlog::details::log_msg_buffer> queue_;
  std::size_t queued_bytes_ = 0;
  // Records taken but not yet written by the thread.
  std::size_t writing_ = 0;
  // Dropped since the last note, the worst level among them, and in all.
  std::uint64_t dropped_unreported_ = 0;
  spdlog::level::level_enum dropped_level_ = spdlog::level::trace;
  std::uint64_t dropped_total_ = 0;
  bool stopping_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace tessal_core::log
