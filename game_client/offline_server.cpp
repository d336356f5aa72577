#include "game_client/offline_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "game_client/paths.hpp"
#include "game_server/paths.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

extern char** environ;

namespace game_client {

namespace {

auto offline_server_log() { return tessal_core::log::get("offline_server"); }

// Polling interval while waiting for the child to end.
constexpr double kWaitStepSeconds = 0.01;

// Reaps `child` (not waiting when it has not ended) and says whether it has
// ended, or is not ours any more.
bool child_ended(pid_t child) {
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(child, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  return done != 0;
}

// Waits until the child has ended or `deadline` (read again at each look:
// another thread may bring it closer) has passed.
bool wait_for_end(pid_t child, tessal_core::Clock& clock, const std::atomic<double>& deadline) {
  while (true) {
    if (child_ended(child)) return true;
    if (clock.monotonic() >= deadline.load()) return false;
    clock.sleep_for(kWaitStepSeconds);
  }
}

// SIGTERM (already sent), SIGKILL at `kill_at`, then kStopGraceSeconds more:
// false when it still runs.
bool end_child(pid_t child, tessal_core::Clock& clock, const std::atomic<double>& kill_at) {
  if (wait_for_end(child, clock, kill_at)) return true;
  ::kill(child, SIGKILL);
  const std::atomic<double> last(clock.monotonic() + kStopGraceSeconds);
  return wait_for_end(child, clock, last);
}

std::string zombie_mode_or_normal(const std::string& mode) {
  return (mode == "easy" || mode == "normal" || mode == "hard") ? mode : "normal";
}

}  // namespace

OfflineServer::OfflineServer(std::optional<std::filesystem::path> program,
                             std::optional<std::filesystem::path> log_file, tessal_core::Clock* clock)
    : program_(std::move(program)),
      log_file_(std::move(log_file)),
      clock_(clock != nullptr ? *clock : tessal_core::system_clock()) {}

OfflineServer::~OfflineServer() {
  try {
    stop();
  } catch (...) {
    // Nothing more can be done for a child that survived SIGKILL.
  }
  join_reaper();
}

std::filesystem::path OfflineServer::program() const { return program_ ? *program_ : paths::offline_server_program(); }

std::filesystem::path OfflineServer::log_file() const {
  return log_file_ ? *log_file_ : paths::logs_path() / kOfflineServerLog;
}

int OfflineServer::available_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "bind 127.0.0.1");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

OfflineServer::Command OfflineServer::command(int port, const std::string& zombie_mode, bool performance_debug) const {
  const auto path = program();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw std::runtime_error("Offline server is missing: " + path.string());
  Command cmd;
  cmd.argv = {path.string(), "--offline", "--port", std::to_string(port), "--zombie-mode",
              zombie_mode_or_normal(zombie_mode)};
  if (performance_debug) cmd.argv.emplace_back("--performance-debug");
  cmd.working_directory = path.parent_path();
  return cmd;
}

std::vector<std::string> OfflineServer::child_environment() const {
  const std::string parent_prefix = std::string(game_server::paths::kParentPidEnv) + "=";
  const std::string data_prefix = std::string(game_server::paths::kDataDirEnv) + "=";
  std::vector<std::string> environment;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with(parent_prefix) && !entry.starts_with(data_prefix)) environment.emplace_back(entry);
  }
  // The child ends with this process (the spawning thread is the main
  // thread, which lives as long as the process).
  environment.push_back(parent_prefix + std::to_string(::getpid()));
  if (const auto dir = child_data_dir()) environment.push_back(data_prefix + dir->string());
  return environment;
}

std::optional<std::filesystem::path> OfflineServer::child_data_dir() const {
  // A development run's child keeps its files beside its program; an
  // installed copy's program folder may be read-only.
  if (paths::mode() == paths::Mode::portable) return std::nullopt;
  return paths::data_path() / "offline-server";
}

