// A match on the real `server` played by the real `probe` through a relay
// that changes the player's port twice while zombies stream to him, as a home
// router or a phone's network rebinding his port does: play goes on, on one
// session and one login, and the server still ends within its limit.
#include <gtest/gtest.h>

#include <csignal>

#include "support/probe_script.hpp"
#include "tessal_core/tests/net/support/rebinding_relay.hpp"

namespace game_server {
namespace session_moves_e2e_test {
namespace {

using tessal::utils::Json;
using namespace testing;

constexpr double kProcessWait = 30.0;
constexpr double kMatchWait = 120.0;
// The server's own limit for its shutdown.
constexpr double kShutdownLimit = 2.0;

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(SessionMovesEndToEnd, AMatchGoesOnWhileThePlayersPortChangesTwice) {
  ServerDir dir("moves");
  const auto port = free_udp_port();
  Process server(dir.exe(), {"--offline", "--port", std::to_string(port)}, dir.path(), "server");
  tessal_core::net::testing::RebindingRelay relay(port);

  std::vector<std::string> s{
      "timeout 30",
      "session a",
      login("a", "ana"),
      "expect a logged",
      send("a", Json{{"action", "safezone.join_safe_zone"}}),
      send("a", Json{{"action", "maps.create_map"}}),
      R"(expect a start_game {"id": 2})",
      R"(expect a box_location {"position": [5.0, 0.0, 25.0]})",
      command("a", "life", Json::array({"100000"})),
      "timeout 60",
      R"(expect a create_object {"object": "zombie"})",
      "watch_gaps a move_zombies",
      // The test changes the port twice meanwhile (on what the probe has
      // printed, not on a clock).
      "wait 10",
      // A zombie snapshot comes about every 0.5 s. A player who only
      // listens moves with his first keep-alive (0.5 s of his silence) and
      // its challenge's round trip, so a change costs about a second of
      // snapshots; the bound leaves room for a loaded machine.
      "max_gap a move_zombies 2.0",
      "expect a move_zombies",
  };
  std::string text;
  for (const auto& line : s) text += line + "\n";
  dir.write("moves.script", text);
  Process probe(kProbeExe, {"--port", std::to_string(relay.port()), (dir.path() / "moves.script").string()},
                dir.path(), "moves");
  // Once zombie positions stream, the port changes, and again once more of
  // them arrived over the new one.
  auto moves_seen = [&] { return count_of(probe.out(), "move_zombies"); };
  auto clock_now = [] { return tessal_core::system_clock().monotonic(); };
  const double deadline = clock_now() + kMatchWait;
  for (std::size_t wanted : {3u, 9u}) {
    while (moves_seen() < wanted && probe.running() && clock_now() < deadline)
      tessal_core::system_clock().sleep_for(0.02);
    ASSERT_GE(moves_seen(), wanted) << "zombie positions did not stream\n" << probe.out();
    relay.rebind();
  }
  const auto status = probe.wait(kMatchWait);
  EXPECT_EQ(status, std::optional<int>(0)) << probe.out();
  std::cout << probe_summary(probe.out());

  const double asked = clock_now();
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(kProcessWait), std::optional<int>(0)) << server.err();
  EXPECT_LT(clock_now() - asked, kShutdownLimit);
  // One session and one login for the player all along, both moves told.
  const std::string log = dir.log("debug.log");
  EXPECT_EQ(count_of(log, "ana moved from 127.0.0.1:"), 2u) << log;
  EXPECT_EQ(count_of(probe.out(), "a ch0 {\"action\": \"logged\""), 1u);
}

}  // namespace
}  // namespace session_moves_e2e_test
}  // namespace game_server
