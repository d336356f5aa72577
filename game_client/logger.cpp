#include "game_client/logger.hpp"

#include <cstdio>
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

}  // namespace

std::unique_ptr<spdlog::formatter> make_formatter() {
  return std::make_unique<tessal_core::log::RecordFormatter>(MESSAGE_PATTERN, DATE_FORMAT);
}

std::vector<spdlog::sink_ptr> ClientLogSinks::make_sinks(const LogOptions& options) {
  using tessal_core::log::NumberedRotatingFileSink;
  std::vector<spdlog::sink_ptr> sinks;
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
