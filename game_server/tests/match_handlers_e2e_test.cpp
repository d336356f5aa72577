// The match handlers end to end: a real `server` (test config.json: loopback,
// web API off, debug on, easy zombies, so public matches wait for their host)
// and four probe sessions. The lobby's rules (create or join only from the
// lobby, only the host starts, a starting match takes nobody, a host leaving
// a waiting match dissolves it); then, in the running match, cheats refused
// with the state unchanged (as "maps.get_points", "maps.get_player_status"
// and "weapon_state" tell) and the honest paths: steps, a sword strike
// counted once, a kill on round-1 zombies aimed where the server says they
// are, a door, the power, a perk, a wall weapon, the box's spin and take.
//
// The round's zombies run on the server's own clock, so the script never
// counts on where they will be when. ana strikes the first zombie that comes
// to the start, before anyone shoots: once bo's shots have killed some and
// left the rest badly hurt (a badly hurt zombie keeps away), none may ever
// come to her. bo stops shooting once his kill is paid: a kill of his may set
// ana's character talking, and a character says at most one line in 15 s, so
// one just before the perk machine would swallow her "nomoney" there. (The
// round's opening line comes before its first zombie, which ana waits for,
// and the walk from there to the machine is longer than 15 s.)
#include <gtest/gtest.h>

#include "support/test_server.hpp"

