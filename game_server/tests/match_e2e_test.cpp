// A scripted match on the real `server` (loopback, web API off, debug on)
// played by two real `probe` sessions: creation, joining, the start with its
// manifest, rounds and zombies, a door bought at the right price, a down by
// the server at 0 health, a revive, and the game over scored once.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>

#include "support/process.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server {
namespace {

using tessal::utils::Json;
using testing::Process;
using testing::ServerDir;

// Longest the server may take to start or stop under a loaded sanitizer build.
constexpr double kProcessWait = 30.0;
// Longest the whole scripted match may take.
constexpr double kMatchWait = 240.0;
// Seconds between two steps of a walking probe (the server accepts a step
// every 0.189 s of up to 5 units a second plus 0.5).
constexpr double kStepPause = 0.25;

std::string send(const std::string& who, const Json& m) { return "send " + who + " " + tessal::utils::wire::dump(m); }

std::string command(const std::string& who, const std::string& word, Json values) {
  return send(who, Json{{"action", "command"}, {"command", word}, {"values", std::move(values)}});
}

std::string login(const std::string& who, const std::string& nickname) {
  return send(who, Json{{"action", "account.login"},
                        {"nickname", nickname},
                        {"token", ""},
                        {"version", "2026.9.25"},
                        {"uuid", "offline-player"},
                        {"serial_number", "offline-player"},
                        {"channel", "english"}});
}

// Steps of at most one unit from `from` to `to`, each followed by a pause.
void walk(std::vector<std::string>& script, const std::string& who, double fx, double fz, double tx, double tz) {
  const double length = std::hypot(tx - fx, tz - fz);
  const int steps = static_cast<int>(std::ceil(length));
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    script.push_back(send(who, Json{{"action", "maps.move_object"},
                                    {"position", Json::array({fx + (tx - fx) * t, 0.0, fz + (tz - fz) * t})}}));
    script.push_back("wait " + std::to_string(kStepPause));
  }
}

TEST(MatchEndToEnd, TwoProbesPlayAScriptedMatchOnVelvetReel) {
  ServerDir dir("match");
  const auto port = testing::free_udp_port();
  dir.write("config.json", tessal::utils::wire::dump(Json{{"port", port},
                                                          {"bind_address", "127.0.0.1"},
                                                          {"debug", true},
                                                          {"api_off", true},
                                                          {"api_token", ""},
                                                          {"performance_debug", false}}));
  Process server(dir.exe(), {}, dir.path(), "server");

  std::vector<std::string> s{
      "timeout 20",
      "session a",
      "session b",
      login("a", "ana"),
      "expect a logged",
      login("b", "bo"),
      "expect b logged",
      send("a", Json{{"action", "safezone.join_safe_zone"}}),
      send("b", Json{{"action", "safezone.join_safe_zone"}}),
      // The lobby's own announcements, so that the match's are told apart.
      R"(expect a create_object {"object": "player", "name": "bo"})",
      R"(expect b create_object {"object": "player", "name": "ana"})",
      "expect a box_location",
      "expect b box_location",
      send("a", Json{{"action", "maps.create_map"}}),
      R"(expect a player_connected {"map": 2, "name": "ana", "definition_id": "vrl"})",
      send("b", Json{{"action", "safezone.connect_to_map"}, {"id", 2}}),
      "expect b map_connected",
      send("a", Json{{"action", "safezone.start_game"}}),
      "expect_manifest a",
      "expect_manifest b",
      R"(expect a start_game {"id": 2, "definition_id": "vrl"})",
      "mark a",
      R"(expect b start_game {"id": 2, "definition_id": "vrl"})",
      "mark b",
      // The players come 2 s after "start_game" was sent; measured from its
      // arrival (behind the manifest's chunks) a little less may show.
      R"(expect_after a 1.9 create_object {"object": "player", "name": "bo"})",
      R"(expect_after b 1.9 create_object {"object": "player", "name": "ana"})",
      R"(expect_after a 1.9 box_location {"sound": false})",
      R"(expect_after b 1.9 box_location {"sound": false})",
      R"(expect a start_round {"round": 1})",
      R"(expect b start_round {"round": 1})",
      // bo is made sturdy, and stands behind ana (seen from most windows),
      // so that ana is the one the zombies down first; bo stays within
      // reach to revive her.
      command("b", "life", Json::array({"1000"})),
  };
  walk(s, "a", 1.0, 1.0, 16.0, 10.0);
  walk(s, "b", 1.0, 1.0, 19.0, 12.0);
  const std::vector<std::string> rest{
      command("a", "points", Json::array({"749"})),
      R"(expect a player_score {"points": 749})",
      send("a", Json{{"action", "open_door"}, {"position", Json::array({20.0, 0.0, 10.0})}}),
      "expect a nomoney",
      command("a", "points", Json::array({"750"})),
      R"(expect a player_score {"points": 750})",
      send("a", Json{{"action", "open_door"}, {"position", Json::array({20.0, 0.0, 10.0})}}),
      R"(expect a scores {"points": 0})",
      R"(expect a door_opened {"position": [20.0, 0.0, 10.0]})",
      R"(expect b door_opened {"position": [20.0, 0.0, 10.0]})",
      "timeout 90",
      R"(expect a create_object {"object": "zombie"})",
      R"(expect a zombie_attack {"player": "ana", "health": 0})",
      "max_size a move_zombies 1100",
      "max_size b move_zombies 1100",
      send("b", Json{{"action", "maps.revive"}}),
      R"(expect a revive {"player": "ana"})",
      R"(expect b revive {"player": "ana"})",
      command("b", "life", Json::array({"1"})),
      R"(expect b zombie_attack {"player": "bo", "health": 0})",
      "expect a player_score",
      "expect b player_score",
      "expect a gameover",
      "expect b gameover",
      "expect_none a gameover 2",
  };
  s.insert(s.end(), rest.begin(), rest.end());
  std::string text;
  for (const auto& line : s) text += line + "\n";
  dir.write("match.script", text);
  Process probe(testing::kProbeExe, {"--port", std::to_string(port), (dir.path() / "match.script").string()},
                dir.path(), "probe");
  const auto status = probe.wait(kMatchWait);
  EXPECT_EQ(status, std::optional<int>(0)) << probe.out();
  server.signal(SIGINT);
  server.wait(kProcessWait);
  // Debug lines go to the console (the log files keep info and worse).
  const std::string log = server.err();
  std::size_t removals = 0;
  for (auto at = log.find("Removed map from map list."); at != std::string::npos;
       at = log.find("Removed map from map list.", at + 1))
    ++removals;
  EXPECT_EQ(removals, 1u) << log;
  EXPECT_EQ(log.find("maps.die"), std::string::npos) << "nobody reported its own down";
}

}  // namespace
}  // namespace game_server
