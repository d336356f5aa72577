/*
 * Runs a server inside the test through Harness and checks it from two sides: direct calls on
 * h.server, and messages sent by test clients whose replies are read back. Replies and state
 * changes appear only while the harness is driven, so tests wait with drive_until before they read
 * them. Replies pile up per client, so a test either notes the count before sending or checks an
 * exact total. Where log lines matter, LogCapture is created before the Harness so that it is in
 * place when the server starts.
 */
#include "game_server/server.hpp"

#include <gtest/gtest.h>

#include "game_server/contents/catalogue.hpp"
#include "game_server/game_components/player.hpp"
#include "game_server/game_components/weapons.hpp"
#include "support/harness.hpp"
#include "support/log_capture.hpp"

namespace game_server {
namespace {

using tessal::utils::Json;
using testing::Client;
using testing::Harness;

TEST(ServerObject, FreshServerHasTheLobbyOnly) {
  testing::LogCapture logs;
  Harness h;
  const auto maps = h.server->maps();
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0]->id, MapId{kLobbyId});
  EXPECT_EQ(maps[0]->type, "safe");
  EXPECT_TRUE(maps[0]->running);
  // Compares the returned map itself, so the lookup by id must give the same object that maps()
  // lists.
  EXPECT_EQ(h.server->get_map(MapId{1}), maps[0]);
  // The name depends on the id alone: 7 and private_ana_1 have a name though neither map exists
  // here, while the lobby has none.
  EXPECT_EQ(h.server->get_map_name(MapId{1}), std::nullopt);
  EXPECT_EQ(h.server->get_map_name(MapId{7}), "location_vrl");
  EXPECT_EQ(h.server->get_map_name(MapId{std::string("private_ana_1")}), "location_vrl");
  // An unknown id is not an exception here: the caller gets nullptr, and the error line lists the
  // ids that do exist.
  EXPECT_EQ(h.server->get_map(MapId{99}), nullptr);
  EXPECT_TRUE(
      logs->contains("duskward-server - ERROR - Map ID 99 not found in the following list of maps: [1]"));
  EXPECT_EQ(h.server->get_langs_message(), "English");
  EXPECT_EQ(game_components::weapons_time().at("ak47"), 0.1);
  // Id 1 is the lobby's, so public ids start at 2. Each call uses one up even though no map is
  // created in between.
  EXPECT_EQ(h.server->next_public_id(), MapId{2});
  EXPECT_EQ(h.server->next_public_id(), MapId{3});
}

TEST(ServerObject, DetermineNameHandsEachCharacterOnce) {
  Harness h;
  std::set<std::string> names;
  // The set drops duplicates, so four calls must give four different names to fill it. The order
  // in which they are handed out is left open.
  for (int i = 0; i < 4; ++i) names.insert(h.server->determine_name(MapId{1}));
  EXPECT_EQ(names, (std::set<std::string>{"Halvorsen", "Brodie", "Yevgen", "Kenji"}));
  // With all four names taken, further calls repeat "Brodie" instead of failing.
  EXPECT_EQ(h.server->determine_name(MapId{1}), "Brodie");
  EXPECT_EQ(h.server->determine_name(MapId{1}), "Brodie");
  // Unlike get_map, which returns nullptr, a name for an unknown map is refused with an exception.
  EXPECT_THROW(h.server->determine_name(MapId{42}), std::invalid_argument);
}

TEST(ServerObject, SecondsToString) {
  // Days, hours and minutes print with one decimal and are left out when zero; the seconds are
  // printed in every row and take the given precision. 90061 is 86400 + 3600 + 60 + 1, so each
  // unit shows once. Rounding does not carry: 59.6 at precision 0 stays "60 seconds" and does not
  // become a minute.
  const std::vector<std::tuple<double, int, std::string>> cases{
      {90061.0, 0, "1.0 day, 1.0 hour, 1.0 minute, 1 second"},
      {172800.0, 0, "2.0 days, 0 second"},
      {3725.4, 0, "1.0 hour, 2.0 minutes, 5 seconds"},
      {0.0, 0, "0 second"},
      {2.0, 0, "2 second"},
      {2.4, 0, "2 seconds"},
      {59.6, 0, "60 seconds"},
      {61.25, 2, "1.0 minute, 1.25 second"},
      {7322.5, 1, "2.0 hours, 2.0 minutes, 2.5 seconds"},
  };
  for (const auto& [seconds, precision, text] : cases) {
    EXPECT_EQ(Server::seconds_to_string(seconds, precision), text) << seconds;
  }
}

