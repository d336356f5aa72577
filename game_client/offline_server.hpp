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
// The port is a free loopback UDP port the system picked. stop() sends
// SIGTERM, waits up to 3 s, then SIGKILL and up to 3 s more; the process-wide
// instance stops its child on every exit path of the client (normal end,
// uncaught error, SIGINT/SIGTERM), and when it is destroyed. The frame loop
// (menus, a closing offline session) uses stop_in_background(): the child is
// signalled at once and reaped, killed after the same grace if it must be,
// on a worker this object owns; a later start() or stop() waits for that
// worker, so two children never run at once.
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
// How long a child gets to end after SIGTERM, and again after SIGKILL.
inline constexpr double kStopGraceSeconds = 3.0;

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

  // Stops a running child, starts a new one and returns its port at once.
  // Errors (missing program: "Offline server is missing: <path>") are logged
  // and passed on; no child runs afterwards.
  int start(const std::string& zombie_mode = "normal", bool performance_debug = false);
  bool is_running();
  // std::runtime_error when the child outlives its kill.
  void stop();
  // Signals the child and returns at once; the child is reaped off the
  // calling thread (a child that outlives its kill is logged there).
  void stop_in_background();
  // True while a child stopped in the background has not yet been reaped.
  bool reaping() const { return reaping_.load(); }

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
  std::filesystem::path program() const;
  std::filesystem::path log_file() const;
  // Waits for the background reaping of an earlier child to end.
  void join_reaper();

  std::optional<std::filesystem::path> program_;
  std::optional<std::filesystem::path> log_file_;
  tessal_core::Clock& clock_;
  std::optional<pid_t> pid_;
  std::thread reaper_;
  std::atomic<bool> reaping_{false};
};

// The process-wide instance.
OfflineServer& sidecar();

}  // namespace game_client
