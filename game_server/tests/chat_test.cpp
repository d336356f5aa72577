// Chat, private lines and the chat commands through a real Server on
// loopback (logins by nickname, the web API off unless a test needs it).
#include <gtest/gtest.h>

#include "game_server/contents/com.hpp"
#include "game_server/contents/commands.hpp"
#include "game_server/tests/support/harness.hpp"
#include "game_server/tests/support/standin_service.hpp"
#include "game_server/text_checks.hpp"

namespace game_server {
namespace chat_test {
namespace {

using testing::Client;
using testing::Harness;

Json chat(const std::string& line, const std::string& channel = "english") {
  return Json{{"action", "com.message"}, {"message", line}, {"channel", channel}};
}

Json command(const std::string& word, Json values = Json::array()) {
  return Json{{"action", "command"}, {"command", word}, {"values", std::move(values)}};
}

// Users are not admins: "debug" is false.
Json user_settings() {
  return Json{{"debug", false}, {"api_off", true}, {"performance_debug", false}, {"api_token", ""}};
}

std::vector<std::string> announces(const Client& c) {
  std::vector<std::string> out;
  for (const auto& m : c.of("announce")) out.push_back(m.value("announce", ""));
  return out;
}

struct Three {
  explicit Three(Json settings = user_settings()) : h(std::move(settings)) {
    ann = h.login(a, "Ann");
    bob = h.login(b, "Bob");
    cid = h.login(c, "Cid", "spanish");
  }
  Harness h;
  Client& a = h.client();
  Client& b = h.client();
  Client& c = h.client();
  ChannelPtr ann, bob, cid;
};

TEST(Chat, Routing) {
  Three t;
  auto lobby = t.h.server->lobby();
  Harness::place(t.ann, lobby);
  Harness::place(t.bob, lobby);
  t.a.send(chat("hello english"));
  t.a.send(chat("hello map", "only_map"));
  t.a.send(Json{{"action", "com.private_message"}, {"who", "CID"}, {"message", "psst"}, {"sender", "x"}});
  t.a.send(Json{{"action", "com.private_message"}, {"who", "nobody"}, {"message", "hm"}});
  ASSERT_TRUE(t.h.drive_until([&] { return !t.a.of("error_").empty() && !t.c.of("private_message").empty(); }));
  t.h.drive_for(0.2);
  EXPECT_EQ(t.b.of("message").size(), 1u);
  EXPECT_TRUE(t.c.of("message").empty());  // another language
  EXPECT_EQ(t.b.of("map_message").size(), 1u);
  EXPECT_TRUE(t.c.of("map_message").empty());  // not in the lobby
  EXPECT_EQ(t.c.of("private_message")[0], Json({{"action", "private_message"}, {"message", "psst"}, {"sender", "Ann"}}));
  EXPECT_EQ(t.a.of("sent_private_message")[0]["recipient"], "CID");
  EXPECT_EQ(t.a.of("error_")[0]["message"], "That player is not online, or does not exist.");
}

TEST(Chat, NeedsLoginAndRespectsMutes) {
  Three t;
  auto& stranger = t.h.client();
  stranger.send(chat("anonymous"));
  stranger.send(command("me", Json::array({"waves"})));
  t.ann->is_muted = true;
  t.a.send(chat("muted line"));
  t.a.send(command("me", Json::array({"mutters"})));
  t.h.server->global_mute = true;
  t.c.send(chat("global mute"));
  t.h.drive_for(0.3);
  t.cid->is_admin = true;  // administrators pass both mutes
  t.c.send(chat("admin line", "only_map"));
  t.c.send(chat("admin line"));
  t.h.drive_until([&] { return !t.c.of("message").empty(); });
  t.h.drive_for(0.2);
  EXPECT_TRUE(t.b.of("message").empty());
  EXPECT_TRUE(announces(t.b).empty());
  EXPECT_TRUE(stranger.received.empty());
  EXPECT_EQ(t.c.of("message").size(), 1u);
}

TEST(Chat, TooLongAndTooFast) {
  Three t;
  // 300 code points pass, 301 do not. (A long non-ASCII line does not even
  // fit the client's datagram: the wire escapes it as \uXXXX.)
  const std::string ok(300, 'x');
  t.a.send(chat(ok));
  t.a.send(chat(ok + "x"));
  t.c.send(chat(ok + "x"));
  t.c.send(Json{{"action", "com.private_message"}, {"who", "Ann"}, {"message", ok + "x"}});
  // Bob's copy travels on his own connection: Ann's notice can come first.
  ASSERT_TRUE(t.h.drive_until(
      [&] { return announces(t.c).size() == 2 && announces(t.a).size() == 1 && !t.b.of("message").empty(); }));
  EXPECT_EQ(announces(t.a)[0], "Your message is too long.");
  EXPECT_NE(announces(t.c)[0], "Your message is too long.");  // translated for Spanish
  EXPECT_EQ(t.b.of("message").size(), 1u);
  EXPECT_TRUE(t.a.of("private_message").empty());
  // Eight lines in a burst: five go, one notice for the rest.
  for (int i = 0; i < 8; ++i) t.b.send(chat("line " + std::to_string(i)));
  const auto from_bob = [&] {
    std::size_t n = 0;
    for (const auto& m : t.a.of("message")) n += m.value("who", "") == "Bob";
    return n;
  };
  t.h.drive_until([&] { return from_bob() >= 5; });
  t.h.drive_for(0.3);
  EXPECT_EQ(from_bob(), 5u);
  EXPECT_EQ(announces(t.b), std::vector<std::string>{"You are sending messages too fast. Please wait a moment."});
}

TEST(Chat, FloodWindowOnTheGameClock) {
  tessal_core::FakeClock clock;
  Harness h(user_settings(), &clock);
  auto& a = h.client();
  auto& b = h.client();
  h.login(a, "Ann");
  h.login(b, "Bob");
  const auto burst = [&](int lines) {
    for (int i = 0; i < lines; ++i) a.send(chat("x"));
  };
  burst(7);
  ASSERT_TRUE(h.drive_until([&] { return b.of("message").size() == 5 && announces(a).size() == 1; }));
  clock.advance(4.9);  // still inside the window: refused, no second notice
  burst(1);
  h.drive_for(0.2);
  EXPECT_EQ(b.of("message").size(), 5u);
  EXPECT_EQ(announces(a).size(), 1u);
  clock.advance(0.2);  // the window has moved on
  burst(7);
  ASSERT_TRUE(h.drive_until([&] { return b.of("message").size() == 10 && announces(a).size() == 2; }));
}

TEST(Commands, RightsMatrix) {
  Three t;
  t.bob->is_beta = true;
  t.cid->is_admin = true;
  const std::string refusal = "Sorry, you're not an admin";
  struct Case {
    std::string word;
    Json values;
    bool user_refused;  // an ordinary player is told the refusal
  };
  const std::vector<Case> admin_words{{"check_player", Json::array({"Bob"}), true},
                                      {"mute_all", Json::array(), true},
                                      {"warn", Json::array({"Bob", "stop"}), true},
                                      {"zombies_off", Json::array(), true},
                                      {"weapon", Json::array({"ak47"}), true},
                                      {"change_lang", Json::array({"Bob", "english"}), true}};
  for (const auto& c : admin_words) {
    const auto before = announces(t.a).size();
    t.a.send(command(c.word, c.values));
    ASSERT_TRUE(t.h.drive_until([&] { return announces(t.a).size() > before; })) << c.word;
    EXPECT_EQ(announces(t.a).back(), refusal) << c.word;
  }
  EXPECT_FALSE(t.h.server->global_mute);
  // Beta words answer nothing when refused; /secret reaches beta testers only.
  t.a.send(command("secret", Json::array({"hi"})));
  t.b.send(command("secret", Json::array({"psst"})));
  ASSERT_TRUE(t.h.drive_until([&] { return !t.b.of("message").empty(); }));
  t.h.drive_for(0.2);
  EXPECT_EQ(t.b.of("message").size(), 1u);
  EXPECT_EQ(t.b.of("message")[0]["who"], "Bob via secret");
  EXPECT_TRUE(t.a.of("message").empty());
  // The admin's /warn and /mute_all work.
  t.c.send(command("warn", Json::array({"Bob", "calm", "down"})));
  t.c.send(command("mute_all"));
  ASSERT_TRUE(t.h.drive_until([&] { return t.h.server->global_mute.load() && announces(t.b).size() >= 2; }));
  EXPECT_EQ(announces(t.b)[0], "Warn from Cid: calm down");
  EXPECT_EQ(t.b.of("announce")[0]["show"], 1);
  // Translated once, into the issuer's language (Cid chats in Spanish).
  EXPECT_EQ(t.b.of("announce")[1],
            Json({{"action", "announce"}, {"announce", "Los chats del servidor se han desactivado"}}));
}

TEST(Commands, BadValuesAnswerInvalidCommandAndKeepTheSession) {
  Three t;
  t.ann->is_admin = true;
  const std::vector<Json> bad{
      command("new_game"),
      command("warn"),
      command("change_lang", Json::array({"Bob"})),
      command("weapon"),
      command("points", Json::array({"99999999999999999999"})),
      command("help", Json::array({1})),
      command("help", Json::array({"a\x07" "b"})),
      Json{{"action", "command"}, {"command", "help"}, {"values", "text"}},
  };
  for (const auto& m : bad) {
    const auto before = t.a.of("announce").size();
    t.a.send(m);
    ASSERT_TRUE(t.h.drive_until([&] { return t.a.of("announce").size() > before; })) << m.dump();
    EXPECT_EQ(t.a.of("announce").back(), Json({{"action", "announce"}, {"announce", "Invalid command"}})) << m.dump();
  }
  EXPECT_EQ(t.h.server->players().size(), 3u);
  // A look-up of a player in no map answers what there is.
  t.a.send(command("check_player", Json::array({"bob"})));
  ASSERT_TRUE(t.h.drive_until([&] { return announces(t.a).back() != "Invalid command"; }));
  EXPECT_EQ(announces(t.a).back(), "Showing information for Bob\nMap ID: None\nLanguage channel: english");
  // /traceback keeps its failure: the administrator's session ends.
  t.a.send(command("traceback"));
  EXPECT_TRUE(t.h.drive_until([&] { return t.h.server->players().size() == 2; }));
}

TEST(Commands, PlayerCommands) {
  Three t;
  t.bob->is_admin = true;
  t.a.send(command("admins"));
  t.a.send(command("radio", Json::array({"off"})));
  t.a.send(command("mute", Json::array({"Bob"})));
  t.a.send(command("help"));
  t.a.send(command("Help"));
  t.a.send(command("me", Json::array({"waves"})));
  ASSERT_TRUE(t.h.drive_until([&] { return announces(t.b).size() >= 1 && announces(t.a).size() >= 4; }));
  const auto a = announces(t.a);
  EXPECT_EQ(a[0], "Online admins:\nBob");
  EXPECT_EQ(a[1], "Chat disabled");
  EXPECT_EQ(t.a.of("mute")[0], Json({{"action", "mute"}, {"muted", "Bob"}}));
  EXPECT_EQ(a[2].rfind("List of available commands: \n", 0), 0u);
  EXPECT_EQ(a[3], "Invalid command");
  EXPECT_EQ(announces(t.b)[0], "Ann waves");  // radio off: Ann does not hear herself
  EXPECT_EQ(announces(t.a).size(), 4u);
}

TEST(Commands, NewGameOnlyFromTheLobbyAndThePasswordStaysOut) {
  Three t;
  auto lobby = t.h.server->lobby();
  t.a.send(command("new_game", Json::array({"hunter2"})));
  ASSERT_TRUE(t.h.drive_until([&] { return !announces(t.a).empty(); }));
  EXPECT_EQ(announces(t.a)[0], "You can only create a game from the lobby.");
  Harness::place(t.ann, lobby);
  t.a.send(command("new_game", Json::array({"hunter2"})));
  ASSERT_TRUE(t.h.drive_until([&] { return !t.a.of("player_connected").empty(); }));
  const auto id = t.ann->map_id();
  ASSERT_TRUE(id && std::holds_alternative<std::string>(*id));
  EXPECT_EQ(std::get<std::string>(*id).find("hunter2"), std::string::npos);
  EXPECT_EQ(t.h.server->maps().size(), 2u);
  EXPECT_FALSE(lobby->has_player(*t.ann));
}

TEST(Commands, WebListsAreCappedAndBansEndSessions) {
  testing::StandInService service;
  Json settings{{"debug", false},         {"api_off", false},       {"api_url", service.url()},
                {"api_token", "srv-key"}, {"performance_debug", false}};
  Harness h(settings);
  auto& admin_client = h.client();
  admin_client.send(Json{{"action", "announce"}});
  ASSERT_TRUE(h.drive_until([&] { return h.server->players().size() == 1; }));
  auto& user_client = h.client();
  user_client.send(Json{{"action", "announce"}});
  ASSERT_TRUE(h.drive_until([&] { return h.server->players().size() == 2; }));
  // Nickname logins are offline only; this server is online, so the test
  // signs the channels in as the account code would.
  auto admin = h.server->players()[0];
  auto user = h.server->players()[1];
  admin->set_nickname("Mod");
  admin->is_admin = true;
  admin->set_chat_channel("english");
  user->set_nickname("Eve");
  user->player_id = 66;
  // A refused /ban sends no request.
  user_client.send(command("ban", Json::array({"66"})));
  ASSERT_TRUE(h.drive_until([&] { return announces(user_client).size() >= 2; }));
  EXPECT_TRUE(service.requests_to("user/ban/").empty());
  // 150 banned names: 100 listed, then the rest counted.
  Json names = Json::array();
  for (int i = 0; i < 150; ++i) names.push_back("user" + std::to_string(i));
  service.script("user/banned/", {200, tessal::utils::wire::dump(names), 0, ""});
  admin_client.send(command("get_banned"));
  std::string text;
  ASSERT_TRUE(h.drive_until(
      [&] {
        text.clear();
        for (const auto& part : announces(admin_client)) text += part;
        return text.find("and 50 more") != std::string::npos;
      },
      8.0));
  EXPECT_NE(text.find("150 banned users found\nuser0\n"), std::string::npos);
  EXPECT_NE(text.find("\nuser99\nand 50 more"), std::string::npos);
  EXPECT_EQ(text.find("user100"), std::string::npos);
  // /ban of a connected id: the request, the notice, then the session ends.
  admin_client.send(command("ban", Json::array({"66"})));
  ASSERT_TRUE(h.drive_until([&] { return !user_client.of("player_banned").empty(); }));
  EXPECT_TRUE(h.drive_until([&] { return h.server->players().size() == 1; }, 5.0));
  ASSERT_TRUE(service.wait_for("user/ban/", 1, 5.0));
  EXPECT_EQ(service.requests_to("user/ban/")[0].body, R"({"player_id": "66"})");
}

TEST(TextChecks, ControlsFormattingAndLineSeparatorsGoLettersStay) {
  struct Case {
    std::string text;
    std::string kept;
  };
  // Hex escapes end at the literal's end, so a letter after one starts a new literal.
  const std::string bell = "\x07";
  const std::string left_to_right_embedding = "\xE2\x80\xAA";
  const std::vector<Case> cases{
      {"plain words", "plain words"},
      {"a\nb\rc" + bell + "d" + '\0' + "e\x7f", "abcde"},
      {"\xC2\x85next line", "next line"},                                 // C1
      {"left \xE2\x80\xAEthgir", "left thgir"},                           // U+202E override
      {"\xE2\x81\xA6iso\xE2\x81\xA9 \xE2\x80\x8Fmark", "iso mark"},       // isolates, RLM
      {"\xD8\x9C" + left_to_right_embedding + "emb\xE2\x80\xAC", "emb"},  // ALM, LRE, PDF
      {"Щука 🐟 日本", "Щука 🐟 日本"},                                     // letters and symbols stay
      // Invisible and formatting characters a screen reader passes over:
      // zero-width space, non-joiner and joiner, word joiner, byte-order
      // mark, soft hyphen, a tag character; and the line and paragraph
      // separators, which start a new line of their own.
      {"a\xE2\x80\x8B"
       "b\xE2\x80\x8C"
       "c\xE2\x80\x8D"
       "d\xE2\x81\xA0"
       "e",
       "abcde"},
      {"\xEF\xBB\xBFwatch\xC2\xAD"
       "er\xF3\xA0\x80\x81",
       "watcher"},
      {"ann\xE2\x80\xA8Server: you are banned\xE2\x80\xA9", "annServer: you are banned"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_checks::without_unsafe(c.text), c.kept) << c.kept;
    EXPECT_EQ(text_checks::is_clean(c.text), c.text == c.kept) << c.kept;
  }
}

// Code points a screen reader passes over in silence (default-ignorable but
// not formatting characters) leave a chat line too; marks that change a
// letter's sound stay.
TEST(TextChecks, SilentCodePointsLeaveAChatLine) {
  struct Case {
    std::string text;
    std::string kept;
  };
  const std::vector<Case> cases{
      {"\xE3\x85\xA4", ""},                                    // U+3164 HANGUL FILLER
      {"hi\xE3\x85\xA4\xE3\x85\xA4 there", "hi there"},
      {"a\xCD\x8F"
       "b",
       "ab"},                                                     // U+034F COMBINING GRAPHEME JOINER
      {"\xE2\x9D\xA4\xEF\xB8\x8F", "\xE2\x9D\xA4"},             // a variation selector
      {"\xEF\xBE\xA0\xE1\x85\x9F", ""},                          // half-width and choseong fillers
      {"cafe\xCC\x81", "cafe\xCC\x81"},                           // a combining acute accent stays
  };
  for (const auto& c : cases) EXPECT_EQ(text_checks::without_unsafe(c.text), c.kept) << c.kept;
}

}  // namespace
}  // namespace chat_test
}  // namespace game_server
