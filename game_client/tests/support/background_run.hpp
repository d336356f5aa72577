// One duskward-headless run started in the background: its process id, a
// signal, its exit status, and the largest gap between consecutive frames
// it wrote down (for runs whose frames must never stall).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game_client/tests/support/headless_run.hpp"

extern char** environ;

namespace background_run {

class Run {
 public:
  // Starts duskward-headless on `script` in `app` with `env` ("NAME=value")
  // added to this process's environment; its output goes to <name>.out.
  Run(const tessal::testing::TempDir& work, const std::string& name, const std::filesystem::path& app,
      const std::string& script, const std::vector<std::string>& options, const std::vector<std::string>& env) {
    std::filesystem::remove(app / "speech.log");
    const auto file = work.write(name + ".script", script);
    std::vector<std::string> args{(headless_run::kBin / "duskward-headless").string(), file.string(), app.string()};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = (work.path() / (name + ".out")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Run() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  pid_t pid() const { return pid_; }
  bool signal(int number) const { return pid_ > 0 && ::kill(pid_, number) == 0; }
  // The exit status once the run ended within `cap` (-1: ended by a signal).
  std::optional<int> wait_exit(std::chrono::milliseconds cap) {
    const auto until = std::chrono::steady_clock::now() + cap;
    while (!status_ && pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Waits for `path` to exist, for at most `cap`.
inline bool wait_file(const std::filesystem::path& path, std::chrono::milliseconds cap) {
  const auto until = std::chrono::steady_clock::now() + cap;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// `n` steps of one frame each: their completions in steps.log time the frames.
inline std::string timed_frames(int n) {
  std::string steps;
  for (int i = 0; i < n; ++i) steps += "wait frames 1\n";
  return steps;
}

// The largest time between two consecutive frames that steps.log shows
// (steps completed one frame apart), in milliseconds; -1 when none.
inline double largest_frame_gap_ms(const std::filesystem::path& app) {
  double largest = -1;
  long long last_frame = -1;
  double last_ms = 0;
  for (const auto& line : headless_run::lines(app / "steps.log")) {
    std::istringstream fields(line);
    std::string no, verb, what, frame, ms;
    if (!std::getline(fields, no, '\t') || !std::getline(fields, verb, '\t') || !std::getline(fields, what, '\t') ||
        !std::getline(fields, frame, '\t') || !std::getline(fields, ms, '\t') || frame == "frame")
      continue;
    const long long f = std::stoll(frame);
    const double m = std::stod(ms);
    if (last_frame >= 0 && f == last_frame + 1) largest = std::max(largest, m - last_ms);
    last_frame = f;
    last_ms = m;
  }
  return largest;
}

}  // namespace background_run
