#include "game_client/logger.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "game_client/paths.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/log_files.hpp"

namespace game_client::logger {

namespace {

// The engine's loggers ("tessal.*", "tessal_core.*") report warnings and
// worse only, whatever the client's own level; "tessalation" is not theirs.
std::vector<tessal_core::log::FloorSink::Rule> engine_floor() {
  return {{"tessal.", spdlog::level::warn}, {"tessal_core.", spdlog::level::warn}};
}

spdlog::sink_ptr with_format(spdlog::sink_ptr sink, spdlog::level::level_enum level) {
  sink->set_formatter(make_formatter());
  sink->set_level(level);
  return std::make_shared<tessal_core::log::FloorSink>(std::move(sink), engine_floor());
}

// Points `fd` (a standard stream's) at a fresh file; the stream stays where
// it was when the file cannot be opened. A FIFO nobody reads is refused, not
// waited on.
void redirect_stream(const std::string& path, int fd, std::FILE* stream) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
  if (file < 0) throw std::runtime_error("Cannot open " + path + ": " + std::strerror(errno));
  const int flags = ::fcntl(file, F_GETFL);
  if (flags >= 0) ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
  std::fflush(stream);
  const bool moved = ::dup2(file, fd) >= 0;
  const int error = errno;
  ::close(file);
  if (!moved) throw std::runtime_error("Cannot write to " + path + ": " + std::strerror(error));
}

}  // namespace

std::unique_ptr<spdlog::formatter> make_formatter() {
  return std::make_unique<tessal_core::log::RecordFormatter>(MESSAGE_PATTERN, DATE_FORMAT);
}

std::vector<spdlog::sink_ptr> ClientLogSinks::make_sinks(const LogOptions& options) {
  using tessal_core::log::NumberedRotatingFileSink;
  std::vector<spdlog::sink_ptr> sinks;
  if (options.directory.empty()) {
    // No log folder: the console alone.
    sinks.push_back(with_format(std::make_shared<spdlog::sinks::stderr_sink_mt>(),
                                options.debug ? spdlog::level::debug : spdlog::level::info));
    return sinks;
  }
  sinks.push_back(with_format(std::make_shared<NumberedRotatingFileSink>(options.directory / APP_LOG_FILE,
                                                                         kRotateAtBytes, kRotatedBackups),
                              spdlog::level::info));
  // No size limit and no backups: emptied at start, never rotated.
  sinks.push_back(with_format(
      std::make_shared<NumberedRotatingFileSink>(options.directory / ERROR_LOG_FILE, 0, 0, /*truncate=*/true),
      spdlog::level::err));
  if (options.console) {
    // spdlog's console sink flushes every line itself.
    sinks.push_back(with_format(std::make_shared<spdlog::sinks::stderr_sink_mt>(),
                                options.debug ? spdlog::level::debug : spdlog::level::info));
  }
  return sinks;
}

void redirect_streams(const std::filesystem::path& logs_dir) {
  redirect_stream((logs_dir / STDERR_LOG_FILE).string(), STDERR_FILENO, stderr);
  redirect_stream((logs_dir / STDOUT_LOG_FILE).string(), STDOUT_FILENO, stdout);
}

void setup(const LogOptions& options, LogSinkFactory& factory) {
  tessal_core::log::set_sinks(factory.make_sinks(options));
  tessal_core::log::set_default_level(options.debug ? spdlog::level::debug : spdlog::level::info);
}

void setup(bool debug) {
  ClientLogSinks sinks;
  std::string failure;
  try {
    setup(LogOptions{paths::logs_path(), debug, paths::is_development_run()}, sinks);
    return;
  } catch (const std::exception& e) {
    // No log folder, or log files that cannot be opened: the game goes on.
    failure = e.what();
  }
  setup(LogOptions{{}, debug, true}, sinks);
  tessal_core::log::get(kRootLogger)->warn("No log files are written: {}", failure);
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
