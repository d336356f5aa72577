// The server's logging: three outputs shared by every named logger.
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
// both modes, and together write at most kEngineLinesPerWindow lines a
// minute (what they report is mostly what outside peers do: a session given
// up on, a malformed datagram), the rest counted with the next one written.
//
// Two stages. Until the server holds its port, a second copy started in the
// same folder must not touch the running one's files: start_early() sends
// records to standard error at once and keeps them; setup() then opens the
// files and writes the kept records into them. From setup() on, no thread
// that logs waits for an output: records go through a bounded queue to a
// logging thread (tessal_core/src/support/log_queue), which drops and counts
// what does not fit and says so once it has caught up; a file that cannot be
// written is reported once and counted (log_files). shutdown() writes what
// it can within kStopWait.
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
// The engine's lines a minute, all its loggers together: what a start, a
// failure or a few misbehaving peers write, not what thousands of peers that
// give up at once would.
inline constexpr std::size_t kEngineLinesPerWindow = 20;
// Records start-up keeps for the files before they are opened (its own lines
// and the settings' are a few dozen).
inline constexpr std::size_t kEarlyRecords = 1000;
// How long shutdown() may spend writing what is still queued: the rest of a
// stop (the players' notice) takes up to 2 s, and a stop must stay short
// even with the logs on a disk that has stalled.
inline constexpr double kStopWait = 0.5;

// Before the files: records to standard error (with `console`) and kept.
void start_early(bool console = true);
// Installs the outputs on the shared sinks, in `logs_dir` (created when
// missing), writes the records kept since start_early() into the files, and
// hands every later record to the logging thread. The loggers keep their
// level. Throws when a file cannot be opened. `console` false leaves
// standard error out (tests).
void setup(const std::filesystem::path& logs_dir, bool console = true);
// Debug mode: every logger at debug (the engine's still filtered to warning).
void set_debug(bool on);
// Waits, for a bounded time, until what was logged so far is written.
void flush();
// Ends the logging thread (see kStopWait); later records go straight to
// standard error.
void shutdown();

// A named logger of the server ("duskward-server", "config", "API", ...).
std::shared_ptr<spdlog::logger> get(std::string_view name);

}  // namespace game_server::logger