// ---- Dispatch -------------------------------------------------------------------

TEST(Dispatch, CatalogueHoldsExactlyTheClientActions) {
  const auto& names = contents::client_actions();
  EXPECT_EQ(names.size(), 47u);
  // The set has the same size as the list only if no name occurs twice, which the plain count
  // would not reveal.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 47u);
  for (const auto name : names) {
    // Names without a dot are not looked up here; each dotted one must resolve to a handler.
    if (name.find('.') == std::string_view::npos) continue;
    EXPECT_NE(contents::find_action(name), nullptr) << name;
  }
  // These names look like ordinary module.function actions but must not resolve, so a client
  // cannot reach them by sending the name.
  for (const char* refused : {"account.create_player", "account.wrong_password", "account.is_banned",
                              "account.reset", "safezone.exit_safezone", "commands.cmd_ban", "maps.reset",
                              "weapons.get_random_weapon", "com.reset", "maps.open_door"}) {
    EXPECT_EQ(contents::find_action(refused), nullptr) << refused;
  }
}

TEST(Dispatch, LoginVersionAndAdminInOfflineMode) {
  Harness h;
  auto& c = h.client();
  c.send(Json{{"action", "account.login"}, {"nickname", "ana"}, {"version", "1.0"}, {"channel", "english"}});
  // A refused version leaves the session usable: the same client is refused twice, then logs in
  // below.
  ASSERT_TRUE(h.drive_until([&] { return !c.of("update_client").empty(); }));
  // Comparing the dumped text checks the whole message, so an extra field or a different spacing
  // fails too.
  EXPECT_EQ(tessal::utils::wire::dump(c.of("update_client")[0]), R"({"action": "update_client"})");
  c.send(Json{{"action", "account.login"}, {"nickname", "ana"}, {"channel", "english"}});  // no version
  ASSERT_TRUE(h.drive_until([&] { return c.of("update_client").size() == 2; }));
  const auto channel = h.login(c, "ana");
  ASSERT_TRUE(channel);
  EXPECT_EQ(tessal::utils::wire::dump(c.of("logged")[0]),
            R"({"action": "logged", "logged": true, "is_admin": true, "player_name": "ana"})");
  EXPECT_TRUE(channel->is_admin);
  EXPECT_EQ(channel->chat_channel(), "english");
  EXPECT_EQ(channel->token, "");
}

TEST(Dispatch, NotAnAdminWithoutDebug) {
  Harness h(Json{{"debug", false}, {"api_off", true}});
  auto& c = h.client();
  const auto channel = h.login(c, "bo");
  ASSERT_TRUE(channel);
  // With debug off the login still succeeds, but it no longer grants admin rights as it did to ana
  // in the test above.
  EXPECT_EQ(c.of("logged")[0]["is_admin"], false);
}

