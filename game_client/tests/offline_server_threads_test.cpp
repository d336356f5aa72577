// The offline server child's reaper thread beside the thread that stops and
// starts it, on a clock the test moves: neither the frames' stop nor the next
// start waits for a child slow to end, two children never run at once, and
// the client's exit gives a child, and one still being reaped, only its own
// grace after SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "game_client/offline_server.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

namespace game_client {
namespace {

using tessal::testing::TempDir;
using tessal_core::net::testing::wait_until;

std::string log_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The child is a real process: its lines take real time to appear.
bool log_says(const std::filesystem::path& path, const std::string& text) {
  return wait_until([&] { return log_text(path).find(text) != std::string::npos; }, 10);
}

bool child_alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Time that moves only when the test moves it; waits on it really sleep a
// little, so another thread's waits see each step. It knows how many threads
// have read it, so a test sees when a call on another thread has begun.
class ManualClock final : public tessal_core::Clock {
 public:
  double monotonic() const override {
    std::lock_guard lock(mutex_);
    readers_.insert(std::this_thread::get_id());
    return now_;
  }
  double wall() const override { return monotonic(); }
  void sleep_for(double) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
  void set(double seconds) {
    std::lock_guard lock(mutex_);
    now_ = seconds;
  }
  std::size_t readers() const {
    std::lock_guard lock(mutex_);
    return readers_.size();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::set<std::thread::id> readers_;
  double now_ = 100.0;
};

// The frame loop's stop and the next start never wait on a child: one slow
// to end (it ignores SIGTERM) is still alive when both have returned. The
// new child starts only once the old one is gone, so two never run at once,
// and the log then holds only the new one's run.
TEST(OfflineServerProcess, NeitherTheFramesStopNorTheNextStartWaitsAndTwoChildrenNeverRunAtOnce) {
  TempDir dir;
  const auto program = dir.write("offline-server/server",
                                 "#!/bin/sh\ntrap '' TERM\necho ready $$\nwhile true; do sleep 0.05; done\n");
  ::chmod(program.c_str(), 0755);
  const auto log = dir.path() / "log";
  ManualClock clock;
  OfflineServer server(program, log, &clock);
  server.start();
  const pid_t first = *server.pid();
  ASSERT_TRUE(log_says(log, "ready " + std::to_string(first)));
  const double stopped = clock.monotonic();
  server.stop_in_background();
  EXPECT_TRUE(child_alive(first)) << "the stop waited for the child";
  EXPECT_TRUE(server.reaping());
  EXPECT_FALSE(server.is_running());

  // A start that waited for the old child would wait for ever here (the
  // clock stands still): it is let go, and the test fails.
  auto starting = std::async(std::launch::async, [&] { server.start("hard"); });
  const bool returned = starting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) clock.set(stopped + 10 * kStopGraceSeconds);
  starting.get();
  ASSERT_TRUE(returned) << "the next start waited for the old child";
  EXPECT_TRUE(child_alive(first));
  EXPECT_FALSE(server.pid()) << "a new child started beside the old one";
  EXPECT_TRUE(server.is_running()) << "the new child waits to start";
  // The frames go on asking; the new child starts once the old one is gone,
  // at the end of its grace.
  clock.set(stopped + kStopGraceSeconds - 0.01);
  for (int frame = 0; frame < 20; ++frame) {
    EXPECT_TRUE(server.is_running());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(server.pid()) << "started before the old child was gone";
  clock.set(stopped + kStopGraceSeconds);
  ASSERT_TRUE(wait_until([&] {
    server.is_running();
    return server.pid().has_value();
  }));
  EXPECT_FALSE(child_alive(first));
  const pid_t second = *server.pid();
  ASSERT_TRUE(log_says(log, "ready " + std::to_string(second)));
  EXPECT_EQ(log_text(log).find("ready " + std::to_string(first)), std::string::npos);
  server.stop_in_background();
  clock.set(stopped + 10 * kStopGraceSeconds);
  server.stop();  // the exit's stop ends the reaping too
  EXPECT_FALSE(child_alive(second));
}

// The client's exit gives a child, and one still being reaped, only the
// exit's grace after SIGTERM: the child is told to end (its handler runs),
// and SIGKILL ends one that does not at that grace, not at the menus' longer
// one.
TEST(OfflineServerProcess, TheExitGivesAChildOnlyItsGraceAfterSigterm) {
  for (const bool reaping : {false, true}) {
    SCOPED_TRACE(reaping ? "a child being reaped" : "a running child");
    TempDir dir;
    const auto told = dir.path() / "told";
    const auto program =
        dir.write("offline-server/server", "#!/bin/sh\ntrap 'echo term >> \"" + told.string() +
                                               "\"' TERM\necho ready\nwhile true; do sleep 0.05; done\n");
    ::chmod(program.c_str(), 0755);
    ManualClock clock;
    OfflineServer server(program, dir.path() / "log", &clock);
    server.start();
    const pid_t child = *server.pid();
    ASSERT_TRUE(log_says(dir.path() / "log", "ready"));
    if (reaping) {
      server.stop_in_background();
      ASSERT_TRUE(log_says(told, "term")) << "the frames' stop sends SIGTERM";
      clock.set(101.0);
    }
    const double asked = clock.monotonic();
    const std::size_t readers = clock.readers();
    auto exit = std::async(std::launch::async, [&] { server.stop(); });
    // The exit has read the time it was asked at before the clock moves.
    EXPECT_TRUE(wait_until([&] { return clock.readers() > readers; }));
    if (!reaping) {
      EXPECT_TRUE(log_says(told, "term")) << "the child was not told to end";
    }
    clock.set(asked + kExitGraceSeconds - 0.01);
    EXPECT_EQ(exit.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "killed before its grace";
    EXPECT_TRUE(child_alive(child));
    clock.set(asked + kExitGraceSeconds);
    EXPECT_EQ(exit.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the exit waited past its grace (the menus' grace ends at " << 100.0 + kStopGraceSeconds << ")";
    clock.set(asked + 2 * kStopGraceSeconds);  // a failed run still ends
    exit.get();
    EXPECT_FALSE(child_alive(child));
  }
}

}  // namespace
}  // namespace game_client
