// Captures what one named logger writes, for tests that check log lines.
// Install it before starting threads that log and drop it after joining
// them: spdlog's sink list of a logger is not guarded against concurrent
// change.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tessal_core/src/support/log.hpp"

namespace tessal::testing {

struct LogRecord {
  spdlog::level::level_enum level;
  std::string text;
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogRecord> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    records_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<LogRecord> records_;
};

class LogCapture {
 public:
  explicit LogCapture(std::string_view logger_name)
      : logger_(tessal_core::log::get(logger_name)),
        sink_(std::make_shared<CaptureSink>()),
        old_level_(logger_->level()) {
    logger_->sinks().push_back(sink_);
    logger_->set_level(spdlog::level::debug);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(old_level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> records() const { return sink_->records(); }
  // Records at `level` whose text starts with `prefix`.
  int count(spdlog::level::level_enum level, std::string_view prefix) const {
    int n = 0;
    for (const auto& r : records()) n += (r.level == level && r.text.starts_with(prefix)) ? 1 : 0;
    return n;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<CaptureSink> sink_;
  spdlog::level::level_enum old_level_;
};

}  // namespace tessal::testing
