// Two probe sessions, ana (the host) and bo, play one match on a real
// dedicated `server` on loopback (web API off, debug on so that the test's
// commands are allowed). Each case is a step of one script through the
// match, a table of what one player may not do and what he still may:
//
//   a waiting member's door      bo, still on his lobby record, is given no
//                                points and buys nothing
//   a downed player              no step, no shot, no purchase
//   the revive                   the weapon "revive" names fires
//   a zombie's sprint            a flood of reports is one sound
//   a wall, a closed door        a step of 1.5 through them is refused
//   the box's weapon             not taken 15 units from the box
//   the battle map's wall weapon given at the price the file states
//   a fast walk                  24 steps of 1.5 units 0.22 s apart
//   a departure                  the downed host left alone hears game over
//
// The places: the foyer (x 0-20) is open; the wall x = 20 parts it from
// Screen One (door D1 in the gap z 7.5-12.5) and from Screen Two (door D3,
// z 27.5-32.5); the box first stands at (5, 25).
#include <gtest/gtest.h>

#include <filesystem>

#include "game_server/game_components/economy.hpp"
#include "game_server/maps/definition.hpp"
#include "support/test_server.hpp"

namespace game_server {
namespace match_two_players_e2e_test {
namespace {

using tessal::utils::Json;
using namespace testing;

// Longest the whole script may take (about two minutes of walking and waits).
constexpr double kRunWait = 280.0;  // under the test runner's 300 s
// Where the server puts a match's players.
constexpr double kSpawn = 1.0;
// Requests of a zombie's sprint sent in one burst.
constexpr int kSprintFlood = 300;
// Health no round-1 zombie takes away in a run.
constexpr const char* kSturdy = "100000";
// Points the host is given for the purchases on his way.
constexpr std::int64_t kPoints = 10000;

// The price the battle map's file puts on the corvane's wall (the
// economy's, when the file names none).
std::int64_t stated_corvane_price() {
  const auto def = maps::load_map_definition(std::filesystem::path(TESSAL_SOURCE_DIR) /
                                             "game_server/map_definitions/vrl.yaml");
  for (const auto& w : def.wall_weapons) {
    if (w.properties.value("weapon", "") != "corvane") continue;
    if (w.properties.contains("price")) return w.properties["price"].get<std::int64_t>();
  }
  return *game_components::economy::wall_weapon_price("corvane");
}

std::vector<std::string> script() {
  auto move = [](const std::string& who, double x, double z) { return step_to(who, x, z); };
  auto ask = [](const std::string& who, const std::string& about) {
    return send(who, Json{{"action", "maps.get_player_status"}, {"name", about}});
  };
  // Where bo's question finds ana: "ana is at X, Z. " and "Dead" when down.
  auto ana_at = [](const std::string& where) {
    return "expect b announce " + tessal::utils::wire::dump(Json{{"announce", "ana is at " + where}});
  };
  std::vector<std::string> s = in_the_lobby({{"a", "ana"}, {"b", "bo"}}, 30);
  s.push_back(R"(expect a create_object {"object": "player", "name": "bo"})");
  // Bo's lobby record walks to where D1 stands on the battle map.
  walk(s, "b", kSpawn, kSpawn, 19.0, 10.0);
  const std::vector<std::string> waiting{
      send("a", Json{{"action", "maps.create_map"}}),
      R"(expect a player_connected {"name": "ana", "definition_id": "vrl"})",
      send("b", Json{{"action", "safezone.connect_to_map"}, {"id", 2}}),
      "expect b map_connected",
      // Case: a waiting member's door. The record he holds is his lobby one,
      // which the match replaces when it starts: points given to it would be
      // lost, so the command is refused in words; and no door is sold from it
      // (the points that record may hold: match_two_players_test).
      command("b", "points", Json::array({"5000"})),
      R"(expect b announce {"announce": "bo has no record in the match yet; try again once it has started."})",
      "expect_none b player_score 0.5",
      "forget b",
      send("b", Json{{"action", "open_door"}, {"position", {20.0, 0.0, 10.0}}}),
      "expect_none b door_opened 1.5",
      "expect_none b scores 0",

      send("a", Json{{"action", "safezone.start_game"}}),
      R"(expect a start_game {"definition_id": "vrl"})",
      R"(expect b start_game {"definition_id": "vrl"})",
      // The match's records come 2 s after the start.
      R"(expect a create_object {"object": "player", "name": "bo"})",
      R"(expect b create_object {"object": "player", "name": "ana"})",
      // Round 1's zombies come anyway: nobody may be bitten down by them.
      command("a", "life", Json::array({kSturdy})),
      command("b", "life", Json::array({kSturdy})),
      command("a", "points", Json::array({std::to_string(kPoints)})),
      "expect a player_score",
  };
  s.insert(s.end(), waiting.begin(), waiting.end());
  // Both to the foyer's m14 (2, 20): ana at 1 unit, bo beside her.
  walk(s, "a", kSpawn, kSpawn, 2.0, 19.0);
  walk(s, "b", kSpawn, kSpawn, 3.0, 19.0);
  const std::vector<std::string> downed{
      // Case: a downed player acts in nothing but his revival.
      send("a", Json{{"action", "maps.die"}}),
      "forget a",
      "forget b",
      "wait 0.5",
      move("a", 2.0, 20.0),
      "wait 0.5",
      ask("b", "ana"),
      ana_at("2, 19. Dead"),
      send("a", Json{{"action", "maps.fire_weapon"}, {"weapon", "m1911"}}),
      "expect_none b shoot 1",
      send("a", Json{{"action", "maps.weapon_from_wall"}, {"weapon", "m14"}}),
      "expect_none a weapon_from_wall 1",
      // Case: the revive. Bo brings her back; the weapon "revive" names is
      // the one she holds, and it fires.
      send("b", Json{{"action", "maps.revive"}}),
      R"(capture a W revive weapon {"player": "ana"})",
      R"(expect a weapon_state {"weapon": "${W}"})",
      // A revived player rises with his base health: sturdy again.
      command("a", "life", Json::array({kSturdy})),
      send("a", Json{{"action", "maps.set_facing"}, {"theta", 0}}),
      "wait 0.5",
      send("a", Json{{"action", "maps.fire_weapon"}, {"weapon", "${W}"}}),
      R"(expect b shoot {"player": "ana", "weapon": "${W}"})",
      // Case: a zombie's sprint, reported over and over by one client.
      // (The one an administrator adds stands still at its window.)
      "forget b",
      command("a", "zombie"),
      "capture b Z create_object name {\"object\": \"zombie\"}",
      "forget a",
  };
  s.insert(s.end(), downed.begin(), downed.end());
  for (int i = 0; i < kSprintFlood; ++i) s.push_back("unreliable b {\"action\": \"maps.zombie_sprint\", \"zombie\": \"${Z}\"}");
  const std::vector<std::string> sprint{
      R"(expect a play_zombie_sound {"sound": "sprint"})",
      "expect_none a play_zombie_sound 1.5",
  };
  s.insert(s.end(), sprint.begin(), sprint.end());

  // Case: the wall beside D1, then the closed D1 itself. Beside the wall
  // x = 20 she steps up to it, then 1.5 on through it: that step is refused,
  // and bo hears her where she stood.
  struct Barrier {
    const char* what;
    double z;
    const char* heard_at;
  };
  double from_x = 2.0, from_z = 19.0;
  for (const Barrier& barrier : {Barrier{"the wall beside D1", 15.0, "19, 15. "},
                                 Barrier{"the closed door D1", 10.0, "19, 10. "}}) {
    s.push_back("# " + std::string(barrier.what));
    walk(s, "a", from_x, from_z, 18.5, barrier.z);
    const std::vector<std::string> through{
        move("a", 19.5, barrier.z), "wait 0.5", move("a", 21.0, barrier.z), "wait 0.5",
        ask("b", "ana"),            ana_at(barrier.heard_at),
    };
    s.insert(s.end(), through.begin(), through.end());
    from_x = 19.5;
    from_z = barrier.z;
  }

  // Case: the box's weapon, claimed 15 units from the box, then where the
  // client lays it (10 units north of the box).
  walk(s, "a", 19.5, 10.0, 6.0, 25.0);
  s.push_back(send("a", Json{{"action", "maps.use_box"}}));
  // The offer names its weapon to the user alone.
  s.push_back("capture a BW weapon_from_box weapon");
  walk(s, "a", 6.0, 25.0, 14.0, 37.0);
  s.push_back(send("a", Json{{"action", "maps.take_object"}, {"position", {14.0, 0.0, 37.0}}, {"boxed", true},
                             {"weapon", "${BW}"}}));
  s.push_back("expect_none a give_ammo 1");
  walk(s, "a", 14.0, 37.0, 5.0, 35.0);
  s.push_back(send("a", Json{{"action", "maps.take_object"}, {"position", {5.0, 0.0, 35.0}}, {"boxed", true},
                             {"weapon", "${BW}"}}));
  s.push_back(R"(expect a give_ammo {"weapon": "${BW}"})");

  // Case: the corvane on Screen Two's wall, through D3.
  walk(s, "a", 5.0, 35.0, 19.0, 30.0);
  s.push_back(send("a", Json{{"action", "open_door"}, {"position", {20.0, 0.0, 30.0}}}));
  s.push_back("expect a door_opened");
  walk(s, "a", 19.0, 30.0, 21.0, 30.0);
  walk(s, "a", 21.0, 30.0, 57.0, 25.0);
  // Her points set again here (a kill on the way pays her).
  const std::int64_t left = kPoints - stated_corvane_price();
  const std::vector<std::string> wall_weapon{
      command("a", "points", Json::array({std::to_string(kPoints)})),
      "expect a player_score " + tessal::utils::wire::dump(Json{{"points", kPoints}}),
      "forget a",
      send("a", Json{{"action", "maps.weapon_from_wall"}, {"weapon", "corvane"}}),
      R"(expect a weapon_from_wall {"weapon": "corvane", "player": "ana"})",
      "expect a scores " + tessal::utils::wire::dump(Json{{"points", left}}),
  };
  s.insert(s.end(), wall_weapon.begin(), wall_weapon.end());

  // Case: a fast walk west, 24 steps of 1.5 units 0.22 s apart (6.8 units a
  // second): not all of it is taken.
  double x = 57.0;
  for (int i = 0; i < 24; ++i) {
    x -= 1.5;
    s.push_back(move("a", x, 25.0));
    s.push_back("wait 0.22");
  }
  const std::vector<std::string> fast{
      "wait 0.5",
      ask("b", "ana"),
      "expect_none b announce 2 " + tessal::utils::wire::dump(Json{{"announce", "ana is at 21, 25. "}}),

      // Case: a departure. Ana goes down again and bo leaves the match:
      // she is left alone and down, and hears the game over at once.
      send("a", Json{{"action", "maps.die"}}),
      "wait 0.5",
      "forget a",
      send("b", Json{{"action", "safezone.leave_game"}}),
      "timeout 2",
      "expect a gameover",
  };
  s.insert(s.end(), fast.begin(), fast.end());
  return s;
}

TEST(MatchTwoPlayersEndToEnd, WhatOnePlayerMayDoIsJudgedFromHisOwnRecordAndTheMatchsWalls) {
  TestServer server("two-players", DebugConfig{});
  const auto run = server.probe(script(), "two", kRunWait);
  EXPECT_EQ(run.status, std::optional<int>(0)) << run.out;
  EXPECT_EQ(server.stop(), std::optional<int>(0)) << server.err();
}

}  // namespace
}  // namespace match_two_players_e2e_test
}  // namespace game_server
