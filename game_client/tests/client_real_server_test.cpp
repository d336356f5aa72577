// The session against the real `server` program (offline mode) on loopback:
// login answered with "logged", 40 idle seconds beside the live server without
// a lost connection (the reliable heartbeat is acknowledged), then the server
// killed: "disconnected" once within 30 s. The session's clock is stepped; the
// server runs in real time.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

#include "game_client/client.hpp"
#include "game_client/offline_server.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

namespace game_client::client {
namespace {

using tessal_core::net::testing::wait_until;

const std::filesystem::path kServer = std::filesystem::path(TESSAL_BINARY_DIR) / "game_client/offline-server/server";
constexpr const char* kTestVersion = "client-session-test";

TEST(ClientAgainstRealServer, LogsInStaysAliveWhileIdleAndNoticesADeadServerOnce) {
  if (!std::filesystem::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  // The server accepts only its own client version; tell it which one.
  ::setenv("DUSKWARD_CLIENT_VERSION", kTestVersion, 1);
  tessal::testing::TempDir dir;
  OfflineServer child(kServer, dir.path() / "server.log");
  const int port = child.start();

  tessal_core::FakeClock clock;
  tessal::utils::TopicBus bus;
  std::vector<tessal::utils::Json> logged;
  int disconnected = 0;
  bus.subscribe("logged", [&](const tessal::utils::Kwargs& k) { logged.push_back(k.get_json("data")); });
  bus.subscribe("disconnected", [&](const tessal::utils::Kwargs&) { ++disconnected; });
  SessionOptions options;
  options.clock = &clock;
  options.bus = &bus;
  options.heartbeat_thread = false;
  options.loading = [] { return false; };

  // The child takes a moment to bind: wait for its start-up to end (its log
  // says so), and let the session's stepped clock move a little while waiting
  // for the answer, so the transport resends a login that came too early.
  const auto server_log = [&] {
    std::ifstream in(dir.path() / "server.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(wait_until([&] { return server_log().find("Server launched.") != std::string::npos; }));
  Client session("127.0.0.1", port, options);
  const tessal::utils::Json login = {{"action", "account.login"}, {"version", kTestVersion},
                                     {"nickname", "Tester"},       {"channel", "english"}};
  session.send_data(0, login);
  ASSERT_TRUE(wait_until([&] {
    clock.advance(0.01);
    session.update();
    return !logged.empty();
  })) << server_log();
  EXPECT_EQ(session.player_name, "Tester");
  EXPECT_EQ(logged[0]["logged"], true);

  // 40 idle seconds, one wake per second; after each heartbeat the server's
  // acknowledgement is awaited (real time) before the clock moves on.
  for (int wake = 1; wake <= 40; ++wake) {
    clock.advance(1.0);
    session.heartbeat_wake();
    if (wake % 10 == 0) {
      ASSERT_TRUE(wait_until([&] { return session.client()->last_heard() == clock.monotonic(); })) << wake;
    }
    session.update();
  }
  EXPECT_EQ(disconnected, 0);

  // The server dies without a word.
  ASSERT_TRUE(child.pid());
  ::kill(*child.pid(), SIGKILL);
  ASSERT_TRUE(wait_until([&] { return !child.is_running(); }));
  int wakes = 0;
  while (disconnected == 0 && wakes < 30) {
    clock.advance(1.0);
    session.heartbeat_wake();
    session.update();
    ++wakes;
  }
  EXPECT_EQ(disconnected, 1);
  EXPECT_LE(wakes, 30);
  for (int i = 0; i < 20; ++i) {
    clock.advance(1.0);
    session.heartbeat_wake();
    session.update();
  }
  EXPECT_EQ(disconnected, 1);
  session.close();
  child.stop();
}

}  // namespace
}  // namespace game_client::client
