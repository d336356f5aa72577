// A scripted match on the real `server` (loopback, web API off, debug on)
// played by two real `probe` sessions: creation, joining, the start with its
// manifest, rounds and zombies, a door bought at the right price, a down by
// the server at 0 health, a revive, and the game over scored once.
#include <gtest/gtest.h>

#include "support/test_server.hpp"

namespace game_server {
namespace match_e2e_test {
namespace {

using tessal::utils::Json;
using namespace testing;

// Longest the whole scripted match may take.
constexpr double kMatchWait = 240.0;

TEST(MatchEndToEnd, TwoProbesPlayAScriptedMatchOnVelvetReel) {
  TestServer server("match", DebugConfig{});

  std::vector<std::string> s = in_the_lobby({{"a", "ana"}, {"b", "bo"}}, 20);
  const std::vector<std::string> to_the_match{
      // The lobby's own announcements, so that the match's are told apart.
      R"(expect a create_object {"object": "player", "name": "bo"})",
      R"(expect b create_object {"object": "player", "name": "ana"})",
      "expect a box_location",
      "expect b box_location",
      send("a", Json{{"action", "maps.create_map"}}),
      R"(expect a player_connected {"map": 2, "name": "ana", "definition_id": "vrl"})",
      send("b", Json{{"action", "safezone.connect_to_map"}, {"id", 2}}),
      "expect b map_connected",
      // The players come 2 s after the server took the start: measured from
      // the request's sending, which no load can bring closer.
      "mark a",
      "mark b",
      send("a", Json{{"action", "safezone.start_game"}}),
      "expect_manifest a",
      "expect_manifest b",
      R"(expect a start_game {"id": 2, "definition_id": "vrl"})",
      R"(expect b start_game {"id": 2, "definition_id": "vrl"})",
      R"(expect_after a 1.99 create_object {"object": "player", "name": "bo"})",
      R"(expect_after b 1.99 create_object {"object": "player", "name": "ana"})",
      R"(expect_after a 1.99 box_location {"sound": false})",
      R"(expect_after b 1.99 box_location {"sound": false})",
      R"(expect a start_round {"round": 1})",
      R"(expect b start_round {"round": 1})",
      // bo is made sturdy, and stands behind ana (seen from most windows),
      // so that ana is the one the zombies down first; bo stays within
      // reach to revive her. ana too is sturdy until she has bought the
      // door: a zombie that comes in near her way to it could down her
      // first on a slow machine, and a downed player buys nothing.
      command("b", "life", Json::array({"1000"})),
      command("a", "life", Json::array({"1000"})),
  };
  s.insert(s.end(), to_the_match.begin(), to_the_match.end());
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
      command("a", "life", Json::array({"1"})),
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
  const auto run = server.probe(s, "match", kMatchWait);
  EXPECT_EQ(run.status, std::optional<int>(0)) << run.out;
  server.stop();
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
}  // namespace match_e2e_test
}  // namespace game_server
