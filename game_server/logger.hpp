// The server's logging set-up: three outputs shared by every named logger.
//
//   logs/debug.log  appended across runs, info and worse, rotating before it
//                   reaches 10485760 bytes into debug.log.1 .. debug.log.5
//   logs/error.log  emptied at each start, error and worse, rotating the same
//                   way before it reaches 10485760 bytes into error.log.1 ..
//                   error.log.5 (a flood of errors cannot fill the disk)
//   standard error  everything the loggers let through
//
// Lines read "<name> - <LEVEL> - <message> - <YYYY-mm-dd HH:MM:SS,mmm>". The
// loggers start at warning (normal mode); set_debug(true) lowers them to
// debug. The engine's loggers ("tessal*", "tessal_core*") stay at warning in
// both modes.
#pragma once

#include <spdlog/fwd.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace game_server::logger {

inline constexpr const char* APP_LOG_FILE = "debug.log";
inline constexpr const char* ERROR_LOG_FILE = "error.log";
inline constexpr const char* FORMAT = "%(name)s - %(levelname)s - %(message)s - %(asctime)s";
// The general log's size limit and number of numbered backups.
inline constexpr std::size_t kAppLogMaxBytes = 10485760;
inline constexpr int kAppLogBackups = 5;
// The error log's: the same bound, so the logs directory never holds more
// than 12 files of at most 10 MiB each (120 MiB) whatever clients send.
inline constexpr std::size_t kErrorLogMaxBytes = kAppLogMaxBytes;
inline constexpr int kErrorLogBackups = kAppLogBackups;

// Installs the outputs on the shared sinks, in `logs_dir` (created when
// missing), with the loggers at warning. Throws when a file cannot be opened.
// `console` false leaves standard error out (tests).
void setup(const std::filesystem::path& logs_dir, bool console = true);
// Debug mode: every logger at debug (the engine's still filtered to warning).
void set_debug(bool on);

// A named logger of the server ("duskward-server", "config", "API", ...).
std::shared_ptr<spdlog::logger> get(std::string_view name);

}  // namespace game_server::logger
