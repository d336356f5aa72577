// A real `server --offline` on loopback and one probe that fights a hard
// wave: the debug server hands it a rifle and a great deal of health, the
// probe fires at the nearest zombie it was told of, and the rounds follow
// the kills.
#include <gtest/gtest.h>

#include "support/test_server.hpp"

namespace game_server {
namespace match_fight_e2e_test {
namespace {

using tessal::utils::Json;
using namespace testing;

// Longest the whole fight may take.
constexpr double kFightWait = 270.0;  // under the test runner's 300 s
// The hard mode's first wave, and the cap on living zombies for one player.
constexpr int kHardWaveOne = 15;
constexpr int kSoloCap = 12;
// Where the probe stands: the middle of the foyer, within the rifle's range
// (18) of the foyer's west windows.
constexpr double kStandX = 8.0;
constexpr double kStandZ = 20.0;

TEST(MatchFightEndToEnd, AProbeFightsAHardWaveAndTheRoundsFollowTheKills) {
  TestServer server("fight", OfflineMode{"hard"});

  std::vector<std::string> s{
      "timeout 30",
      "session a",
      login("a", "ana"),
      "expect a logged",
      send("a", Json{{"action", "safezone.join_safe_zone"}}),
      send("a", Json{{"action", "maps.create_map"}}),
      R"(expect a player_connected {"map": 2, "name": "ana"})",
      // An offline server starts a match as it is created.
      R"(expect a start_game {"id": 2})",
      // The match's own player record comes with the start's delayed part
      // (the box at its first place): the debug commands act on that one.
      R"(expect a box_location {"position": [5.0, 0.0, 25.0]})",
      command("a", "weapon", Json::array({"ak47"})),
      R"(expect a weapon_from_wall {"weapon": "ak47", "player": "ana"})",
      command("a", "life", Json::array({"100000"})),
  };
  walk(s, "a", 1.0, 1.0, kStandX, kStandZ);
  const std::vector<std::string> fight{
      "timeout 60",
      R"(expect a start_round {"round": 1})",
      R"(expect a create_object {"object": "zombie"})",
      // Positions stream while zombies walk in: about every 0.5 s, a
      // snapshot with nobody moved now and then (the probe holds its fire
      // meanwhile, so that some are on the move).
      "watch_gaps a move_zombies",
      "wait 6",
      "max_gap a move_zombies 1.5",
      // The rifle within its range (18) less a margin for positions up to
      // half a second old; the pistol it starts with when the rifle is spent.
      "fight a ak47 16 m1911 7",
      "timeout 150",
  };
  s.insert(s.end(), fight.begin(), fight.end());
  for (int i = 0; i < kHardWaveOne; ++i) s.push_back("expect a zombie_killed");
  const std::vector<std::string> rounds{
      "mark a",
      // The round ends with the wave's last kill, not before.
      "expect_after a 0 finish_round",
      "zombies a " + std::to_string(kSoloCap),
      "max_size a move_zombies 1100",
      // The next round starts after the round pause; its zombies wait 10 s.
      "timeout 45",
      R"(expect a start_round {"round": 2})",
      "forget a",
      "expect_none a create_object 9.5",
      "timeout 30",
      R"(expect a create_object {"object": "zombie"})",
      "zombies a " + std::to_string(kSoloCap),
  };
  s.insert(s.end(), rounds.begin(), rounds.end());
  const auto run = server.probe(s, "fight", kFightWait);
  EXPECT_EQ(run.status, std::optional<int>(0)) << run.out;
  std::cout << probe_summary(run.out);
  EXPECT_EQ(server.stop(), std::optional<int>(0)) << server.err();
}

}  // namespace
}  // namespace match_fight_e2e_test
}  // namespace game_server
