// "/addmate" and "/mate" on a real server with a real Velvet Reel match:
// the accuracy words, the refusals in their order, the spawn candidates,
// what the match's clients are told, and the bot leaving with its match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "game_server/contents/commands_support.hpp"
#include "game_server/game_components/bot_channel.hpp"
#include "game_server/game_components/mate_ai.hpp"
#include "game_server/maps/vrl.hpp"
#include "support/action_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/match_fixture.hpp"

namespace game_server {
namespace {

using contents::commands::mate_accuracy;
using contents::commands::mate_spawn_point;
using testing::ActionFixture;
using testing::Seat;

const char* const kInsideMap = "You can only add a companion bot inside a map.";
const char* const kFull = "The game is already full (maximum 4 players).";
const char* const kOneBot = "You can only add one companion bot to the game.";

TEST(MateAccuracy, Words) {
  struct Case {
    const char* word;
    double low, high;
  } cases[] = {
      {"50", 0.5, 0.5},   {"0.42", 0.42, 0.42}, {"1", 0.7, 0.7},     {"100", 0.7, 0.7},    {"150", 0.7, 0.7},
      {"0.05", 0.1, 0.1}, {"-20", 0.1, 0.1},    {"abc", 0.3, 0.7},   {"nan", 0.1, 0.1},    {"inf", 0.7, 0.7},
      {" 29 ", 0.29, 0.29}, {"1e1", 0.1, 0.1},
  };
  tessal_core::SeededRng rng(3);
  for (const auto& c : cases) {
    for (int i = 0; i < 20; ++i) {
      const double a = mate_accuracy({c.word}, rng);
      EXPECT_GE(a, c.low) << c.word;
      EXPECT_LE(a, c.high) << c.word;
    }
  }
  for (int i = 0; i < 20; ++i) {
    const double a = mate_accuracy({}, rng);
    EXPECT_GE(a, 0.3);
    EXPECT_LE(a, 0.7);
  }
  // 0.29 x 100 lies just below 29 in double precision: announced as 28.
  EXPECT_EQ(static_cast<int>(std::trunc(mate_accuracy({"29"}, rng) * 100.0)), 28);
}

// The candidate is the issuer's whole-number spot 2 off on each axis (each
// sign its own draw: below 0.5 is +2); a refused candidate gives the issuer's
// own spot, and a refused spot the closest valid position to it.
TEST(MateSpawn, Candidates) {
  testing::MatchWorld world;
  auto map = std::make_shared<maps::VelvetReel>("normal", world.services(true));
  struct Case {
    tessal::maps::Position issuer;
    double draw_x, draw_z;
    tessal::maps::Position expected;
  } cases[] = {
      {{10.7, 0, 13.2}, 0.0, 0.0, {12, 0, 15}}, {{10.7, 0, 13.2}, 0.9, 0.0, {8, 0, 15}},
      {{10.7, 0, 13.2}, 0.0, 0.9, {12, 0, 11}}, {{10.7, 0, 13.2}, 0.9, 0.9, {8, 0, 11}},
      {{18.3, 0, 15.6}, 0.0, 0.0, {18, 0, 15}},    // (20, 17) is in the wall: the issuer's spot
  };
  for (const auto& c : cases) {
    tessal_core::ScriptedRng rng({c.draw_x, c.draw_z});
    auto lock = map->lock();
    const auto at = mate_spawn_point(*map, c.issuer, rng);
    EXPECT_TRUE(map->is_valid_position(at)) << c.issuer.x << "," << c.issuer.z;
    if (map->is_valid_position(c.expected)) {
      EXPECT_EQ(at, c.expected) << c.issuer.x << "," << c.issuer.z;
    }
  }
  // (10.7, -3.2) lies outside the building: the candidates (8|12, -5|-1) and
  // the spot (10, -3) are refused, and the bot stands on the closest valid
  // position instead of in the outer wall.
  tessal_core::ScriptedRng rng({0.0, 0.0});
  auto lock = map->lock();
  ASSERT_FALSE(map->is_valid_position({10, 0, -3}));
  const auto at = mate_spawn_point(*map, {10.7, 0, -3.2}, rng);
  EXPECT_TRUE(map->is_valid_position(at));
  EXPECT_EQ(at, *map->get_closest_valid_position({10, 0, -3}));
}

class MateCommand : public ActionFixture {
 protected:
  void addmate(const Seat& s, Json values = Json::array()) {
    contents::commands::cmd_addmate(*s.channel, Json{{"action", "command"}, {"command", "addmate"}, {"values", values}});
  }
  // Every announcement the seat has received, once at least `least` arrived.
  std::vector<std::string> announcements(const Seat& s, std::size_t least = 1) {
    h.drive_until([&] { return s.client->of("announce").size() >= least; });
    return received(s);
  }
  // The announcements received so far, without waiting.
  static std::vector<std::string> received(const Seat& s) {
    std::vector<std::string> out;
    for (const auto& m : s.client->of("announce")) out.push_back(m.value("announce", ""));
    return out;
  }
  // Whether `text` was announced to the seat, waiting for it to arrive (other
  // announcements, such as a bot's arrival, may come first or later).
  bool heard(const Seat& s, const std::string& text) {
    return h.drive_until([&] { return has(received(s), text); });
  }
  static bool has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  static std::size_t bots(const MapPtr& map) {
    auto lock = map->lock();
    std::size_t n = 0;
    for (const auto& p : map->players) n += p->is_bot ? 1 : 0;
    return n;
  }
};

TEST_F(MateCommand, RefusalsInTheirOrder) {
  auto ana = sign_in("ana");
  // In the lobby.
  addmate(ana);
  // Before the lobby: no map and no record.
  Seat late;
  late.client = &h.client();
  late.channel = h.login(*late.client, "late");
  addmate(late);
  EXPECT_TRUE(has(announcements(late), kInsideMap));
  EXPECT_TRUE(has(announcements(ana), kInsideMap));
  EXPECT_FALSE(late.channel->player);

  auto bo = sign_in("bo");
  auto cy = sign_in("cy");
  auto map = running_match({&ana, &bo, &cy});
  addmate(ana, Json::array({"50"}));
  EXPECT_EQ(bots(map), 1u);
  addmate(bo);  // four entries now: the size test comes first
  EXPECT_TRUE(heard(bo, kFull));
  EXPECT_FALSE(has(received(bo), kOneBot));
  {
    // Two humans and a bot: the one-bot test.
    contents::safezone::leave_game(*cy.channel, Json::object());
  }
  addmate(bo);
  EXPECT_TRUE(heard(bo, kOneBot));
  EXPECT_EQ(bots(map), 1u);
}

TEST_F(MateCommand, TheBotJoinsTheMatchAndIsAnnounced) {
  testing::LogCapture log(spdlog::level::info);
  auto ana = sign_in("ana");
  auto bo = sign_in("bo");
  auto map = running_match({&ana, &bo});
  contents::commands::cmd_mate(*ana.channel, Json{{"action", "command"}, {"command", "mate"}, {"values", {"29"}}});
  contents::commands::cmd_mate(*ana.channel, Json{{"action", "command"}, {"command", "mate"}, {"values", {"50"}}});
  settle(bo);
  std::shared_ptr<Participant> bot;
  {
    auto lock = map->lock();
    ASSERT_EQ(map->players.size(), 3u);
    bot = map->players.back();
  }
  ASSERT_TRUE(bot->is_bot);
  ASSERT_TRUE(dynamic_cast<game_components::BotChannel*>(bot.get()));
  const auto record = bot->player;
  ASSERT_TRUE(record);
  const std::string character = record->name_;
  EXPECT_EQ(record->name, character + " (AI)");
  EXPECT_EQ(bot->nickname(), character + " (AI)");
  EXPECT_EQ(record->points, 500);
  EXPECT_EQ(record->weapons, (std::vector<std::string>{"knife", "m1911"}));
  EXPECT_TRUE(record->is_bot);
  EXPECT_TRUE(dynamic_cast<game_components::MateAI*>(record->ai.get()));
  EXPECT_DOUBLE_EQ(dynamic_cast<game_components::MateAI&>(*record->ai).accuracy, 0.29);
  EXPECT_TRUE(map->is_valid_position(record->position));
  EXPECT_EQ(record->map, map.get());
  // The character is no longer free; the bot is no session of the server.
  EXPECT_EQ(std::count(map->player_names.begin(), map->player_names.end(), character), 0);
  EXPECT_FALSE(h.server->get_player(character + " (AI)"));

  // Both humans were told, reliably (channel 0), in the key order the clients read it in.
  for (const Seat* s : {&ana, &bo}) {
    // Each seat's datagrams arrive on their own: wait for this seat's.
    Json created;
    std::size_t index = 0;
    h.drive_until([&] {
      for (std::size_t i = 0; i < s->client->received.size(); ++i) {
        const auto& m = s->client->received[i];
        if (m.value("action", "") == "create_object" && m.value("name", "") == character + " (AI)") {
          created = m;
          index = i;
          return true;
        }
      }
      return false;
    });
    ASSERT_TRUE(created.is_object());
    EXPECT_EQ(s->client->channels[index], 0);
    std::vector<std::string> keys;
    for (const auto& [k, v] : created.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"action", "object", "type", "position", "name", "channel", "gender",
                                              "character"}));
    EXPECT_EQ(created["position"], Json::array({record->position.x, 0.0, record->position.z}));
    EXPECT_EQ(created["character"], character);
  }
  EXPECT_TRUE(has(announcements(bo), character + " (AI Mate) has joined the battle with 28% accuracy!"));
  // The alias ran the same command: the second bot was refused.
  EXPECT_TRUE(has(announcements(ana, 2), kOneBot));
  EXPECT_TRUE(log->contains("contents.commands - INFO - AI Companion " + character + " (AI) created on map " +
                            map_id_text(map->id) + " with accuracy 0.29"));
}

