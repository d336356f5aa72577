// Captures the records of every named logger while a test runs, formatted as
// the server writes them, and puts the quiet default back afterwards.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <mutex>
#include <string>
#include <vector>

#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/log_files.hpp"

namespace game_server::testing {

// Keeps each log record in memory as one "name - level - text" line that a test can search.
// Constructing a LogCapture makes a CaptureSink the loggers' sink and sets the level; destroying
// it installs a fresh stderr sink at warn. That is a fixed default, not the setup found before, so
// captures must not be nested.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Returns a copy taken under the sink's mutex, so a test can search it while other threads go on
  // logging.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(const std::string& text) {
    for (const auto& line : lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Counts lines, not occurrences: a line holding the text twice adds one.
  std::size_t count(const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : lines())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

 protected:
  // The base class calls this with mutex_ already held; locking it again here would deadlock.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string line = std::string(msg.logger_name.data(), msg.logger_name.size()) + " - " +
                       tessal_core::log::RecordFormatter::level_name(msg.level) + " - " +
                       std::string(msg.payload.data(), msg.payload.size());
    lines_.push_back(std::move(line));
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

class LogCapture {
 public:
  explicit LogCapture(spdlog::level::level_enum level = spdlog::level::debug)
      : sink_(std::make_shared<CaptureSink>()) {
    tessal_core::log::set_sinks({sink_});
    tessal_core::log::set_default_level(level);
  }
  ~LogCapture() {
    tessal_core::log::set_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
    tessal_core::log::set_default_level(spdlog::level::warn);
  }
  CaptureSink& operator*() { return *sink_; }
  CaptureSink* operator->() { return sink_.get(); }

 private:
  std::shared_ptr<CaptureSink> sink_;
};

}  // namespace game_server::testing
