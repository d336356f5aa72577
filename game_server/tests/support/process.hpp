// Real programs for end-to-end tests: a `server` in a directory of its own
// (the executable linked or copied there, with the compiled catalogues
// beside it), and `probe` runs against it. Processes start with posix_spawn
// and an argument vector; waits are bounded.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/src/support/clock.hpp"

extern char** environ;

namespace game_server::testing {

// The exit status of a child that has ended (128 + signal for a killed one),
// reaping it; nullopt while it runs.
inline std::optional<int> try_reap(pid_t pid) {
  int st = 0;
  if (::waitpid(pid, &st, WNOHANG) != pid) return std::nullopt;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

inline const std::filesystem::path kBuildDir = std::filesystem::path(TESSAL_BINARY_DIR) / "game_server";
inline const std::filesystem::path kServerExe = kBuildDir / "server";
inline const std::filesystem::path kProbeExe = kBuildDir / "tools" / "probe" / "probe";

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A UDP port on loopback that nothing is bound to right now.
inline std::uint16_t free_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class Process {
 public:
  // Starts `exe` with `args`; stdout and stderr go to files in `dir` (stderr
  // to `stderr_fd` instead when one is given); stdin is a pipe the test may
  // write to (closed by close_stdin()).
  Process(const std::filesystem::path& exe, const std::vector<std::string>& args,
          const std::filesystem::path& dir, const std::string& tag, int stderr_fd = -1)
      : out_path_(dir / (tag + ".stdout")), err_path_(dir / (tag + ".stderr")) {
    int in_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stderr_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<std::string> all{exe.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    stdin_ = in_pipe[1];
    if (rc != 0) {
      ::close(stdin_);
      throw std::runtime_error("cannot start " + exe.string());
    }
  }
  ~Process() {
    close_stdin();
    if (!status_) {
      ::kill(pid_, SIGKILL);
      wait(10);
    }
  }

  void write_stdin(const std::string& text) { (void)!::write(stdin_, text.data(), text.size()); }
  void close_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }
  void signal(int sig) { ::kill(pid_, sig); }

  // The exit status (or 128 + signal), or nullopt when still running after `seconds`.
  std::optional<int> wait(double seconds) {
    if (status_) return status_;
    auto& clock = tessal_core::system_clock();
    const double until = clock.monotonic() + seconds;
    for (;;) {
      if ((status_ = try_reap(pid_))) return status_;
      if (clock.monotonic() >= until) return std::nullopt;
      clock.sleep_for(0.01);
    }
  }
  bool running() { return !wait(0); }

  std::string out() const { return read_file(out_path_); }
  std::string err() const { return read_file(err_path_); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
};

// A directory of its own for one server: the executable (hard link, or a copy
// on another file system) and the catalogues beside it.
class ServerDir {
 public:
  explicit ServerDir(const std::string& name) {
    static std::atomic<int> counter{0};
    path_ =
        kBuildDir / "test-runs" / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    std::error_code ec;
    std::filesystem::create_hard_link(kServerExe, path_ / "server", ec);
    if (ec) std::filesystem::copy_file(kServerExe, path_ / "server");
    std::filesystem::copy(kBuildDir / "locales", path_ / "locales", std::filesystem::copy_options::recursive);
  }
  // Kept when DUSKWARD_KEEP_TEST_DIRS is set, to read a failed run's logs.
  ~ServerDir() {
    if (tessal::testing::keep_test_dirs()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path exe() const { return path_ / "server"; }
  std::string log(const char* name) const { return read_file(path_ / "logs" / name); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(path_ / name) << text; }

 private:
  std::filesystem::path path_;
};

}  // namespace game_server::testing
