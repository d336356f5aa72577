// The local server child for offline play.
//
// OfflineServer owns at most one child: the `server` program in
// offline-server/ beside the client, started with posix_spawn and an argument
// vector (program, "--offline", "--port", N, "--zombie-mode", mode, and
// "--performance-debug" when asked), in its own directory, with standard
// output and error going to logs/offline-server.log (emptied at each start)
// and no other descriptor of the client. It ends when the client does (the
// parent-death signal), and an installed copy's child writes its own files
// under the player's data folder, since the program folder may be read-only.
// The port is a free loopback UDP port the system picked.
//
// Nothing here makes the frame loop wait on a process. The frame loop (menus,
// a closing offline session) uses stop_in_background(): the child gets
// SIGTERM at once, so it can tell its players the server is shutting down,
// and a worker this object owns reaps it, sending SIGKILL if it still runs
// after kStopGraceSeconds. start() never waits either: while an earlier child
// is still being reaped, it returns the new port at once and the new child
// is started by the first is_running() after the old one is gone (the menu
// polls it every frame), so two children never run at once and the player's
// connection simply finds its server a moment later.
//
// stop() is the client's exit (every exit path of the process-wide instance:
// normal end, uncaught error, SIGINT/SIGTERM; and the destructor): it gives a
// child, or one being reaped, only kExitGraceSeconds after its SIGTERM, then
// SIGKILL, so the client ends well within two seconds whatever its child
// does. Should the client die without it, the child's parent-death signal
// (SIGTERM) ends it.
//
// Logger: "offline_server".
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tessal_core/src/support/clock.hpp"

namespace game_client {

inline constexpr const char* kOfflineServerLog = "offline-server.log";
// How long a child stopped from the menus gets to end after SIGTERM, and
// again after SIGKILL.
inline constexpr double kStopGraceSeconds = 3.0;
// At the client's exit, how long a child gets after SIGTERM before SIGKILL:
// it sends its players the shutdown notice as soon as its loop sees the
// signal (tens of milliseconds); the rest of its shutdown may be cut short.
inline constexpr double kExitGraceSeconds = 0.75;

class OfflineServer {
 public:
  struct Command {
    std::vector<std::string> argv;
    std::filesystem::path working_directory;
  };

  // `program` and `log_file` default to the client's paths; `clock` paces
  // the waits of stop().
  explicit OfflineServer(std::optional<std::filesystem::path> program = std::nullopt,
                         std::optional<std::filesystem::path> log_file = std::nullopt,
                         tessal_core::Clock* clock = nullptr);
  ~OfflineServer();
  OfflineServer(const OfflineServer&) = delete;
  OfflineServer& operator=(const OfflineServer&) = delete;

  // Stops a running child in the background, starts a new one (at once, or
  // once the old one is gone) and returns its port at once. Errors (missing
  // program: "Offline server is missing: <path>") are logged and passed on;
  // no child runs afterwards.
  int start(const std::string& zombie_mode = "normal", bool performance_debug = false);
  // True while a child runs or waits to be started; starts the waiting one
  // once the old child is gone. Never waits.
  bool is_running();
  // True when the last start's child, started late, could not be (logged).
  bool start_failed() const { return start_failed_; }
  // The exit's stop (see above). std::runtime_error when the child outlives
  // its kill.
  void stop();
  // Signals the child and returns at once; the child is reaped off the
  // calling thread (a child that outlives its kill is logged there). A start
  // still waiting for an older child is dropped.
  void stop_in_background();
  // True while a child stopped in the background has not yet been reaped.
  bool reaping() const { return reaping_.load(); }

  // The running child; none before it is started.
  std::optional<pid_t> pid() const { return pid_; }

  static int available_port();
  // The child's environment: this process's, naming this process as the
  // parent the child ends with, and, for an installed copy, the child's data
  // directory under the player's data folder.
  std::vector<std::string> child_environment() const;
  // Where an installed copy's child writes ($XDG_DATA_HOME/Duskward/
  // offline-server); none for a development run (beside its program).
  std::optional<std::filesystem::path> child_data_dir() const;
  Command command(int port, const std::string& zombie_mode = "normal", bool performance_debug = false) const;

 private:
  struct Start {
    Command command;
    int port;
    std::string zombie_mode;
  };

  std::filesystem::path program() const;
  std::filesystem::path log_file() const;
  // Starts the child now; logs and passes on an error.
  void spawn(const Start& start);
  // Waits for the background reaping of an earlier child to end.
  void join_reaper();

  std::optional<std::filesystem::path> program_;
  std::optional<std::filesystem::path> log_file_;
  tessal_core::Clock& clock_;
  std::optional<pid_t> pid_;
  std::optional<Start> waiting_;  // a start held until the reaping ends
  bool start_failed_ = false;
  std::thread reaper_;
  std::atomic<bool> reaping_{false};
  // When the reaper sends SIGKILL (on clock_); the exit brings it closer.
  std::atomic<double> kill_at_{0.0};
};

// The process-wide instance.
OfflineServer& sidecar();

}  // namespace game_client