// The last human leaving ends the match with its bot: no bot in the lobby,
// the match gone, nothing left pending on the bot.
TEST_F(MateCommand, TheBotNeverKeepsAMatchAliveNorReachesTheLobby) {
  auto ana = sign_in("ana");
  auto bo = sign_in("bo");
  auto map = running_match({&ana, &bo});
  addmate(ana);
  std::shared_ptr<game_components::Player> record;
  {
    auto lock = map->lock();
    record = map->players.back()->player;
    // The bot went down and was revived: its revive window is pending.
    record->die();
    record->revive(true);
    ASSERT_TRUE(record->is_reviving);
  }
  contents::safezone::leave_game(*ana.channel, Json::object());
  EXPECT_FALSE(map->ended);
  contents::safezone::leave_game(*bo.channel, Json::object());
  EXPECT_TRUE(map->ended);
  EXPECT_FALSE(h.server->find_map(map->id));
  EXPECT_FALSE(record->is_reviving) << "the bot's revive window was cancelled with its match";
  auto lobby = h.server->lobby();
  auto lock = lobby->lock();
  for (const auto& p : lobby->players) EXPECT_FALSE(p->is_bot);
}

// A bot's own way out takes it out of the match it was made in, and only
// it: the humans play on and may add a bot again.
TEST_F(MateCommand, ADisconnectedBotLeavesItsMatch) {
  auto ana = sign_in("ana");
  auto bo = sign_in("bo");
  auto map = running_match({&ana, &bo});
  addmate(ana);
  std::shared_ptr<game_components::BotChannel> bot;
  {
    auto lock = map->lock();
    bot = std::dynamic_pointer_cast<game_components::BotChannel>(map->players.back());
  }
  ASSERT_TRUE(bot);
  const auto record = bot->player;
  bot->disconnect();
  EXPECT_EQ(bots(map), 0u);
  EXPECT_FALSE(map->has_player(*bot));
  EXPECT_EQ(record->map, nullptr) << "the bot's record left the match's entities";
  EXPECT_FALSE(map->ended);
  addmate(ana);
  EXPECT_EQ(bots(map), 1u);
}

// A host leaving a waiting match dissolves it; its bot goes with it.
TEST_F(MateCommand, ADissolvedWaitingMatchTakesItsBotAlong) {
  auto ana = sign_in("ana");
  auto bo = sign_in("bo");
  contents::maps::create_map(*ana.channel, Json::object());
  const auto id = ana.channel->map_id();
  auto map = h.server->find_map(*id);
  contents::safezone::connect_to_map(*bo.channel, Json{{"id", Json(std::get<std::int64_t>(*id))}});
  addmate(ana, Json::array({"50"}));
  ASSERT_EQ(bots(map), 1u);
  contents::safezone::leave_game(*ana.channel, Json::object());
  EXPECT_FALSE(h.server->find_map(*id));
  auto lobby = h.server->lobby();
  auto lock = lobby->lock();
  for (const auto& p : lobby->players) EXPECT_FALSE(p->is_bot);
  EXPECT_EQ(bo.channel->map_id(), MapId{kLobbyId});
}

}  // namespace
}  // namespace game_server