TEST(Dispatch, AnnounceFormsAndRefusedNames) {
  testing::LogCapture logs;
  Harness h;
  auto& c = h.client();
  h.login(c, "ana");
  // Three routes to one handler: the bare action, the action with extra dotted parts, and the word
  // inside a "command" message.
  for (const Json& m : {Json{{"action", "announce"}}, Json{{"action", "announce.x.y"}},
                        Json{{"action", "command"}, {"command", "announce"}, {"values", Json::array()}}}) {
    const auto before = c.of("announce").size();
    c.send(m);
    ASSERT_TRUE(h.drive_until([&] { return c.of("announce").size() > before; })) << m.dump();
    EXPECT_EQ(tessal::utils::wire::dump(c.of("announce").back()),
              R"({"action": "announce", "announce": "Welcome to Duskward!", "show": 0})");
  }
  // Counts messages of every kind, not just announces, so a reply of any sort to the refused
  // requests would add to it.
  const auto before = c.received.size();
  c.send(Json{{"action", "foo"}});
  c.send(Json{{"action", "foo.bar"}});
  c.send(Json{{"action", "commands.cmd_ban"}, {"values", Json::array({"x"})}});
  c.send(Json{{"action", "account.create_player"}});
  c.send(Json{{"action", "announce"}});  // a marker that everything before was handled
  ASSERT_TRUE(h.drive_until([&] { return c.received.size() > before; }));
  EXPECT_EQ(c.received.size(), before + 1);
  EXPECT_TRUE(logs->contains(R"(duskward-server - ERROR - invalid function: {"action": "foo"})"));
  EXPECT_TRUE(logs->contains("ERROR - The function cmd_ban does not exists in module commands"));
  EXPECT_TRUE(logs->contains("ERROR - The function create_player does not exists in module account"));
  // An unknown module is dropped without a log line, whereas an unknown function in a known module
  // is logged as an error.
  EXPECT_FALSE(logs->contains("foo.bar"));
  EXPECT_FALSE(logs->contains("bar does not exists"));
  EXPECT_EQ(h.server->players().size(), 1u);  // nobody was disconnected
}

TEST(Dispatch, InvalidCommandInThePlayersLanguage) {
  Harness h;
  // "klingon" stands for a language with no texts of its own: the login is accepted and the
  // replies fall back to English.
  const std::vector<std::pair<std::string, std::string>> cases{{"spanish", "Comando no válido"},
                                                               {"russian", "Недопустимая команда"},
                                                               {"english", "Invalid command"},
                                                               {"klingon", "Invalid command"}};
  for (const auto& [language, text] : cases) {
    auto& c = h.client();
    h.login(c, "p_" + language, language);
    // The word "command" gets the same refusal as an unknown word, so a command message cannot
    // name itself.
    for (const char* word : {"foo", "command"}) {
      const auto before = c.of("announce").size();
      c.send(Json{{"action", "command"}, {"command", word}, {"values", Json::array()}});
      ASSERT_TRUE(h.drive_until([&] { return c.of("announce").size() > before; }));
      const Json reply = c.of("announce").back();
      EXPECT_EQ(reply["announce"], text) << language;
      EXPECT_FALSE(reply.contains("show"));
    }
  }
}

TEST(Dispatch, ChangeAnnounceRestartAndRights) {
  testing::LogCapture logs;
  Harness h(Json{{"debug", false}, {"api_off", true}});
  auto& admin = h.client();
  auto& other = h.client();
  const auto admin_channel = h.login(admin, "ana", "spanish");
  h.login(other, "bo", "russian");
  // Debug is off, so neither login is an admin. Setting the flag on the channel is enough, because
  // rights are read there when a request arrives.
  admin_channel->is_admin = true;

  other.send(Json{{"action", "change_announce"}, {"values", Json::array({"hack"})}});
  ASSERT_TRUE(h.drive_until([&] { return !other.of("announce").empty(); }));
  EXPECT_EQ(other.of("announce")[0]["announce"], "Извините, вы не администратор");
  EXPECT_TRUE(logs->contains("bo has attempted to change the server announce without being an admin."));
  other.send(Json{{"action", "restart"}});
  // A refused restart is logged but sends no reply, so there is no message to wait for and the
  // loop is driven for a fixed time.
  h.drive_for(0.1);
  EXPECT_TRUE(logs->contains("bo has attempted to restart the server without being an admin."));
  EXPECT_EQ(admin.of("announce").size(), 0u);

  admin.send(Json{{"action", "change_announce"}, {"values", Json::array({"new", "motd"})}});
  ASSERT_TRUE(h.drive_until([&] { return !admin.of("announce").empty(); }));
  // The values are joined with a space: "new" and "motd" become "new motd".
  EXPECT_EQ(admin.of("announce")[0]["announce"], "Mensaje del día cambiado a new motd");
  EXPECT_EQ(h.server->announce(), "new motd");

  admin.send(Json{{"action", "restart"}});
  // Two each: bo has his earlier refusal and the restart notice, ana has her confirmation and the
  // notice.
  ASSERT_TRUE(
      h.drive_until([&] { return other.of("announce").size() == 2 && admin.of("announce").size() == 2; }));
  // The notice is in the language of the admin who restarted, so bo gets Spanish though he chose
  // Russian. Here "show" is the string "0", not the number 0 of the announce reply, and the dump
  // tells them apart.
  EXPECT_EQ(tessal::utils::wire::dump(other.of("announce")[1]),
            tessal::utils::wire::dump(
                Json{{"action", "announce"}, {"announce", "El servidor se ha reiniciado."}, {"show", "0"}}));
  EXPECT_EQ(h.server->announce(), "new motd");  // a restart keeps the message of the day
}

