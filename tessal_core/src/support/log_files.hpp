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
//     split across two files. Writes and the rotation happen under one lock;
//   - FloorSink passes a record on only when its level reaches the floor set
//     for its logger's name prefix (the engine's loggers stay at warning
//     whatever the program's own level is).
// A record that cannot be written is reported on standard error and skipped:
// logging never fails its caller.
#pragma once

#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tessal_core::log {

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

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void rotate();
  void open(bool truncate);

  std::filesystem::path path_;
  std::size_t max_bytes_;
  int backup_count_;
  std::FILE* file_ = nullptr;
  std::size_t size_ = 0;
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
