/*
 * Starts the desktop's browser command and watches it from a background worker. start_browser()
 * spawns the process and hands its pid to the reaper, which polls for the exit and records the
 * result in the shared BrowserLaunch. A global counter tracks the reapers still at work.
 */
#include "game_client/game_components/browser.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tessal/utils/threading_utils.hpp"

extern char** environ;

namespace game_client::game_components {
namespace {

// How often the reaper looks whether the browser command ended; it only
// keeps a finished process from lingering as a zombie.
constexpr auto kReapPoll = std::chrono::milliseconds(20);

std::atomic<std::size_t> g_running{0};

void reap_in_background(pid_t pid, std::shared_ptr<BrowserLaunch> launch) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // Counted before the worker is spawned, so browsers_running() includes the launch as soon as
  // start_browser() returns.
  ++g_running;
  tessal::utils::thread_registry().spawn(
      "duskward-browser-reaper",
      [pid, stop, launch] {
        int status = 0;
        while (!stop->load()) {
          const pid_t done = ::waitpid(pid, &status, WNOHANG);
          // waitpid() gives 0 while the command runs, and the loop sleeps. An interrupted call is
          // tried again; any other error ends the wait and counts as failed. When stop ends the
          // loop instead, the state stays running.
          if (done == pid || (done < 0 && errno != EINTR)) {
            const bool ok = done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            launch->set(ok ? BrowserLaunch::State::succeeded : BrowserLaunch::State::failed);
            break;
          }
          std::this_thread::sleep_for(kReapPoll);
        }
        --g_running;
      },
      [stop] { stop->store(true); }, true);
}

}  // namespace

std::shared_ptr<const BrowserLaunch> start_browser(const std::string& url) {
  std::vector<std::string> args = {"xdg-open", url};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive and unchanged until
  // posix_spawnp() returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp() returns the error number itself; no child exists then, so there is nothing to
  // reap.
  if (error != 0) return nullptr;
  auto launch = std::make_shared<BrowserLaunch>();
  reap_in_background(pid, launch);
  return launch;
}

std::size_t browsers_running() { return g_running.load(); }

}  // namespace game_client::game_components