int OfflineServer::start(const std::string& zombie_mode, bool performance_debug) {
  stop_in_background();
  start_failed_ = false;
  std::optional<Command> cmd;
  try {
    const int port = available_port();
    cmd = command(port, zombie_mode, performance_debug);
    Start start{*cmd, port, zombie_mode};
    if (reaping_.load()) {
      offline_server_log()->info("Starting offline server on port {} once the previous one has ended", port);
      waiting_ = std::move(start);
    } else {
      spawn(start);
    }
    return port;
  } catch (const std::exception& e) {
    if (!cmd) {
      offline_server_log()->error("Could not start offline server; zombie_mode={}, command=None, "
                                  "cwd=None\n{}",
                                  zombie_mode, e.what());
    }
    throw;
  }
}

void OfflineServer::spawn(const Start& start) {
  const Command& cmd = start.command;
  try {
    const auto log = log_file();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, cmd.working_directory.c_str());
    // Only the standard streams reach the child, whatever the client has
    // open (its own logs, sockets, sound and window descriptors).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<std::string> arguments = cmd.argv;
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = child_environment();
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn");
    pid_ = child;
    offline_server_log()->info("Started offline server on port {}; output={}", start.port, log.string());
  } catch (const std::exception& e) {
    offline_server_log()->error("Could not start offline server; zombie_mode={}, command={}, cwd={}\n{}",
                                start.zombie_mode, fmt::format("{}", cmd.argv),
                                cmd.working_directory.string(), e.what());
    throw;
  }
}

bool OfflineServer::is_running() {
  if (waiting_) {
    if (reaping_.load()) return true;
    join_reaper();  // its work is done: this returns at once
    const Start start = std::move(*waiting_);
    waiting_.reset();
    try {
      spawn(start);
    } catch (const std::exception&) {
      start_failed_ = true;  // spawn() has logged the cause
      return false;
    }
  }
  if (!pid_) return false;
  if (!child_ended(*pid_)) return true;
  // Reaped (or not ours any more): it has ended.
  pid_ = std::nullopt;
  return false;
}

void OfflineServer::join_reaper() {
  if (!reaper_.joinable()) return;
  if (reaping_.load()) offline_server_log()->info("Waiting for the previous offline server to end");
  reaper_.join();
}

void OfflineServer::stop() {
  waiting_.reset();
  // A child being reaped gets no more than the exit's grace from now.
  const double exit_kill_at = clock_.monotonic() + kExitGraceSeconds;
  if (kill_at_.load() > exit_kill_at) kill_at_.store(exit_kill_at);
  join_reaper();
  if (!pid_) return;
  const pid_t child = *pid_;
  pid_ = std::nullopt;
  if (child_ended(child)) return;
  ::kill(child, SIGTERM);
  const std::atomic<double> kill_at(exit_kill_at);
  if (!end_child(child, clock_, kill_at)) {
    throw std::runtime_error("Offline server did not end after SIGKILL");
  }
}

void OfflineServer::stop_in_background() {
  waiting_.reset();
  if (!pid_) return;
  const pid_t child = *pid_;
  pid_ = std::nullopt;
  if (child_ended(child)) return;
  // A child runs only once the previous one's reaping has ended: this does
  // not wait.
  join_reaper();
  ::kill(child, SIGTERM);
  kill_at_.store(clock_.monotonic() + kStopGraceSeconds);
  reaping_.store(true);
  reaper_ = std::thread([this, child] {
    try {
      if (!end_child(child, clock_, kill_at_)) {
        offline_server_log()->error("Offline server {} did not end after SIGKILL", child);
      }
    } catch (const std::exception& e) {
      offline_server_log()->error("Could not stop the offline server {}: {}", child, e.what());
    }
    reaping_.store(false);
  });
}

OfflineServer& sidecar() {
  static OfflineServer instance;
  return instance;
}

}  // namespace game_client
