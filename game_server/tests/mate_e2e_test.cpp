// A companion bot in a private match on the real `server --offline`, played
// by two real `probe` sessions: the refusals, the bot's arrival and
// announcement, its paced steps after the leader, its shots and kills, its
// line in the round's statistics, the revive of the downed leader, and the
// end of the match taking the bot along when both humans leave.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <iostream>
#include <sstream>

#include "support/probe_script.hpp"
#include "support/process.hpp"
#include "tessal/utils/pycompat.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server {
namespace mate_e2e_test {
namespace {

using tessal::utils::Json;
using testing::command;
using testing::login;
using testing::Process;
using testing::send;
using testing::ServerDir;
using testing::walk;

constexpr double kProcessWait = 30.0;
constexpr double kMatchWait = 300.0;
// The server tells the bot's steps at most every 0.26 s of its clock. The
// probe sees them as they arrive, and one held up on the way (a busy
// machine, a stalled loop) arrives closer to the next, or a few in one poll
// (seen with nine end-to-end runs at once on a loaded machine: two notices
// 0.05 ms apart, another 0.11 s). So the probe judges the median gap of all
// the bot's notices, which such delays barely move: at least 0.26 s.
constexpr double kStepSpacing = 0.26;

// The messages of `action` that session `who` printed, in order.
std::vector<Json> printed(const std::string& out, const std::string& who, const std::string& action,
                          int channel = -1) {
  std::vector<Json> found;
  std::istringstream in(out);
  std::string line;
  const std::string prefix = who + " ch";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    const auto space = line.find(' ', prefix.size());
    if (space == std::string::npos) continue;
    if (channel >= 0 && line.substr(prefix.size(), space - prefix.size()) != std::to_string(channel)) continue;
    Json m;
    try {
      m = tessal::utils::wire::parse(line.substr(space + 1));
    } catch (const std::exception&) {
      continue;
    }
    if (m.is_object() && m.value("action", "") == action) found.push_back(m);
  }
  return found;
}

TEST(MateEndToEnd, ABotJoinsFollowsFightsRevivesAndLeavesWithItsMatch) {
  ServerDir dir("mate");
  const auto port = testing::free_udp_port();
  // Easy zombies: round 1's six are few enough for the probes to clear
  // the round after the bot's first kill, so that its statistics arrive.
  Process server(dir.exe(), {"--offline", "--port", std::to_string(port), "--zombie-mode", "easy"}, dir.path(),
                 "server");

  const std::string bot_step = R"(move_object {"name": "${BOT}", "function": "step"})";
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
      R"(expect a create_object {"object": "player", "name": "bo"})",
      R"(expect b create_object {"object": "player", "name": "ana"})",
      // Refused in the lobby.
      command("a", "addmate", Json::array({"50"})),
      R"(expect a announce {"announce": "You can only add a companion bot inside a map."})",
      command("a", "new_game", Json::array({"reel"})),
      "expect a player_connected",
      send("b", Json{{"action", "safezone.connect_to_private_map"}, {"password", "reel"}}),
      "expect b map_connected",
      // Ana hears bo join before the bot is asked for: what she heard in the
      // lobby is then all in, and the next player made for her is the bot.
      R"(expect a player_connected {"name": "bo"})",
      "forget a",
      command("a", "addmate", Json::array({"100"})),
      R"(capture a BOT create_object name {"object": "player", "channel": "english"})",
      R"(capture a CHARACTER create_object character {"name": "${BOT}"})",
      R"(expect b create_object {"name": "${BOT}"})",
      R"(expect a announce {"announce": "${CHARACTER} (AI Mate) has joined the battle with 70% accuracy!"})",
      R"(expect b announce {"announce": "${CHARACTER} (AI Mate) has joined the battle with 70% accuracy!"})",
      // A second bot is refused.
      command("b", "mate"),
      R"(expect b announce {"announce": "You can only add one companion bot to the game."})",
      send("a", Json{{"action", "safezone.start_game"}}),
      R"(expect a start_round {"round": 1})",
      R"(expect b start_round {"round": 1})",
      command("a", "life", Json::array({"1000"})),
      command("b", "life", Json::array({"1000"})),
  };
  walk(s, "a", 1.0, 1.0, 14.0, 14.0);
  walk(s, "b", 1.0, 1.0, 12.0, 16.0);
  const std::vector<std::string> rest{
      // The bot's steps (their pacing is checked at the end, over all).
      "expect a " + bot_step,
      "expect a " + bot_step,
      // The leader goes down; the bot walks over and revives her. This comes
      // before the fight: the bot has its own 60 health and no /life can
      // reach it, so it is asked while round 1's zombies are still on their
      // way.
      send("a", Json{{"action", "maps.die"}}),
      "timeout 60",
      R"(expect a revive {"player": "ana"})",
      R"(expect b revive {"player": "ana"})",
      // A revive brings her back with ordinary health.
      command("a", "life", Json::array({"1000"})),
      "timeout 120",
      R"(expect a shoot {"player": "${BOT}"})",
      R"(expect a zombie_killed {"player": "${BOT}"})",
      // Then the humans help clear round 1: its statistics name the bot.
      command("a", "weapon", Json::array({"ak47"})),
      R"(expect a weapon_from_wall {"weapon": "ak47", "player": "ana"})",
      command("b", "weapon", Json::array({"ak47"})),
      R"(expect b weapon_from_wall {"weapon": "ak47", "player": "bo"})",
      // The rifle within its range (18) less a margin for positions up to
      // half a second old; the pistol when the rifle is spent.
      "fight a ak47 16 m1911 7",
      "fight b ak47 16 m1911 7",
      "timeout 150",
      "expect a finish_round",
      "cease a",
      "cease b",
      "pace a move_object " + std::to_string(kStepSpacing) + R"( {"name": "${BOT}", "function": "step"})",
      send("a", Json{{"action", "safezone.leave_game"}}),
      send("b", Json{{"action", "safezone.leave_game"}}),
      "wait 2",
  };
  s.insert(s.end(), rest.begin(), rest.end());
  const auto [status, out] = testing::run_probe(dir, port, s, "mate", kMatchWait);
  EXPECT_EQ(status, std::optional<int>(0)) << out;
  // The probe's measure of the bot's step pacing, for the test's output.
  const auto paced = out.find("move_object: ");
  if (paced != std::string::npos) {
    const auto start = out.rfind('\n', paced) + 1;
    std::cout << out.substr(start, out.find('\n', paced) - start) << "\n";
  }
  server.signal(SIGINT);
  server.wait(kProcessWait);
  const std::string log = server.err() + server.out();

