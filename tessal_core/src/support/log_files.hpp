// Log record formats and file outputs shared by both programs.
//
// The named loggers of log.hpp share one set of sinks; the programs build
// that set from these pieces:
//   - RecordFormatter writes a record after a Python-logging-style pattern
//     ("%(name)s - %(levelname)s - %(message)s - %(asctime)s") with the level
//     names DEBUG, INFO, WARNING, ERROR, CRITICAL; asctime is local time, by
//     default "%Y-%m-%d %H:%M:%S" plus ",mmm", or a given strftime format;
//   - NumberedRotatingFileSink appends to a file and, before a record would
//     bring it to its size limit, renames file.N to file.N+1 (the oldest is
//     dropped), the file to file.1, and starts afresh, so a record is never
//     split across two files. Writes and the rotation happen under one lock.
//     Each record goes to the file with one write as it is logged (nothing
//     waits in a buffer for a crash to lose). A record that cannot be
//     written (a full disk, a failing device) is cut back out of the file, so
//     the file only ever holds whole records; the first failure is reported
//     once on standard error, later records are counted while writing fails,
//     and the first record written again is preceded in the file by a line
//     that says how many were lost and why;
//   - ConsoleSink writes records to standard error without ever waiting
//     long for it: a terminal paused by its user or a pipe nobody drains
//     must not stall the log. A record that finds no room within a short
//     wait is counted; while standard error takes nothing, records are
//     counted without waiting, and the first one it takes again is preceded
//     by a line that says how many it missed;
//   - FloorSink passes a record on only when its level reaches the floor set
//     for its logger's name prefix (the engine's loggers stay at warning
//     whatever the program's own level is).
// Logging never fails its caller.
#pragma once

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessal_core::log {

// Writes one line about the logs themselves to standard error, waiting for
// it at most ConsoleSink::kMostWait: a report that standard error cannot take
// is lost rather than left to hold its writer.
void tell_stderr(std::string_view line);

class RecordFormatter final : public spdlog::formatter {
 public:
  // `date_format` empty: "%Y-%m-%d %H:%M:%S,mmm" (milliseconds appended).
  explicit RecordFormatter(std::string pattern, std::string date_format = {});
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;

  static const char* level_name(spdlog::level::level_enum level);

 private:
  std::string pattern_;
  std::string date_format_;
};

class NumberedRotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens `path` for appending, or emptied when `truncate`. `max_bytes` 0:
  // never rotates. Throws spdlog::spdlog_ex when the file cannot be opened.
  NumberedRotatingFileSink(std::filesystem::path path, std::size_t max_bytes, int backup_count,
                           bool truncate = false);
  ~NumberedRotatingFileSink() override;

  const std::filesystem::path& path() const { return path_; }
  // Records that could not be written, over the sink's life.
  std::size_t lost_records();

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void rotate();
  // Opens the file; false (with the reason in `error`) when it cannot.
  bool open(bool truncate, std::string& error);
  // Appends `text` whole, or leaves the file as it was and says why.
  bool append(std::string_view text, std::string& error);
  void failed(const std::string& error);
  void resumed(const spdlog::details::log_msg& msg);

  std::filesystem::path path_;
  std::size_t max_bytes_;
  int backup_count_;
  int fd_ = -1;
  std::size_t size_ = 0;
  // While writing fails: the reason of the first failure and the records
  // lost since; `lost_total_` over the sink's life.
  bool failing_ = false;
  std::string failure_;
  std::size_t lost_ = 0;
  std::size_t lost_total_ = 0;
};

class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // How long a record may wait for standard error to take it (seconds): a
  // console that keeps up takes a line at once.
  static constexpr double kMostWait = 0.1;

  // `fd`: the descriptor written (standard error unless a test says).
  explicit ConsoleSink(int fd = 2) : fd_(fd) {}
  // Records standard error did not take, over the sink's life.
  std::size_t missed_records();

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  bool write_whole(std::string_view text, int wait_ms);

  int fd_;
  std::size_t missed_ = 0;  // since the console last took a record
  std::size_t missed_total_ = 0;
};

class FloorSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Each rule: a logger name prefix (the name itself or the name followed by
  // anything) and the lowest level that passes for it.
  using Rule = std::pair<std::string, spdlog::level::level_enum>;
  FloorSink(spdlog::sink_ptr inner, std::vector<Rule> rules);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  spdlog::sink_ptr inner_;
  std::vector<Rule> rules_;
};

}  // namespace tessal_core::log
