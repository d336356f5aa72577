// The platform's end never waits on an X server that is gone: one that ends
// while the game runs (the loss comes as a quit), and one that stops
// answering and then ends while the window is being closed (a desktop's
// logout). Each case runs in a process of its own (a "threadsafe" death test
// starts the program again), on an Xvfb of its own that the case ends.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tessal_core/src/platform/sdl_platform.hpp"

extern char** environ;

namespace tessal_core::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kXvfb = "/usr/bin/Xvfb";
// The platform's end, once the display is gone.
constexpr auto kEndWithin = 2s;
// Xvfb's start and the loss coming through on a loaded machine.
constexpr auto kPatience = 20s;
// Past this the case has hung: its process ends, failing.
constexpr auto kHangGuard = 30s;

// Ends the process with a message: a failure the parent's check reports.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "FAILED: %s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// An Xvfb of this case's own, on the display number it chose itself.
class OwnXvfb {
 public:
  OwnXvfb() {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) fail("no pipe for Xvfb");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::string fd = std::to_string(pipe_fds[1]);
    std::vector<std::string> args{kXvfb, "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "320x240x24"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kXvfb, &actions, nullptr, argv.data(), environ) != 0) fail("Xvfb did not start");
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string number;
    char c = 0;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe_fds[0]);
    if (number.empty()) fail("Xvfb named no display");
    display_ = ":" + number;
  }
  ~OwnXvfb() { end(SIGKILL); }

  const std::string& display() const { return display_; }
  void signal(int sig) const { ::kill(pid_, sig); }
  // Sends `sig` and waits for the server to be gone; a killed server leaves
  // its lock and socket behind, removed here.
  void end(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    const std::string number = display_.substr(1);
    std::error_code ec;
    std::filesystem::remove("/tmp/.X" + number + "-lock", ec);
    std::filesystem::remove("/tmp/.X11-unix/X" + number, ec);
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

enum class Loss { while_running, during_the_teardown };

// The case's whole life, in the child process; returns only on success.
void lose_the_display(Loss loss) {
  // A case that hangs (in Xlib) is ended by SIGALRM: failed.
  ::alarm(static_cast<unsigned>(kHangGuard.count()));
  OwnXvfb xvfb;
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  auto platform = std::make_unique<SdlPlatform>();
  if (std::string(SDL_GetCurrentVideoDriver()) != "x11") fail("SDL did not take the X11 driver");
  platform->create_window("display loss", 320, 240, false);
  platform->show_window();
  platform->poll_events();

  if (loss == Loss::while_running) {
    xvfb.end(SIGTERM);
    bool quit = false;
    for (const auto until = Clock::now() + kPatience; !quit && Clock::now() < until;) {
      for (const auto& e : platform->poll_events()) quit = quit || e.event_type() == "quit";
      std::this_thread::sleep_for(10ms);
    }
    if (!quit) fail("the display's loss did not come as a quit");
  }
  std::thread killer;
  if (loss == Loss::during_the_teardown) {
    // Frozen, as a server shutting down; it ends while the window closes.
    xvfb.signal(SIGSTOP);
    killer = std::thread([&xvfb] {
      std::this_thread::sleep_for(300ms);
      xvfb.signal(SIGKILL);
    });
  }
  const auto start = Clock::now();
  platform.reset();
  const auto took = Clock::now() - start;
  if (killer.joinable()) killer.join();
  // The teardown case waits out the frozen server's 300 ms.
  if (took > kEndWithin)
    fail("the platform's end took " +
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms");
}

class XDisplayLoss : public ::testing::TestWithParam<Loss> {};

TEST_P(XDisplayLoss, ThePlatformEndsWithoutWaitingOnTheGoneServer) {
  if (!std::filesystem::exists(kXvfb)) GTEST_SKIP() << "needs Xvfb";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        lose_the_display(GetParam());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, XDisplayLoss,
                         ::testing::Values(Loss::while_running, Loss::during_the_teardown),
                         [](const auto& info) {
                           return info.param == Loss::while_running ? std::string("WhileRunning")
                                                                    : std::string("DuringTheTeardown");
                         });

}  // namespace
}  // namespace tessal_core::platform