  // Who the bot is, from its arrival.
  std::string bot;
  for (const auto& m : printed(out, "a", "create_object"))
    if (m.value("channel", "") == "english" && m.value("name", "").find(" (AI)") != std::string::npos)
      bot = m.value("name", "");
  ASSERT_FALSE(bot.empty()) << out;

  // Its steps go after the leader: it comes within its follow range of
  // where ana stopped.
  double nearest = 1e9;
  for (const auto& m : printed(out, "a", "move_object"))
    if (m.value("name", "") == bot) {
      const auto& p = m["position"];
      nearest = std::min(nearest, std::hypot(p[0].get<double>() - 14.0, p[2].get<double>() - 14.0));
    }
  EXPECT_LT(nearest, 7.5);

  // Its shots carry where it stood, on channel 1.
  const auto shots = printed(out, "a", "shoot", 1);
  ASSERT_FALSE(shots.empty());
  for (const auto& shot : shots) {
    if (shot.value("player", "") != bot) continue;
    EXPECT_TRUE(shot["x"].is_number() && shot["y"].is_number() && shot["z"].is_number()) << shot.dump();
  }
  // Its kills are in round 1's statistics, a line of its own beside the
  // humans': at least the one "zombie_killed" named it for.
  const auto rounds = printed(out, "a", "finish_round");
  ASSERT_FALSE(rounds.empty()) << out;
  const std::string stats = rounds.front().value("stats", "");
  for (const std::string& who : {std::string("ana"), std::string("bo")})
    EXPECT_NE(stats.find("\n" + who + ": "), std::string::npos) << stats;
  const auto line = stats.find("\n" + bot + ": ");
  ASSERT_NE(line, std::string::npos) << stats;
  const auto from = line + 1 + bot.size() + 2;  // after "\n<bot>: "
  const auto count = tessal::utils::parse_int(stats.substr(from, stats.find('\n', from) - from));
  ASSERT_TRUE(count.has_value()) << stats;
  EXPECT_GE(*count, 1) << stats;

  // The match ended when both left, and nothing of the bot ran after.
  const auto ended = log.find("ended and removed");
  ASSERT_NE(ended, std::string::npos) << log;
  EXPECT_EQ(log.find("game_components.mate_ai", ended), std::string::npos) << log.substr(ended);
  EXPECT_EQ(log.find("Bot " + bot, ended), std::string::npos) << log.substr(ended);
}

}  // namespace
}  // namespace mate_e2e_test
}  // namespace game_server
