// The player leaves the main menu while the offline game is still starting
// (its server never answers the login, nor SIGTERM): the frames go on while
// the child is ended, the child is gone, and the next online connection is
// a session of its own, heard at the listed server's address, not the
// offline session kept alive.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "game_client/tests/support/background_run.hpp"
#include "game_client/tests/support/online_sign_in.hpp"

namespace offline_leave_headless_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using headless_run::quoted;
using headless_run::read;
using tessal::testing::TempDir;

// The start-up of the sanitised build on a busy machine, then the script.
constexpr auto kToTheChild = 180s;
// Leaving the menu stops the child; it has ended well within this (3 s of
// grace after SIGTERM, then SIGKILL).
constexpr auto kChildGoneWithin = 10s;
// The frames around leaving the menu: building the server list (a loopback
// request) takes milliseconds; waiting on the child's grace would take 3 s.
constexpr double kLeavingFrameGapMs = 1000;
// A new session's first datagram leaves at once; the frames are real time.
constexpr int kFirstDatagramWithinMs = 20000;

// A UDP socket on a loopback port: the listed game server, which only listens.
class ListedServer {
 public:
  ListedServer() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("no loopback UDP socket");
    port_ = ntohs(address.sin_port);
  }
  ~ListedServer() { ::close(fd_); }
  ListedServer(const ListedServer&) = delete;
  ListedServer& operator=(const ListedServer&) = delete;
  int port() const { return port_; }
  bool heard_within(int ms) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
  }

 private:
  int fd_;
  int port_ = 0;
};

bool running(pid_t pid) {
  const std::string stat = read("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(OfflineLeaveHeadless, LeavingTheMenuWhileOfflinePlayStartsEndsTheChildAndTheNextSessionIsNew) {
  TempDir work;
  const auto app = work.path() / "app";
  work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
  // The offline server: starts, never answers, ignores SIGTERM (an ignored
  // signal stays ignored across exec). The harness links the real one only
  // where the folder holds none.
  const auto child_pid = work.path() / "child.pid";
  const std::string pid_tmp = quoted(child_pid.string() + ".tmp");
  work.write("app/offline-server/server", "#!/bin/sh\ntrap '' TERM\necho $$ > " + pid_tmp + " && mv " +
                                              pid_tmp + " " + quoted(child_pid.string()) +
                                              "\nexec sleep 60\n");
  ::chmod((app / "offline-server/server").c_str(), 0755);
  ListedServer listed;
  headless_run::ServerList list(listed.port());
  const auto left = work.path() / "left-the-menu";
  const auto connecting = work.path() / "connecting-online";
  const auto heard = work.path() / "heard";
  const std::string script =
      "cap 100000\n"
      "wait scene MainMenu\n"
      "cap 3000\n"
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Play offline\n"
      "key RETURN\n"
      "wait speech Connecting to the offline game...\n"
      "wait file " +
      child_pid.string() +
      "\n"
      "key UP\n"
      "wait speech Connect to server\n"
      "key RETURN\n" +
      background_run::timed_frames(30) +
      "wait scene ServerListMenu\n"
      "touch " +
      left.string() +
      "\n"
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Loopback. Test server\n"
      "key RETURN\n"
      "wait scene ServerOptionsMenu\n"
      "touch " +
      connecting.string() +
      "\n"
      "wait file " +
      heard.string() +
      "\n"
      "quit\n";
  background_run::Run run(work, "leave", app, script, {"--real-clock", "--server-list", list.url()}, {});
  const auto evidence = [&] { return headless_run::diagnostics(work, "leave", app); };
  ASSERT_TRUE(background_run::wait_file(left, kToTheChild))
      << "waited for the server list after Play offline\n"
      << evidence();
  const pid_t child = static_cast<pid_t>(std::stol(read(child_pid)));
  const auto until = std::chrono::steady_clock::now() + kChildGoneWithin;
  while (running(child) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(running(child)) << "the offline server child outlived the menu";
  if (running(child)) ::kill(child, SIGKILL);

  ASSERT_TRUE(background_run::wait_file(connecting, kToTheChild)) << "waited for the server's options\n"
                                                                  << evidence();
  const bool new_session = listed.heard_within(kFirstDatagramWithinMs);
  EXPECT_TRUE(new_session) << "nothing reached the listed server: the offline session was kept\n"
                           << evidence();
  std::ofstream(heard) << "";
  const auto status = run.wait_exit(60s);
  ASSERT_TRUE(status.has_value()) << "the client did not end\n" << evidence();
  EXPECT_EQ(*status, 0) << evidence();
  const double gap = background_run::largest_frame_gap_ms(app);
  EXPECT_GT(gap, 0) << read(app / "steps.log");
  EXPECT_LT(gap, kLeavingFrameGapMs) << "leaving the menu held the frames\n" << read(app / "steps.log");
}

}  // namespace
}  // namespace offline_leave_headless_test