namespace game_server {
namespace match_handlers_e2e_test {
namespace {

using tessal::utils::Json;
using namespace testing;

constexpr double kRunWait = 270.0;  // under the test runner's 300 s

std::string act(const std::string& who, const std::string& action, Json fields = Json::object()) {
  fields["action"] = action;
  return send(who, fields);
}

std::string points_are(const std::string& who, int points) {
  return "expect " + who + R"( announce {"announce": ")" + std::to_string(points) + R"("})";
}

TEST(MatchHandlersEndToEnd, CheatsAreRefusedAndHonestPlayWorks) {
  TestServer server("handlers", DebugConfig{Json{{"zombie_mode", "easy"}}});

  std::vector<std::string> s = in_the_lobby({{"a", "ana"}, {"b", "bo"}, {"c", "cy"}, {"d", "di"}}, 30);
  const std::vector<std::string> lobby{
      // Created and joined from the lobby only.
      act("a", "maps.create_map"),
      R"(expect a player_connected {"map": 2, "name": "ana"})",
      act("a", "maps.create_map"),
      "expect_none a player_connected 1",
      act("b", "safezone.connect_to_map", Json{{"id", 2}}),
      "expect b map_connected",
      "wait 0.3",
      "forget b",
      act("b", "maps.create_map"),
      act("b", "safezone.connect_to_map", Json{{"id", 2}}),
      "expect b game_unavailable",
      "expect_none b player_connected 0.5",
      // Only the host starts.
      act("b", "safezone.start_game"),
      "expect_none a start_game 1",
      // A second waiting match: a member leaves alone; the host's leaving
      // dissolves it and sends the others back to the lobby.
      act("c", "maps.create_map"),
      R"(expect c player_connected {"map": 3, "name": "cy"})",
      act("d", "safezone.connect_to_map", Json{{"id", 3}}),
      "expect d map_connected",
      act("d", "safezone.leave_game"),
      R"(expect c player_left {"name": "di"})",
      act("d", "safezone.connect_to_map", Json{{"id", 3}}),
      "expect d map_connected",
      act("c", "safezone.leave_game"),
      R"(expect d player_left {"name": "cy"})",
      "expect d change_host",
      act("d", "safezone.connect_to_map", Json{{"id", 3}}),
      "expect d game_unavailable",
      // A starting match takes nobody.
      act("a", "safezone.start_game"),
      "expect a map_manifest_transfer_start",
      act("c", "safezone.connect_to_map", Json{{"id", 2}}),
      "expect c game_unavailable",
      R"(expect a start_game {"id": 2})",
      R"(expect b start_game {"id": 2})",
      // The match's player records come with the start's delayed part.
      R"(expect a box_location {"position": [5.0, 0.0, 25.0]})",
      R"(expect b box_location {"position": [5.0, 0.0, 25.0]})",
      command("a", "life", Json::array({"100000"})),
      command("b", "life", Json::array({"100000"})),
      // Firing within the pistol's interval: the second shot is answered
      // with the unchanged state, and the match hears one shot.
      act("b", "maps.fire_weapon", Json{{"weapon", "m1911"}}),
      act("b", "maps.fire_weapon", Json{{"weapon", "m1911"}}),
      R"(expect b weapon_state {"weapon": "m1911", "magazine": 7, "reserve": 80})",
      R"(expect b weapon_state {"weapon": "m1911", "magazine": 7, "reserve": 80})",
      R"(expect a shoot {"player": "bo", "weapon": "m1911"})",
      "expect_none a shoot 1",
      // Steps: honest, a height claim flattened, one too far refused.
      step_to("a", 2.0, 1.0),
      R"(expect b move_object {"name": "ana", "position": [2.0, 0.0, 1.0]})",
      "wait 0.25",
      act("a", "maps.move_object", Json{{"position", Json::array({3.0, 5.0, 1.0})}}),
      R"(expect b move_object {"name": "ana", "position": [3.0, 0.0, 1.0]})",
      "wait 0.25",
      step_to("a", 10.0, 1.0),
      act("a", "maps.get_player_status", Json{{"name", "ana"}}),
      R"(expect a announce {"announce": "ana is at 3, 1. "})",
      // A sword strike naming one zombie three times counts once. The step
      // of nothing puts the probe's aim back where the server has ana (the
      // refused step left it at (10, 1)).
      step_to("a", 3.0, 1.0),
      command("a", "weapon", Json::array({"sword"})),
      R"(expect a weapon_from_wall {"weapon": "sword"})",
      "forget a",
      "timeout 90",
      "strike a sword 3 4",
      "timeout 20",
      "expect a scores",
      "expect_none a scores 1.5",
      "timeout 30",
      // From afar: a wall weapon, the box, a box weapon never offered, a
      // perk (the power is still off).
      command("a", "points", Json::array({"5000"})),
      R"(expect a player_score {"points": 5000})",
      act("a", "maps.weapon_from_wall", Json{{"weapon", "m14"}}),
      act("a", "maps.use_box"),
      act("a", "maps.take_object",
          Json{{"position", Json::array({3.0, 0.0, 1.0})}, {"boxed", true}, {"weapon", "m16"}}),
      act("a", "maps.perk", Json{{"type", "q"}, {"position", Json::array({15.0, 0.0, 3.0})}}),
      "expect a power_required",
      act("a", "maps.get_points"),
      points_are("a", 5000),
      "expect_none a weapon_from_wall 0.2",
      "expect_none a weapon_from_box 0.2",
      "expect_none a give_ammo 0.2",
      // bo earns points on round-1 zombies from where the server puts them.
      // (a first step may be at most 1.25 units)
      step_to("b", 2.0, 1.0),
      "fight b m1911 8",
  };
  s.insert(s.end(), lobby.begin(), lobby.end());
  walk(s, "b", 2.0, 1.0, 5.0, 8.0);
  const std::vector<std::string> paid{
      // bo's kill, paid (the scores that count it: the match's start sent
      // him some too); then he holds his fire (see the top).
      "timeout 90",
      R"(expect b zombie_killed {"player": "bo"})",
      R"(expect b scores {"zombies": 1})",
      "cease b",
      "timeout 30",
  };
  s.insert(s.end(), paid.begin(), paid.end());
  // Through the first door to the power switch.
  walk(s, "a", 3.0, 1.0, 18.0, 10.0);
  s.push_back(act("a", "open_door", Json{{"position", Json::array({20.0, 0.0, 10.0})}}));
  s.push_back(R"(expect a door_opened {"position": [20.0, 0.0, 10.0]})");
  s.push_back(R"(expect b door_opened {"position": [20.0, 0.0, 10.0]})");
  walk(s, "a", 18.0, 10.0, 23.0, 10.0);
  walk(s, "a", 23.0, 10.0, 53.0, 14.0);
  const std::vector<std::string> power{
      act("a", "maps.activate", Json{{"position", Json::array({55.0, 0.0, 15.0})}}),
      "expect a power_on",
      "expect b power_on",
      // A perk bought far from its machine.
      act("a", "maps.perk", Json{{"type", "q"}, {"position", Json::array({15.0, 0.0, 3.0})}}),
      act("a", "maps.get_points"),
      points_are("a", 4250),
      "expect_none a perk 0.2",
  };
  s.insert(s.end(), power.begin(), power.end());
  walk(s, "a", 53.0, 14.0, 23.0, 10.0);
  walk(s, "a", 23.0, 10.0, 18.0, 10.0);
  walk(s, "a", 18.0, 10.0, 15.0, 5.0);
  const std::vector<std::string> perk{
      // At the machine: short, then paid.
      command("a", "points", Json::array({"1499"})),
      R"(expect a player_score {"points": 1499})",
      act("a", "maps.perk", Json{{"type", "q"}, {"position", Json::array({15.0, 0.0, 3.0})}}),
      R"(expect a play_player_sound {"sound": "nomoney", "player": "ana"})",
      act("a", "maps.get_points"),
      points_are("a", 1499),
      "expect_none a perk 0.2",
      command("a", "points", Json::array({"5000"})),
      R"(expect a player_score {"points": 5000})",
      act("a", "maps.perk", Json{{"type", "q"}, {"position", Json::array({15.0, 0.0, 3.0})}}),
      R"(expect a perk {"type": "q", "player": "ana"})",
      act("a", "maps.get_points"),
      points_are("a", 2000),  // the economy's price of the perk, 3000
  };
  s.insert(s.end(), perk.begin(), perk.end());
  walk(s, "a", 15.0, 5.0, 3.0, 20.0);
  const std::vector<std::string> wall{
      act("a", "maps.weapon_from_wall", Json{{"weapon", "m14"}}),
      R"(expect a weapon_from_wall {"weapon": "m14", "player": "ana", "reserve": 80})",
      act("a", "maps.get_points"),
      points_are("a", 1500),
  };
  s.insert(s.end(), wall.begin(), wall.end());
  walk(s, "a", 3.0, 20.0, 5.0, 27.0);
  const std::vector<std::string> box{
      // The box stands at its first place, (5, 25).
      act("a", "maps.use_box"),
      "take_box a [5.0, 0.0, 27.0]",
      "expect a give_ammo",
      act("a", "maps.get_points"),
      points_are("a", 550),
      // A member of a running match leaves alone; the match goes on.
      "timeout 20",
      act("b", "safezone.leave_game"),
      act("b", "safezone.join_safe_zone"),
      act("a", "maps.get_player_status", Json{{"name", "ana"}}),
      R"(expect a announce {"announce": "ana is at 5, 27. "})",
  };
  s.insert(s.end(), box.begin(), box.end());

  const auto run = server.probe(s, "handlers", kRunWait);
  EXPECT_EQ(run.status, std::optional<int>(0)) << run.out;
  EXPECT_EQ(server.stop(), std::optional<int>(0)) << server.err();
}

}  // namespace
}  // namespace match_handlers_e2e_test
}  // namespace game_server
