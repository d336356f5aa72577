#include "game_client/logger.hpp"

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "game_client/paths.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_client::logger {

namespace {

const char* level_name(spdlog::level::level_enum level) {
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

class UpperLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevelFlag>(); }
};

// Drops engine records below WARNING before they reach `inner`.
class EngineCapSink final : public spdlog::sinks::sink {
 public:
  explicit EngineCapSink(spdlog::sink_ptr inner) : inner_(std::move(inner)) { set_level(inner_->level()); }
  void log(const spdlog::details::log_msg& msg) override {
    if (msg.level < spdlog::level::warn &&
        is_capped_logger(std::string_view(msg.logger_name.data(), msg.logger_name.size()))) {
      return;
    }
    inner_->log(msg);
    // Each record reaches its file at once, as it would unbuffered: the last
    // lines before a crash are the ones that matter.
    inner_->flush();
  }
  void flush() override { inner_->flush(); }
  void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    inner_->set_formatter(std::move(formatter));
  }

 private:
  spdlog::sink_ptr inner_;
};

// debug.log and its older files debug.log.1 to .N: before a record that
// would make the file reach the limit, .N is dropped, each older file moves
// up one and the current file becomes .1.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RotatingFileSink(std::filesystem::path path, std::size_t limit, std::size_t backups)
      : path_(std::move(path)), limit_(limit), backups_(backups) {
    open();
  }
  ~RotatingFileSink() override {
    if (file_ != nullptr) std::fclose(file_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    if (size_ > 0 && size_ + formatted.size() >= limit_) rotate();
    if (file_ == nullptr) return;
    size_ += std::fwrite(formatted.data(), 1, formatted.size(), file_);
  }
  void flush_() override {
    if (file_ != nullptr) std::fflush(file_);
  }

 private:
  std::filesystem::path numbered(std::size_t n) const { return std::filesystem::path(path_.string() + "." + std::to_string(n)); }

  void open() {
    file_ = std::fopen(path_.c_str(), "ab");
    if (file_ == nullptr) throw std::runtime_error("Cannot open " + path_.string());
    std::error_code ec;
    size_ = static_cast<std::size_t>(std::filesystem::file_size(path_, ec));
    if (ec) size_ = 0;
  }

  void rotate() {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(numbered(backups_), ec);
    for (std::size_t n = backups_; n > 1; --n) std::filesystem::rename(numbered(n - 1), numbered(n), ec);
    std::filesystem::rename(path_, numbered(1), ec);
    open();
  }

  std::filesystem::path path_;
  std::size_t limit_;
  std::size_t backups_;
  std::FILE* file_ = nullptr;
  std::size_t size_ = 0;
};

bool starts_with_component(std::string_view name, std::string_view prefix) {
  return name == prefix || (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
                            name[prefix.size()] == '.');
}

spdlog::sink_ptr capped(spdlog::sink_ptr sink, spdlog::level::level_enum level) {
  sink->set_formatter(make_formatter());
  sink->set_level(level);
  return std::make_shared<EngineCapSink>(std::move(sink));
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
  formatter->add_flag<UpperLevelFlag>('*').set_pattern(MESSAGE_PATTERN);
  return formatter;
}

bool is_capped_logger(std::string_view name) {
  return starts_with_component(name, "tessal") || starts_with_component(name, "tessal_core");
}

std::vector<spdlog::sink_ptr> ClientLogSinks::make_sinks(const LogOptions& options) {
  std::vector<spdlog::sink_ptr> sinks;
  sinks.push_back(capped(
      std::make_shared<RotatingFileSink>(options.directory / APP_LOG_FILE, kRotateAtBytes, kRotatedBackups),
      spdlog::level::info));
  sinks.push_back(capped(
      std::make_shared<spdlog::sinks::basic_file_sink_mt>((options.directory / ERROR_LOG_FILE).string(), true),
      spdlog::level::err));
  if (options.console) {
    sinks.push_back(capped(std::make_shared<spdlog::sinks::stderr_sink_mt>(),
                           options.debug ? spdlog::level::debug : spdlog::level::info));
  }
  return sinks;
}

void redirect_streams(const std::filesystem::path& logs_dir) {
  const auto err = (logs_dir / STDERR_LOG_FILE).string();
  const auto out = (logs_dir / STDOUT_LOG_FILE).string();
  if (std::freopen(err.c_str(), "w", stderr) == nullptr) throw std::runtime_error("Cannot open " + err);
  if (std::freopen(out.c_str(), "w", stdout) == nullptr) throw std::runtime_error("Cannot open " + out);
}

void setup(const LogOptions& options, LogSinkFactory& factory) {
  tessal_core::log::set_sinks(factory.make_sinks(options));
  tessal_core::log::set_default_level(options.debug ? spdlog::level::debug : spdlog::level::info);
}

void setup(bool debug) {
  ClientLogSinks sinks;
  setup(LogOptions{paths::logs_path(), debug, paths::is_development_run()}, sinks);
}

void handle_exception(std::exception_ptr error) {
  std::string what = "unknown error";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  auto root = tessal_core::log::get(kRootLogger);
  root->error("Uncaught exception\n{}", what);
  root->flush();
}

}  // namespace game_client::logger