TEST(Dispatch, AdminActionsWithoutAPlayerRecordDoNotDisconnect) {
  testing::LogCapture logs;
  Harness h;
  auto& c = h.client();
  // This client never logs in, so its channel has no nickname and the log calls it anonymous.
  c.send(Json{{"action", "restart"}});
  c.send(Json{{"action", "change_announce"}, {"values", Json::array({"x"})}});
  ASSERT_TRUE(h.drive_until([&] { return !c.of("announce").empty(); }));
  EXPECT_TRUE(logs->contains("anonymous has attempted to restart the server without being an admin."));
  EXPECT_EQ(h.server->players().size(), 1u);
}

TEST(Dispatch, LongCyrillicAnnounceIsSplitAndNobodyIsDisconnected) {
  Harness h;
  auto& admin = h.client();
  auto& second = h.client();
  h.login(admin, "ana");
  h.login(second, "bo");
  // The longest change_announce that still fits one datagram.
  Json request{{"action", "change_announce"}, {"values", Json::array({""})}};
  std::string text;
  // Tries one more letter each time and keeps it only if the whole encoded request still fits. The
  // encoded size is measured, not the letter count, because a Cyrillic letter takes more than one
  // byte.
  while (true) {
    request["values"][0] = text + "Я";
    if (tessal::utils::wire::dump(request).size() > tessal_core::net::kMaxPayloadSize) break;
    text += "Я";
  }
  request["values"][0] = text;
  admin.send(request);
  // The confirmation puts a prefix before a text that already filled a datagram, so it arrives in
  // pieces. Joined in order of arrival they must equal the full text, which holds only once the
  // last piece is in.
  ASSERT_TRUE(h.drive_until([&] {
    std::string got;
    for (const auto& m : admin.of("announce")) got += m["announce"].get<std::string>();
    return got == "Changed message of the day to " + text;
  }));
  EXPECT_GT(admin.of("announce").size(), 1u);
  // A plain announce request returns the stored text without the prefix, which shows it was kept
  // whole and not cut.
  second.send(Json{{"action", "announce"}});
  ASSERT_TRUE(h.drive_until([&] {
    std::string got;
    for (const auto& m : second.of("announce")) got += m["announce"].get<std::string>();
    return got == text;
  }));
  EXPECT_EQ(h.server->players().size(), 2u);
}

TEST(Dispatch, EmptyMessageEndsTheSessionAndTheNextDatagramOpensOne) {
  testing::LogCapture logs;
  Harness h;
  auto& c = h.client();
  const auto first = h.login(c, "ana");
  ASSERT_TRUE(first);
  // Valid JSON, but with no action in it; this ends the session, while an unknown action is merely
  // logged.
  c.raw("{}");
  ASSERT_TRUE(h.drive_until([&] { return h.server->players().empty(); }));
  EXPECT_TRUE(logs->contains("Disconnecting player ana due to the following error"));
  c.send(Json{{"action", "announce"}});
  ASSERT_TRUE(h.drive_until([&] { return !c.of("announce").empty(); }));
  ASSERT_EQ(h.server->players().size(), 1u);
  // The same client now has a different channel without a nickname, so the earlier login does not
  // carry over.
  EXPECT_NE(h.server->players()[0], first);
  EXPECT_EQ(h.server->players()[0]->nickname(), std::nullopt);
}

// ---- Sends ------------------------------------------------------------------------

