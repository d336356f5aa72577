// The client's log files.
//
// Every component logs through a named logger (tessal_core::log::get); this
// component decides, once per process, where the records go:
//   - debug.log: INFO and above whatever the debug setting, appended across
//     runs, rotating when a record would make it reach 5 MiB, three older
//     files kept (debug.log.1 to .3);
//   - error.log: ERROR and above, emptied at each start;
//   - the console (standard error) of a development run, at DEBUG when the
//     debug setting is on, INFO otherwise;
//   - an installed copy's standard output and error go to stdout.log and
//     stderr.log, emptied at each start.
// Records of the engine's loggers ("tessal.*" and "tessal_core.*") below
// WARNING are dropped everywhere. Every record has the layout
//   <logger> <LEVEL>: <message>. dd/mm/YYYY HH:MM:SS.
//
// The destinations come from one small interface (LogSinkFactory).
// ClientLogSinks builds them from the pieces both programs share
// (tessal_core/src/support/log_files): RecordFormatter for the layout,
// NumberedRotatingFileSink for debug.log and error.log (each record is
// flushed to its file as it is written, so a crash loses none), and FloorSink
// to hold the engine's loggers at WARNING.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/fwd.h>

namespace game_client::logger {

inline constexpr const char* APP_LOG_FILE = "debug.log";
inline constexpr const char* ERROR_LOG_FILE = "error.log";
inline constexpr const char* STDOUT_LOG_FILE = "stdout.log";
inline constexpr const char* STDERR_LOG_FILE = "stderr.log";
// The record layout and its date format (local time).
inline constexpr const char* MESSAGE_PATTERN = "%(name)s %(levelname)s: %(message)s. %(asctime)s.";
inline constexpr const char* DATE_FORMAT = "%d/%m/%Y %H:%M:%S";
// debug.log rotates before a record that would make it reach this size.
inline constexpr std::size_t kRotateAtBytes = 5242880;
inline constexpr int kRotatedBackups = 3;
// The name of records that belong to no component.
inline constexpr const char* kRootLogger = "root";

struct LogOptions {
  std::filesystem::path directory;
  bool debug = false;
  bool console = false;
};

// Builds the destinations of a program's log records.
class LogSinkFactory {
 public:
  virtual ~LogSinkFactory() = default;
  virtual std::vector<spdlog::sink_ptr> make_sinks(const LogOptions& options) = 0;
};

class ClientLogSinks final : public LogSinkFactory {
 public:
  std::vector<spdlog::sink_ptr> make_sinks(const LogOptions& options) override;
};

// The formatter every destination uses.
std::unique_ptr<spdlog::formatter> make_formatter();

// Before anything else logs: in an installed copy, standard output and error
// go to stdout.log and stderr.log in `logs_dir` (emptied). Throws when they
// cannot be opened (the streams then stay where they were).
void redirect_streams(const std::filesystem::path& logs_dir);

// Installs the destinations (start-up step 2): the root level is DEBUG when
// `debug`, else INFO. An empty `directory`: the console alone.
void setup(const LogOptions& options, LogSinkFactory& factory);
// The same in the logs folder; when it cannot be made or its files opened,
// the console alone, with a warning saying why.
void setup(bool debug);

// Logs an error that escaped the main loop: "Uncaught exception" at ERROR on
// the root logger, with the error's description.
void handle_exception(std::exception_ptr error);

}  // namespace game_client::logger
