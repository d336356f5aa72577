// One name, one player: a companion bot's name is held like a session's
// while the bot lives, a bot is never named after anyone, and a bite, a
// revive or a box offer reaches one record of a name only.
#include <gtest/gtest.h>

#include "game_server/contents/commands_support.hpp"
#include "game_server/game_components/bot_channel.hpp"
#include "game_server/names.hpp"
#include "support/action_fixture.hpp"

namespace game_server {
namespace held_names_test {
namespace {

using testing::ActionFixture;
using testing::Client;
using testing::Seat;

constexpr const char* kInUse = "That player name is already in use on this server.";

class HeldNames : public ActionFixture {
 protected:
  void addmate(const Seat& s) {
    contents::commands::cmd_addmate(*s.channel,
                                    Json{{"action", "command"}, {"command", "addmate"}, {"values", {"50"}}});
  }
  static std::shared_ptr<Participant> bot_of(const MapPtr& map) {
    auto lock = map->lock();
    for (const auto& p : map->players)
      if (p->is_bot) return p;
    return nullptr;
  }
  // A login of `nickname` on a new client: the reason it was refused with,
  // or "" when it was logged in.
  std::string try_login(const std::string& nickname) {
    Client& c = h.client();
    c.send(Json{{"action", "account.login"},
                {"nickname", nickname},
                {"token", ""},
                {"version", "2026.9.25"},
                {"uuid", "offline-player"},
                {"serial_number", "offline-player"},
                {"channel", "english"}});
    h.drive_until([&] { return !c.of("logged").empty() || !c.of("auth_failed").empty(); });
    if (!c.of("logged").empty()) return "";
    const auto refused = c.of("auth_failed");
    return refused.empty() ? "no answer" : refused.front().value("reason", "(no reason)");
  }
};

TEST_F(HeldNames, ALiveBotsNameIsHeldUntilTheBotLeaves) {
  auto ana = sign_in("ana");
  auto bo = sign_in("bo");
  auto map = running_match({&ana, &bo});
  addmate(bo);  // a player who is not the host
  const auto bot = bot_of(map);
  ASSERT_TRUE(bot);
  const std::string name = *bot->nickname();
  std::string shouted = name;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& twin : {name, " " + name + " ", shouted}) EXPECT_EQ(try_login(twin), kInUse) << twin;

  // Gone with the bot: the name is free again.
  dynamic_cast<game_components::BotChannel&>(*bot).disconnect();
  ASSERT_FALSE(bot_of(map));
  EXPECT_EQ(try_login(name), "");
}

TEST_F(HeldNames, ABotIsNeverNamedAfterASession) {
  // Every bot name the match could give is a session's already.
  std::vector<Seat> seats;
  for (const char* name : {"Brodie (AI)", "Halvorsen (AI)", "kenji (ai)", "YEVGEN (AI)"}) seats.push_back(sign_in(name));
  auto ana = sign_in("ana");
  auto bo = sign_in("bo");
  auto map = running_match({&ana, &bo});
  addmate(ana);
  const auto bot = bot_of(map);
  ASSERT_TRUE(bot);
  const std::string name = *bot->nickname();
  EXPECT_EQ(name, bot->player->name_ + " (AI 2)");
  EXPECT_EQ(bot->player->name, name);
  for (const auto& s : seats) EXPECT_FALSE(names::same_name(*s.channel->nickname(), name)) << name;
}

// A bite names its victim; two records that went by one name (which the
// names rule now keeps from happening) must not both take it.
TEST_F(HeldNames, ABiteAndARevivalReachOneRecordOfAName) {
  auto ana = sign_in("ana");
  auto bo = sign_in("bo");
  auto map = running_match({&ana, &bo});
  const auto first = ana.record();
  const auto second = bo.record();
  {
    auto lock = map->lock();
    second->name = first->name;
  }
  const int before = first->health;
  h.server->zombie_attack("zombie_1", first->name, map->id);
  EXPECT_EQ(first->health + second->health, 2 * before - static_cast<int>(map->get_damage()));

  // The revival arms one record with the weapon it names.
  {
    auto lock = map->lock();
    first->weapons = {"knife"};
    second->weapons = {"knife"};
  }
  h.server->topic_bus().publish(
      "server.player_alive",
      tessal::utils::Kwargs{{"player", first->name}, {"_id", std::get<std::int64_t>(map->id)}});
  EXPECT_EQ(first->weapons.size() + second->weapons.size(), 3u);
}

}  // namespace
}  // namespace held_names_test
}  // namespace game_server
