#include "game_server/logger.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/log_files.hpp"

namespace game_server::logger {
namespace {

// The engine's loggers report warnings and worse only, whatever the mode.
std::vector<tessal_core::log::FloorSink::Rule> engine_floor() { return {{"tessal", spdlog::level::warn}}; }

spdlog::sink_ptr with_format(spdlog::sink_ptr sink, spdlog::level::level_enum level) {
  sink->set_formatter(std::make_unique<tessal_core::log::RecordFormatter>(FORMAT));
  sink->set_level(level);
  return std::make_shared<tessal_core::log::FloorSink>(std::move(sink), engine_floor());
}

}  // namespace

void setup(const std::filesystem::path& logs_dir, bool console) {
  std::filesystem::create_directories(logs_dir);
  std::vector<spdlog::sink_ptr> sinks;
  sinks.push_back(with_format(std::make_shared<tessal_core::log::NumberedRotatingFileSink>(
                                  logs_dir / APP_LOG_FILE, kAppLogMaxBytes, kAppLogBackups),
                              spdlog::level::info));
  sinks.push_back(with_format(
      std::make_shared<tessal_core::log::NumberedRotatingFileSink>(logs_dir / ERROR_LOG_FILE, kErrorLogMaxBytes,
                                                                    kErrorLogBackups, true),
      spdlog::level::err));
  if (console)
    sinks.push_back(with_format(std::make_shared<spdlog::sinks::stderr_sink_mt>(), spdlog::level::trace));
  tessal_core::log::set_sinks(std::move(sinks));
  tessal_core::log::set_default_level(spdlog::level::warn);
}

void set_debug(bool on) {
  tessal_core::log::set_default_level(on ? spdlog::level::debug : spdlog::level::warn);
}

std::shared_ptr<spdlog::logger> get(std::string_view name) { return tessal_core::log::get(name); }

}  // namespace game_server::logger