TEST(Sends, AudiencesAndCounts) {
  Json settings = testing::default_settings();
  settings["performance_debug"] = true;
  Harness h(settings);
  auto& a = h.client();
  auto& b = h.client();
  auto& c = h.client();
  auto& anon = h.client();
  const auto ca = h.login(a, "Élan", "english");
  const auto cb = h.login(b, "Bea", "spanish");
  const auto cc = h.login(c, "zed", "english");
  // Login never gives two sessions one name; the sends must still reach
  // every channel of a name in any letter case, so the second is named here.
  ASSERT_TRUE(cb);
  cb->set_nickname("éLAN");
  // An unsigned client shows up in players() only after it has sent something, hence the wait for
  // four.
  anon.send(Json{{"action", "announce"}});
  ASSERT_TRUE(h.drive_until([&] { return h.server->players().size() == 4; }));
  cc->radio_enabled = false;
  cb->is_beta = true;

  // Two channels now match this name when case is ignored: get_player returns the first, while
  // send_to_player reaches both.
  EXPECT_EQ(h.server->get_player("ÉLAN"), ca);
  EXPECT_EQ(h.server->get_player("nobody"), nullptr);
  EXPECT_TRUE(h.server->send_to_player(Json{{"action", "pm"}}, "élan"));
  EXPECT_FALSE(h.server->send_to_player(Json{{"action", "pm"}}, "nobody"));
  // A send with a language reaches only Élan: Bea chose Spanish, zed has his radio off and the
  // fourth client has not logged in. The send without a language, next, reaches all four.
  h.server->send_to_all(Json{{"action", "lang"}}, "english");
  h.server->send_to_all(Json{{"action", "all"}});
  h.server->secret(Json{{"action", "beta"}});
  auto match = h.add_match(true);
  Harness::place(ca, match);
  Harness::place(cc, match);
  h.server->send_to_map(Json{{"action", "to_map"}}, match->id);
  ASSERT_TRUE(h.drive_until([&] { return anon.of("all").size() == 1 && c.of("to_map").size() == 1; }));
  // Extra time for stray messages to arrive, so that the zero counts below mean something.
  h.drive_for(0.05);
  EXPECT_EQ(a.of("pm").size(), 1u);
  EXPECT_EQ(b.of("pm").size(), 1u);
  EXPECT_EQ(c.of("pm").size(), 0u);
  EXPECT_EQ(a.of("lang").size(), 1u);
  EXPECT_EQ(b.of("lang").size(), 0u);
  EXPECT_EQ(c.of("lang").size(), 0u);  // radio off
  EXPECT_EQ(anon.of("lang").size(), 0u);
  for (Client* x : {&a, &b, &c, &anon}) EXPECT_EQ(x->of("all").size(), 1u);
  EXPECT_EQ(b.of("beta").size(), 1u);
  EXPECT_EQ(a.of("beta").size(), 0u);
  EXPECT_EQ(a.of("to_map").size(), 1u);
  EXPECT_EQ(b.of("to_map").size(), 0u);
  ASSERT_EQ(match->_performance_packets.size(), 1u);
  // The record holds the action and how many got it: 2, for the two players placed in the match.
  EXPECT_EQ(match->_performance_packets[0], (std::pair<std::string, std::int64_t>{"to_map", 2}));
}

TEST(Sends, AFailedSendIsLoggedAndTheWalkGoesOn) {
  testing::LogCapture logs;
  Harness h;
  auto& a = h.client();
  auto& b = h.client();
  h.login(a, "ana");
  h.login(b, "bo");
  // A message with no wire form fails for every recipient; each failure is
  // logged and the others are still tried; nothing throws.
  Json bad{{"action", "bad"}, {"blob", Json::binary({1, 2, 3})}};
  EXPECT_NO_THROW(h.server->send_to_all(bad));
  // One line for each of the two recipients: the first failure did not stop the walk.
  EXPECT_EQ(logs->count("Send of \"bad\""), 2u);
  h.server->send_to_all(Json{{"action", "good"}});
  ASSERT_TRUE(h.drive_until([&] { return a.of("good").size() == 1 && b.of("good").size() == 1; }));
}

}  // namespace
}  // namespace game_server
