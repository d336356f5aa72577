#include "tessal_core/src/support/log_files.hpp"

#include <spdlog/details/log_msg.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tessal_core::log {

// ------------------------------------------------------------- formatter ----

RecordFormatter::RecordFormatter(std::string pattern, std::string date_format)
    : pattern_(std::move(pattern)), date_format_(std::move(date_format)) {}

const char* RecordFormatter::level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARNING";
    case spdlog::level::err:
      return "ERROR";
    case spdlog::level::critical:
      return "CRITICAL";
    default:
      return "NOTSET";
  }
}

void RecordFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const auto append = [&dest](std::string_view text) { dest.append(text.data(), text.data() + text.size()); };
  std::string_view p = pattern_;
  while (!p.empty()) {
    const auto at = p.find("%(");
    if (at == std::string_view::npos) {
      append(p);
      break;
    }
    append(p.substr(0, at));
    const auto close = p.find(")s", at);
    if (close == std::string_view::npos) {
      append(p.substr(at));
      break;
    }
    const auto field = p.substr(at + 2, close - at - 2);
    if (field == "name") {
      append(std::string_view(msg.logger_name.data(), msg.logger_name.size()));
    } else if (field == "levelname") {
      append(level_name(msg.level));
    } else if (field == "message") {
      append(std::string_view(msg.payload.data(), msg.payload.size()));
    } else if (field == "asctime") {
      const auto t = std::chrono::system_clock::to_time_t(msg.time);
      std::tm tm{};
      localtime_r(&t, &tm);
      char buf[128];
      const auto fmt = date_format_.empty() ? "%Y-%m-%d %H:%M:%S" : date_format_.c_str();
      const auto n = std::strftime(buf, sizeof buf, fmt, &tm);
      append(std::string_view(buf, n));
      if (date_format_.empty()) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch()).count() % 1000;
        char millis[8];
        std::snprintf(millis, sizeof millis, ",%03d", static_cast<int>(ms));
        append(millis);
      }
    } else {
      append(p.substr(at, close + 2 - at));
    }
    p.remove_prefix(close + 2);
  }
  append("\n");
}

std::unique_ptr<spdlog::formatter> RecordFormatter::clone() const {
  return std::make_unique<RecordFormatter>(pattern_, date_format_);
}

// ---------------------------------------------------------- rotating file ----

NumberedRotatingFileSink::NumberedRotatingFileSink(std::filesystem::path path, std::size_t max_bytes,
                                                   int backup_count, bool truncate)
    : path_(std::move(path)), max_bytes_(max_bytes), backup_count_(backup_count) {
  open(truncate);
}

NumberedRotatingFileSink::~NumberedRotatingFileSink() {
  if (file_) std::fclose(file_);
}

void NumberedRotatingFileSink::open(bool truncate) {
  file_ = std::fopen(path_.c_str(), truncate ? "wb" : "ab");
  if (!file_) {
    throw spdlog::spdlog_ex("Failed opening file " + path_.string() + " for writing", errno);
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  size_ = ec ? 0 : static_cast<std::size_t>(size);
}

void NumberedRotatingFileSink::rotate() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code ec;
  const auto numbered = [this](int i) {
    return std::filesystem::path(path_.string() + "." + std::to_string(i));
  };
  if (backup_count_ > 0) {
    for (int i = backup_count_ - 1; i >= 1; --i) {
      if (std::filesystem::exists(numbered(i), ec)) std::filesystem::rename(numbered(i), numbered(i + 1), ec);
    }
    std::filesystem::rename(path_, numbered(1), ec);
  }
  open(backup_count_ <= 0);  // without backups the file starts afresh
}

void NumberedRotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t text;
  formatter_->format(msg, text);
  try {
    // A record that would bring the file to the limit goes into a fresh file;
    // an empty file takes any record, so an oversized one cannot loop.
    if (max_bytes_ > 0 && size_ > 0 && size_ + text.size() >= max_bytes_) rotate();
    if (!file_) open(false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "--- Logging error: %s\n", e.what());
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    std::fprintf(stderr, "--- Logging error: cannot write to %s: %s\n", path_.c_str(), std::strerror(errno));
    return;
  }
  // Lines must reach the file as they happen: a crash must not lose them.
  std::fflush(file_);
  size_ += text.size();
}

void NumberedRotatingFileSink::flush_() {
  if (file_) std::fflush(file_);
}

// ------------------------------------------------------------------ floor ----

FloorSink::FloorSink(spdlog::sink_ptr inner, std::vector<Rule> rules)
    : inner_(std::move(inner)), rules_(std::move(rules)) {}

void FloorSink::sink_it_(const spdlog::details::log_msg& msg) {
  const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
  for (const auto& [prefix, floor] : rules_) {
    if (name.substr(0, prefix.size()) == prefix && msg.level < floor) return;
  }
  if (inner_->should_log(msg.level)) inner_->log(msg);
}

void FloorSink::flush_() { inner_->flush(); }

}  // namespace tessal_core::log
