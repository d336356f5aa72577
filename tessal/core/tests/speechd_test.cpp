/*
 * Runs the speech output chain against a real speech-dispatcher process and checks that it speaks
 * without logging errors, and that losing the daemon ends in a logged error and not a crash. A
 * helper class copies the system configuration into a temporary folder, spawns the daemon on a
 * socket there and stops it again. Speech happens on a background worker, so the test waits for
 * the daemon to accept connections before it opens the outputs, and for the worker to go idle
 * before it takes the daemon away.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tessal/core/output.hpp"
#include "tessal/core/output_backends.hpp"
#include "tessal/core/speech_worker.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/tests/support/log_capture.hpp"

extern char** environ;

namespace tessal::core::output {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDaemon = "/usr/bin/speech-dispatcher";
// The daemon takes a moment to start its modules and seconds to exit.
constexpr auto kPatience = 30s;

// A private speech-dispatcher on its own socket and configuration, whose
// audio goes to ALSA's null device.
class PrivateSpeechDaemon {
 public:
  explicit PrivateSpeechDaemon(const fs::path& dir) : socket_(dir / "speechd.sock") {
    // Works on a copy, so that the lines appended next never reach the system's own speechd.conf.
    // fs::copy throws if the source folder is missing.
    fs::copy("/etc/speech-dispatcher", dir / "conf", fs::copy_options::recursive);
    std::ofstream(dir / "conf" / "speechd.conf", std::ios::app)
        << "\nAudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n";
    const std::string conf = (dir / "conf").string(), sock = socket_.string(), logs = dir.string(),
                      pid = (dir / "pid").string();
    // -s keeps the daemon from detaching, so pid_ stays the process that stop() signals and reaps.
    std::vector<std::string> args{kDaemon, "-s", "-l", "1", "-C", conf, "-c", "unix_socket",
                                  "-S",    sock, "-t", "0", "-L", logs, "-P", pid};
    // The pointers lead into the strings of args, which must therefore stay unchanged until
    // posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A failed spawn leaves -1 in pid_: wait_ready() then returns false at once and stop() does
    // nothing.
    if (posix_spawn(&pid_, kDaemon, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~PrivateSpeechDaemon() { stop(); }

  // Ready once the daemon accepts a connection: its socket file appears when
  // it binds, a moment before it listens.
  bool wait_ready() const {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (pid_ > 0 && !accepts()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(20ms);
    }
    return pid_ > 0;
  }

  void stop() {
    // Makes a second call harmless: the test stops the daemon itself and the destructor calls
    // stop() again. Without this check kill(-1, ...) would signal every process the user may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs; its pid (now reaped) or an error
    // ends the loop.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
  }

  std::string address() const { return "unix_socket:" + socket_.string(); }

 private:
  bool accepts() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    const std::string path = socket_.string();
    // Leaves room for the terminating zero, which the zeroed sockaddr_un supplies: with Linux's
    // 108-byte sun_path the longest path taken is 107 characters.
    if (path.size() >= sizeof to.sun_path) {
      ::close(fd);
      return false;
    }
    std::copy(path.begin(), path.end(), to.sun_path);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    return ok;
  }

  fs::path socket_;
  pid_t pid_ = -1;
};

TEST(SpeechDispatcherDaemon, SpeaksAndSurvivesTheDaemonGoingAway) {
  if (!fs::exists(kDaemon)) GTEST_SKIP() << "speech-dispatcher is not installed (scripts/setup installs it)";
  testing::TempDir dir;
  // Declared between dir and manager because destruction runs backwards: the manager goes first,
  // then the daemon stops, and the folder holding its socket goes last.
  PrivateSpeechDaemon daemon(dir.path());
  ASSERT_TRUE(daemon.wait_ready());

  OutputOptions options;
  options.speechd_address = daemon.address();
  options.speechd_autospawn = false;
  options.braille = false;
  testing::LogCapture log("tessal.core.output");
  // A plain pointer to the output that the factory below hands over as a unique_ptr. It owns
  // nothing and serves only to reach the speech worker.
  AutoOutput* chain = nullptr;
  OutputManager manager([options, &chain]() -> std::unique_ptr<SpeechOutput> {
    auto opened = AutoOutput::open(options);
    chain = opened.get();
    return opened;
  });
  ASSERT_TRUE(manager.initialize());
  ASSERT_NE(chain, nullptr);
  ASSERT_NE(chain->outside_speech(), nullptr);
  // The speech worker connects in the background and speaks in turn: the
  // daemon must have heard these before it goes.
  ASSERT_TRUE(chain->outside_speech()->wait_idle(kPatience)) << "the worker did not connect";
  ASSERT_TRUE(chain->outside_speech()->connected()) << "the worker did not connect";
  manager.speak("Hello");
  manager.speak("Interrupting", 1);
  manager.silence();
  ASSERT_TRUE(chain->outside_speech()->wait_idle(kPatience)) << "the worker did not finish speaking";
  EXPECT_EQ(log.count(spdlog::level::err, ""), 0);

  daemon.stop();
  manager.speak("Nobody listens");  // logged, never fatal
  manager.speak("Still nobody");
  // The worker finds the daemon gone at its next call.
  const auto until = std::chrono::steady_clock::now() + kPatience;
  // The error is logged from the worker's thread, so the test polls for it. Running out of time
  // only ends the loop; the expectation after it gives the verdict.
  while (log.count(spdlog::level::err, "Error while outputting text via accessible_output2") == 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_GE(log.count(spdlog::level::err, "Error while outputting text via accessible_output2"), 1)
      << "waited for the loss to be logged";
}

}  // namespace
}  // namespace tessal::core::output
