// A running match on the real `server` online against the stand-in web
// service (HTTPS) keeps streaming zombie positions while another session's
// sign-in waits 4 s for the service, and a third session is answered
// meanwhile: web calls never hold up the network loop or the match's loop.
// Chat in a running match of that server reaches the audiences it names.
#include <gtest/gtest.h>

#include <csignal>
#include <tuple>

#include "support/probe_script.hpp"
#include "support/standin_service.hpp"

namespace game_server {
namespace match_online_e2e_test {
namespace {

using tessal::utils::Json;
using namespace testing;

constexpr double kProcessWait = 30.0;
constexpr double kRunWait = 150.0;
constexpr const char* kKey = "srv-key-match";
// The stand-in's delay on one sign-in.
constexpr double kSlowLogin = 4.0;

std::string token_login(const std::string& who, const std::string& token, const std::string& chat = "english") {
  return send(who, Json{{"action", "account.login"},
                        {"nickname", "typed"},
                        {"token", token},
                        {"version", "2026.9.25"},
                        {"uuid", "dev-" + token},
                        {"serial_number", "serial"},
                        {"channel", chat}});
}

Json account(int id, const std::string& name, bool admin, bool beta = false) {
  return Json{{"player_id", id}, {"name", name}, {"is_admin", admin}, {"is_beta", beta}, {"is_muted", false}};
}

std::string chat(const std::string& who, const std::string& line, const std::string& channel) {
  return send(who, Json{{"action", "com.message"}, {"message", line}, {"channel", channel}});
}

Json online_config(std::uint16_t port, const StandInService& service, const TestCertificate& cert) {
  return Json{{"port", port},
              {"bind_address", "127.0.0.1"},
              {"debug", true},
              {"api_off", false},
              {"api_url", service.url()},
              {"api_token", kKey},
              {"api_ca_file", cert.cert.string()},
              {"server_name", "e2e"},
              {"server_address", "127.0.0.1"},
              {"server_description", "test"},
              {"beta", false},
              {"zombie_mode", "normal"}};
}

TEST(MatchOnlineEndToEnd, ZombiePositionsKeepComingWhileASignInWaitsForTheService) {
  ServerDir dir("match-online");
  const auto cert = make_test_certificate(dir.path() / "tls");
  StandInService service(cert);
  service.add_account("tok-ann", account(1, "Ann", true));
  service.add_account("tok-slow", account(2, "Slow", false));
  service.script_for_token("auth/resolve/", "tok-slow",
                           {200, tessal::utils::wire::dump(account(2, "Slow", false)), kSlowLogin, ""});
  const auto port = free_udp_port();
  dir.write("config.json", tessal::utils::wire::dump(online_config(port, service, cert)));
  Process server(dir.exe(), {}, dir.path(), "server");
  ASSERT_TRUE(service.wait_for("ping/", 1, kProcessWait)) << server.out() << server.err();

  std::vector<std::string> s{
      "timeout 20",
      "session ann",
      "session slow",
      "session other",
      token_login("ann", "tok-ann"),
      R"(expect ann logged {"player_name": "Ann"})",
      send("ann", Json{{"action", "safezone.join_safe_zone"}}),
      send("ann", Json{{"action", "maps.create_map"}}),
      R"(expect ann player_connected {"map": 2})",
      send("ann", Json{{"action", "safezone.start_game"}}),
      R"(expect ann start_game {"id": 2})",
      // The match's player record comes with the start's delayed part: a
      // "/life" before it would reach the lobby's record.
      "expect ann box_location",
      command("ann", "life", Json::array({"100000"})),
      "timeout 40",
      R"(expect ann create_object {"object": "zombie"})",
      "wait 1",
      "watch_gaps ann move_zombies",
      token_login("slow", "tok-slow"),
      send("other", Json{{"action", "announce"}}),
      // Answered while the sign-in still waits.
      "timeout 2",
      "expect other announce",
  };
  // Walking keeps the zombies on the move (and so in the snapshots) while
  // the sign-in waits.
  walk(s, "ann", 1.0, 1.0, 10.0, 20.0);
  const std::vector<std::string> rest{
      "timeout 20",
      R"(expect slow logged {"player_name": "Slow"})",
      "max_gap ann move_zombies 2",
  };
  s.insert(s.end(), rest.begin(), rest.end());
  const auto run = run_probe(dir, port, s, "online", kRunWait);
  EXPECT_EQ(run.status, std::optional<int>(0)) << run.out;
  std::cout << probe_summary(run.out);
  server.signal(SIGINT);
  EXPECT_EQ(server.wait(kProcessWait), std::optional<int>(0)) << server.err();
}

// Chat while a match runs, with every voice a signed-in account of the
// stand-in: a line to the match reaches its members only (not the lobby,
// not another match's waiting members, not a session that never signed
// in); a language line reaches that language wherever its speakers are; a
// private line leaves the match for the lobby; too long and too fast hold
// for match lines as well; a global mute silences a member's match line
// and /me; and the rights matrix holds for a player and a beta tester (no
// refused /ban reaches the service).
TEST(MatchOnlineEndToEnd, ChatReachesTheRunningMatchItsLanguageAndOnePlayer) {
  ServerDir dir("match-chat");
  const auto cert = make_test_certificate(dir.path() / "tls");
  StandInService service(cert);
  service.add_account("tok-ann", account(1, "Ann", true));
  service.add_account("tok-bob", account(2, "Bob", false));
  service.add_account("tok-bea", account(3, "Bea", false, true));
  service.add_account("tok-cid", account(4, "Cid", false));
  service.add_account("tok-dee", account(5, "Dee", false));
  service.add_account("tok-eve", account(6, "Eve", false));
  const auto port = free_udp_port();
  dir.write("config.json", tessal::utils::wire::dump(online_config(port, service, cert)));
  Process server(dir.exe(), {}, dir.path(), "server");
  ASSERT_TRUE(service.wait_for("ping/", 1, kProcessWait)) << server.out() << server.err();

  std::string long_line(301, 'x');
  std::vector<std::string> s{"timeout 20", "session anon"};
  // Ann and Bob play match 2; Eve waits alone in match 3; Bea, Cid (who
  // chats in Spanish) and Dee stay in the lobby.
  for (const auto& [who, token, language] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"ann", "tok-ann", "english"},
           {"bob", "tok-bob", "english"},
           {"bea", "tok-bea", "english"},
           {"cid", "tok-cid", "spanish"},
           {"dee", "tok-dee", "english"},
           {"eve", "tok-eve", "english"}}) {
    s.push_back("session " + who);
    s.push_back(token_login(who, token, language));
    s.push_back("expect " + who + " logged");
    s.push_back(send(who, Json{{"action", "safezone.join_safe_zone"}}));
  }
  const std::vector<std::string> script{
      send("ann", Json{{"action", "maps.create_map"}}),
      R"(expect ann player_connected {"map": 2})",
      send("eve", Json{{"action", "maps.create_map"}}),
      R"(expect eve player_connected {"map": 3})",
      send("bob", Json{{"action", "safezone.connect_to_map"}, {"id", 2}}),
      "expect bob map_connected",
      send("ann", Json{{"action", "safezone.start_game"}}),
      R"(expect ann start_game {"id": 2})",
      R"(expect bob start_game {"id": 2})",
      // The match's player records come with the start's delayed part.
      "expect ann box_location",
      "expect bob box_location",
      command("ann", "life", Json::array({"100000"})),
      command("bob", "life", Json::array({"100000"})),
      // The match is running: its zombies are coming.
      "timeout 40",
      R"(expect ann create_object {"object": "zombie"})",
      "timeout 20",
      "wait 0.5",
      "forget ann",
      "forget bob",
      "forget bea",
      "forget cid",
      "forget dee",
      "forget eve",
      "forget anon",

      // A line to the match: its two members, nobody else.
      chat("bob", "hold the door", "only_map"),
      R"(expect ann map_message {"message": "hold the door", "who": "Bob"})",
      R"(expect bob map_message {"message": "hold the door", "who": "Bob"})",
      "expect_none dee map_message 1",
      "expect_none eve map_message 0",
      "expect_none bea map_message 0",
      "expect_none cid map_message 0",
      "expect_none anon map_message 0",

      // A language line from the lobby reaches its language in the match,
      // in the waiting match and in the lobby; a Spanish line only Spanish.
      chat("dee", "anyone out there", "english"),
      R"(expect ann message {"message": "anyone out there", "who": "Dee"})",
      R"(expect bob message {"message": "anyone out there", "who": "Dee"})",
      R"(expect eve message {"message": "anyone out there", "who": "Dee"})",
      R"(expect bea message {"message": "anyone out there", "who": "Dee"})",
      R"(expect dee message {"message": "anyone out there", "who": "Dee"})",
      "expect_none cid message 1",
      chat("cid", "hola", "spanish"),
      R"(expect cid message {"message": "hola", "who": "Cid"})",
      "expect_none ann message 1",
      "expect_none dee message 0",
      // From the match, a language line reaches the lobby.
      chat("ann", "the power is on", "english"),
      R"(expect dee message {"message": "the power is on", "who": "Ann"})",
      R"(expect bob message {"message": "the power is on", "who": "Ann"})",

      // Privately from the match to the lobby, and to nobody.
      send("ann", Json{{"action", "com.private_message"}, {"who", "dee"}, {"message", "meet at the gate"}}),
      R"(expect dee private_message {"message": "meet at the gate", "sender": "Ann"})",
      R"(expect ann sent_private_message {"recipient": "dee"})",
      "expect_none bob private_message 0.5",
      send("bob", Json{{"action", "com.private_message"}, {"who", "ghost"}, {"message", "hi"}}),
      R"(expect bob error_ {"message": "That player is not online, or does not exist."})",

      // Too long, to the match.
      chat("bob", long_line, "only_map"),
      R"(expect bob announce {"announce": "Your message is too long."})",
      "expect_none ann map_message 1",

      // Too fast, to the match: after a quiet window, five of seven lines
      // go and one notice tells the rest were dropped.
      "wait 5.5",
      "forget ann",
      "forget bob",
      chat("bob", "one", "only_map"),
      chat("bob", "two", "only_map"),
      chat("bob", "three", "only_map"),
      chat("bob", "four", "only_map"),
      chat("bob", "five", "only_map"),
      chat("bob", "six", "only_map"),
      chat("bob", "seven", "only_map"),
      R"(expect bob announce {"announce": "You are sending messages too fast. Please wait a moment."})",
      R"(expect ann map_message {"message": "one"})",
      R"(expect ann map_message {"message": "two"})",
      R"(expect ann map_message {"message": "three"})",
      R"(expect ann map_message {"message": "four"})",
      R"(expect ann map_message {"message": "five"})",
      "expect_none ann map_message 1",
      "expect_none bob announce 0",

      // Rights: a player's /secret reaches no beta tester; a player's and a
      // beta tester's /ban are refused (the service hears of neither).
      "forget bea",
      command("bob", "secret", Json::array({"let", "me", "in"})),
      "expect_none bea message 1",
      command("bob", "ban", Json::array({"5"})),
      R"(expect bob announce {"announce": "Sorry, you're not an admin"})",
      command("bea", "ban", Json::array({"5"})),
      R"(expect bea announce {"announce": "Sorry, you're not an admin"})",
      command("bea", "secret", Json::array({"testers", "only"})),
      R"(expect bea message {"message": "testers only", "who": "Bea via secret"})",
      "expect_none ann message 0.5",

      // A globally muted member: neither a match line nor /me goes out.
      "wait 5.5",
      command("ann", "global_mute", Json::array({"Bob"})),
      R"(expect bob announce {"announce": "You have been muted"})",
      R"(expect ann announce {"announce": "Bob has been globally muted"})",
      "forget dee",
      chat("bob", "can you hear me", "only_map"),
      command("bob", "me", Json::array({"waves"})),
      "expect_none ann map_message 1",
      "expect_none dee announce 0",
      "expect_none ann announce 0",
      // The admin's own line to the match still goes.
      chat("ann", "quiet now", "only_map"),
      R"(expect bob map_message {"message": "quiet now", "who": "Ann"})",
  };
  s.insert(s.end(), script.begin(), script.end());
  const auto run = run_probe(dir, port, s, "chat", kRunWait);
  EXPECT_EQ(run.status, std::optional<int>(0)) << run.out;
  EXPECT_TRUE(service.requests_to("user/ban/").empty());
  server.signal(SIGINT);
  EXPECT_EQ(server.wait(kProcessWait), std::optional<int>(0)) << server.err();
}

}  // namespace
}  // namespace match_online_e2e_test
}  // namespace game_server
