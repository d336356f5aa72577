// What the server says to a player in his chat language: the match queries
// (kills, a teammate's whereabouts, who is where, the match's name, never
// its key), the admin commands' replies, and counts said as the language
// says them, through the catalogues the build compiles beside the program.
#include <gtest/gtest.h>

#include "game_server/contents/commands_support.hpp"
#include "game_server/messages.hpp"
#include "support/action_fixture.hpp"

namespace game_server {
namespace server_texts_test {
namespace {

using testing::ActionFixture;
using testing::Seat;

class ServerTexts : public ActionFixture {
 protected:
  Seat sign_in_speaking(const std::string& nickname, const std::string& language) {
    Seat s;
    s.client = &h.client();
    s.channel = h.login(*s.client, nickname, language);
    EXPECT_TRUE(s.channel);
    contents::safezone::join_safe_zone(*s.channel, Json::object());
    return s;
  }
  // The text of the next "announce" the seat receives after `before` of them.
  std::string next_announce(const Seat& s, std::size_t before) {
    h.drive_until([&] { return s.client->of("announce").size() > before; });
    const auto all = s.client->of("announce");
    return all.size() > before ? all[before].value("announce", "") : "(none)";
  }
  std::string asked(const Seat& s, const std::string& action, Json data = Json::object()) {
    const auto before = s.client->of("announce").size();
    act(s, action, std::move(data));
    return next_announce(s, before);
  }
  std::string commanded(const Seat& s, const std::string& word, Json values) {
    const auto before = s.client->of("announce").size();
    const Json m{{"action", "command"}, {"command", word}, {"values", std::move(values)}};
    if (word == "life") contents::commands::cmd_life(*s.channel, m);
    if (word == "points") contents::commands::cmd_points(*s.channel, m);
    if (word == "weapon") contents::commands::cmd_weapon(*s.channel, m);
    if (word == "uptime") contents::commands::cmd_uptime(*s.channel, m);
    return next_announce(s, before);
  }
};

TEST_F(ServerTexts, MatchQueriesAndAdminRepliesAreInThePlayersLanguage) {
  auto ana = sign_in_speaking("ana", "spanish");
  auto bo = sign_in_speaking("bo", "russian");
  auto cy = sign_in_speaking("cy", "english");
  auto map = running_match({&ana, &bo});

  EXPECT_EQ(asked(ana, "maps.get_killed_zombies"), "Has matado 0 zombis");
  EXPECT_EQ(asked(bo, "maps.get_killed_zombies"), "Вы убили 0 зомби");
  EXPECT_EQ(asked(cy, "maps.get_killed_zombies"), "You have killed 0 zombies");  // his lobby record
  {
    auto lock = map->lock();
    ana.record()->killed_zombies = 1;
    bo.record()->killed_zombies = 21;
  }
  EXPECT_EQ(asked(ana, "maps.get_killed_zombies"), "Has matado 1 zombi");
  EXPECT_EQ(asked(bo, "maps.get_killed_zombies"), "Вы убили 21 зомби");

  place(map, bo, {12.9, 0, 40.2});
  EXPECT_EQ(asked(ana, "maps.get_player_status", Json{{"name", "bo"}}), "bo está en 12, 40. ");
  {
    auto lock = map->lock();
    bo.record()->is_alive = false;
  }
  EXPECT_EQ(asked(ana, "maps.get_player_status", Json{{"name", "bo"}}), "bo está en 12, 40. Muerto");
  EXPECT_EQ(asked(bo, "maps.get_player_status", Json{{"name", "ana"}}).rfind("ana находится в точке ", 0), 0u);

  // Tab: who is where, the match by its name in every language.
  const auto before = ana.client->of("players").size();
  act(ana, "maps.players");
  ASSERT_TRUE(h.drive_until([&] { return ana.client->of("players").size() > before; }));
  EXPECT_EQ(ana.client->of("players").back()["players"],
            (Json::array({"ana (Velvet Reel)", "bo (Velvet Reel)", "cy (Zona segura)"})));
  act(bo, "maps.players");
  ASSERT_TRUE(h.drive_until([&] { return !bo.client->of("players").empty(); }));
  EXPECT_EQ(bo.client->of("players").back()["players"][2], "cy (Безопасная зона)");

  // The admin commands (every player is one on this debug server), each
  // reply in the language of the one told.
  EXPECT_EQ(commanded(ana, "life", Json::array({"100"})), "Tu salud se ha fijado en 100");
  EXPECT_EQ(commanded(ana, "life", Json::array({"abc", "bo"})), "Valor de salud no válido.");
  EXPECT_EQ(commanded(ana, "life", Json::array({"cy"})), "No se puede cambiar la salud en la zona segura.");
  const auto bo_before = bo.client->of("announce").size();
  EXPECT_EQ(commanded(ana, "life", Json::array({"80", "bo"})), "Salud de bo fijada en 80");
  EXPECT_EQ(next_announce(bo, bo_before), "Ваше здоровье теперь 80");
  EXPECT_EQ(commanded(bo, "points", Json::array({"1"})), "Вы получили 1 очко");
  EXPECT_EQ(commanded(bo, "points", Json::array({"3"})), "Вы получили 3 очка");
  EXPECT_EQ(commanded(bo, "points", Json::array({"25"})), "Вы получили 25 очков");
  EXPECT_EQ(commanded(ana, "points", Json::array({"1"})), "Has recibido 1 punto");
  EXPECT_EQ(commanded(ana, "weapon", Json::array({"bazooka"})).rfind("El arma 'bazooka' no existe. Opciones válidas: ", 0),
            0u);

  // How long the server has run, each unit counted as the language counts.
  clock.advance(3600 + 2 * 60 + 5);
  EXPECT_EQ(commanded(ana, "uptime", Json::array()), "El servidor lleva funcionando 1 hora, 2 minutos, 5 segundos");
  EXPECT_EQ(commanded(bo, "uptime", Json::array()), "Сервер работает уже 1 час, 2 минуты, 5 секунд");
  EXPECT_EQ(commanded(cy, "uptime", Json::array()),
            "The server has been running for 1.0 hour, 2.0 minutes, 5 seconds");
}

// Without a catalogue entry a counted text still says its count in English
// as English says it.
TEST(ServerCounts, EnglishFormsWithoutACatalogueEntry) {
  EXPECT_EQ(messages::nT("{0} apple", "{0} apples", 1, "english"), "{0} apple");
  EXPECT_EQ(messages::nT("{0} apple", "{0} apples", 0, "spanish"), "{0} apples");
  EXPECT_EQ(messages::nT("You have killed {0} zombie", "You have killed {0} zombies", 1, "english"),
            "You have killed {0} zombie");
  EXPECT_EQ(messages::nT("You have killed {0} zombie", "You have killed {0} zombies", 5, "klingon"),
            "You have killed {0} zombies");
}

}  // namespace
}  // namespace server_texts_test
}  // namespace game_server
