// The real `server` online against the stand-in web service over HTTPS
// (a certificate this test makes), driven by the real `probe`.
#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/standin_service.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server {
namespace accounts_e2e_test {
namespace {

using tessal::utils::Json;
using testing::Process;
using testing::ServerDir;
using testing::StandInService;

// Seconds allowed for one process step; the probe gets three times this, 90 seconds, because it
// plays the whole script.
constexpr double kProcessWait = 30.0;
// Given to the server as api_token and later looked for in its logs and in the requests it sent,
// where only the X-API-Key header may carry it.
constexpr const char* kKey = "srv-key-e2e";

// The uuid contains the token ("dev-tok-ann"), so the search for leaked tokens at the end also
// catches a logged uuid. The default version is one the server accepts; the script passes "1.0" to
// be told to update.
std::string login(const std::string& token, const std::string& version = "2026.9.25") {
  return tessal::utils::wire::dump(Json{{"action", "account.login"},
                                        {"nickname", "typed"},
                                        {"token", token},
                                        {"version", version},
                                        {"uuid", "dev-" + token},
                                        {"serial_number", "serial"},
                                        {"channel", "english"}});
}

std::string command(const std::string& word, Json values) {
  return tessal::utils::wire::dump(Json{{"action", "command"}, {"command", word}, {"values", std::move(values)}});
}

// Each account starts unmuted, so a stored mute seen later can only come from the /global_mute
// step.
Json account(int id, const std::string& name, bool admin = false, bool beta = false) {
  return Json{{"player_id", id}, {"name", name}, {"is_admin", admin}, {"is_beta", beta}, {"is_muted", false}};
}

struct ProbeRun {
  int status;
  std::string out;
};

// Writes the steps one per line to a file and plays them to the end. The tag names both the script
// file and the process, so two runs in one folder need different tags. A probe still running at
// the deadline gives status -1, which fails the caller's check for 0.
ProbeRun run_probe(const ServerDir& dir, std::uint16_t port, const std::vector<std::string>& script,
                   const std::string& tag) {
  std::string text;
  for (const auto& l : script) text += l + "\n";
  dir.write(tag + ".script", text);
  Process probe(testing::kProbeExe, {"--port", std::to_string(port), (dir.path() / (tag + ".script")).string()},
                dir.path(), tag);
  const auto status = probe.wait(kProcessWait * 3);
  return {status ? *status : -1, probe.out()};
}

Json server_config(std::uint16_t port, const std::string& url, const std::string& ca_file) {
  return Json{{"port", port},           {"bind_address", "127.0.0.1"}, {"debug", true},
              {"api_off", false},       {"api_url", url},              {"api_token", kKey},
              {"api_ca_file", ca_file}, {"server_name", "e2e"},        {"server_address", "127.0.0.1"},
              {"server_description", "test"}, {"beta", false}, {"zombie_mode", "normal"}};
}

// Runs one server through a single long script, then examines three records of it: the probe's
// output for order, the requests the service received, and the logs once the server has ended.
// Later steps rely on earlier ones, such as Bob's mute before his /me and Bea's ban before her
// unsigned session.
TEST(AccountsEndToEnd, OnlineServerAgainstTheStandInOverHttps) {
  ServerDir dir("accounts");
  const auto cert = testing::make_test_certificate(dir.path() / "tls");
  StandInService service(cert);
  service.add_account("tok-ann", account(1, "Ann", true));
  service.add_account("tok-bob", account(2, "Bob"));
  service.add_account("tok-bea", account(3, "Bea", false, true));
  service.add_account("tok-mal", account(4, "Mallory"));
  service.ban_player("4");
  service.needs_profile_name("tok-new", account(5, ""));
  service.add_account("tok-slow", account(6, "Slow"));
  // Three ways for the look-up of a token to go wrong: an error status, a body that is not JSON,
  // and an answer that comes too late. The 7.0 delay must end in auth_failed while the 4.0 one for
  // tok-slow must still sign in, so a changed request timeout has to stay between them.
  service.script_for_token("auth/resolve/", "tok-500", {500, "{}", 0, ""});
  service.script_for_token("auth/resolve/", "tok-html", {200, "<html>", 0, ""});
  service.script_for_token("auth/resolve/", "tok-late", {200, tessal::utils::wire::dump(account(7, "Late")), 7.0, ""});
  service.script_for_token("auth/resolve/", "tok-slow", {200, tessal::utils::wire::dump(account(6, "Slow")), 4.0, ""});
  service.add_account("tok-banfail", account(8, "Unsure"));
  // Here the account resolves and only the ban look-up fails. The script expects auth_failed, so
  // an unknown ban state must not let the player in.
  service.script_for_token("user/is_banned/", "tok-banfail", {502, "", 0, ""});

  const auto port = testing::free_udp_port();
  dir.write("config.json", tessal::utils::wire::dump(server_config(port, service.url(), cert.cert.string())));
  Process server(dir.exe(), {}, dir.path(), "server");
  // The first ping shows that the server has started and accepts the test's certificate; sending
  // the script earlier could meet a server that is not listening yet.
  ASSERT_TRUE(service.wait_for("ping/", 1, kProcessWait)) << server.out() << server.err();

  std::string long_line;
  for (int i = 0; i < 301; ++i) long_line += "x";
  // The session "bad" is used for four failing logins in a row, so a failure must leave it able to
  // try again. "timeout 2" is shorter than the 4.0 delay of tok-slow, so the answer to "other" has
  // to arrive while that login is still pending.
  const std::vector<std::string> script{
      "timeout 20",
      "session ann",
      "session bob",
      "session bea",
      "session new",
      "session mal",
      "session bad",
      "session slow",
      "session other",
      "send ann " + login("tok-ann"),
      R"(expect ann logged {"logged": true, "is_admin": true, "player_name": "Ann"})",
      "send bob " + login("tok-bob", "1.0"),
      "expect bob update_client",
      "send bob " + login("tok-bob"),
      R"(expect bob logged {"is_admin": false, "player_name": "Bob"})",
      "send bea " + login("tok-bea"),
      R"(expect bea logged {"player_name": "Bea"})",
      "send new " + login("tok-new"),
      "expect new profile_name_required",
      R"(send new {"action": "account.choose_profile_name", "token": "tok-new", "name": "Newt", "nickname": "x", "version": "2026.9.25", "uuid": "d", "serial_number": "s", "channel": "english"})",
      R"(expect new logged {"player_name": "Newt"})",
      "send mal " + login("tok-mal"),
      "expect mal player_banned",
      "send bad " + login("tok-500"),
      "expect bad auth_failed",
      "send bad " + login("tok-html"),
      "expect bad auth_failed",
      "send bad " + login("tok-banfail"),
      "expect bad auth_failed",
      "send bad " + login("tok-late"),
      "expect bad auth_failed",
      // A slow login holds up nobody else.
      "send slow " + login("tok-slow"),
      R"(send other {"action": "announce"})",
      "timeout 2",
      "expect other announce",
      "timeout 20",
      "expect slow logged",
      // Chat: language channel, privately, to nobody, too long, too fast.
      R"(send ann {"action": "com.message", "message": "hello all", "channel": "english"})",
      R"(expect bob message {"message": "hello all", "who": "Ann"})",
      R"(send bob {"action": "com.private_message", "who": "ann", "message": "psst"})",
      R"(expect ann private_message {"message": "psst", "sender": "Bob"})",
      R"(expect bob sent_private_message {"recipient": "ann"})",
      R"(send bob {"action": "com.private_message", "who": "ghost", "message": "hi"})",
      R"(expect bob error_ {"message": "That player is not online, or does not exist."})",
      R"(send bob {"action": "com.message", "message": ")" + long_line + R"(", "channel": "english"})",
      R"(expect bob announce {"announce": "Your message is too long."})",
      R"(send bea {"action": "com.message", "message": "1", "channel": "english"})",
      R"(send bea {"action": "com.message", "message": "2", "channel": "english"})",
      R"(send bea {"action": "com.message", "message": "3", "channel": "english"})",
      R"(send bea {"action": "com.message", "message": "4", "channel": "english"})",
      R"(send bea {"action": "com.message", "message": "5", "channel": "english"})",
      R"(send bea {"action": "com.message", "message": "6", "channel": "english"})",
      R"(expect bea announce {"announce": "You are sending messages too fast. Please wait a moment."})",
      // Rights: a player's /ban is refused (and sends no request).
      "send bob " + command("ban", Json::array({"3"})),
      R"(expect bob announce {"announce": "Sorry, you're not an admin"})",
      "send bea " + command("secret", Json::array({"beta", "only"})),
      R"(expect bea message {"message": "beta only", "who": "Bea via secret"})",
      // The admin: /warn, /global_mute, /mute_all (a muted /me is dropped).
      "send ann " + command("warn", Json::array({"Bob", "be", "nice"})),
      R"(expect bob announce {"announce": "Warn from Ann: be nice", "show": 1})",
      R"(expect ann announce {"announce": "You have sent a warn to Bob"})",
      "send ann " + command("global_mute", Json::array({"Bob"})),
      R"(expect bob announce {"announce": "You have been muted"})",
      R"(expect ann announce {"announce": "Bob has been globally muted"})",
      "send bob " + command("me", Json::array({"whispers"})),
      "expect_none ann announce 1",
      "send ann " + command("mute_all", Json::array()),
      R"(expect bea announce {"announce": "The server chats have been disabled"})",
      // /ban of a connected account: the notice, then its session ends.
      "send ann " + command("ban", Json::array({"3"})),
      "expect bea player_banned",
      "wait 3",
      // A new session: not signed in, so the command table ignores it.
      "send bea " + command("admins", Json::array()),
      "expect_none bea announce 2",
  };
  const auto run = run_probe(dir, port, script, "probe");
  EXPECT_EQ(run.status, 0) << run.out;
  // The other session was answered before the slow login ended.
  const auto other_at = run.out.find(R"(other ch0 {"action": "announce")");
  const auto slow_at = run.out.find(R"(slow ch0 {"action": "logged")");
  // Both texts must be found before they are compared: npos is the largest value, so a missing
  // "slow" line would otherwise satisfy the order check.
  ASSERT_NE(other_at, std::string::npos) << run.out;
  ASSERT_NE(slow_at, std::string::npos) << run.out;
  EXPECT_LT(other_at, slow_at);

  // Requests seen: one ban (the admin's), the mute stored for Bob's account.
  const auto bans = service.requests_to("user/ban/");
  // Bob's refused /ban and Ann's accepted one name the same player, so only the count shows that
  // Bob's never reached the service. It also guards the bans[0] below.
  ASSERT_EQ(bans.size(), 1u);
  // Compared as exact text: the id goes out as the string the admin typed, "3" and not 3, and the
  // spacing is part of the match.
  EXPECT_EQ(bans[0].body, R"({"player_id": "3"})");
  // Waits up to 5 seconds, as the update may still be on its way when the probe ends. The loop
  // then searches every update, so the mute need not be the first.
  ASSERT_TRUE(service.wait_for("user/update/", 1, 5.0));
  bool mute_stored = false;
  for (const auto& r : service.requests_to("user/update/"))
    if (r.body == R"({"token": "tok-bob", "is_muted": true})") mute_stored = true;
  EXPECT_TRUE(mute_stored);

  // The logs are read only after the process has ended, because the last records are written
  // during the orderly shutdown.
  server.signal(SIGTERM);
  ASSERT_TRUE(server.wait(kProcessWait));

  // Secrets: never in the server's logs or console; at the service only in
  // JSON bodies and the key header.
  const std::string logs = dir.log("debug.log") + dir.log("error.log") + server.out() + server.err();
  // Without this, empty logs would pass every search for a secret below.
  EXPECT_FALSE(logs.empty());
  for (const std::string& secret : std::vector<std::string>{"tok-ann", "tok-bob", "tok-slow", "tok-banfail", kKey}) {
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
  }
  for (const auto& r : service.requests()) {
    // Bodies are left out of these checks because the token belongs there.
    EXPECT_EQ(r.path.find("tok-"), std::string::npos);
    EXPECT_EQ(r.query.find("tok-"), std::string::npos);
    for (const auto& [k, v] : r.headers) {
      if (k == "X-API-Key") {
        EXPECT_EQ(v, kKey);
        // Skips the checks below, which would reject the key in the one header meant to hold it.
        continue;
      }
      EXPECT_EQ(v.find("tok-"), std::string::npos) << k;
      EXPECT_EQ(v.find(kKey), std::string::npos) << k;
    }
  }
}

TEST(AccountsEndToEnd, PlainHttpOnlyToLoopback) {
  for (const std::string url : {"http://example.com", "ftp://127.0.0.1", ""}) {
    ServerDir dir("http-refused");
    dir.write("config.json",
              tessal::utils::wire::dump(server_config(testing::free_udp_port(), url, "")));
    Process server(dir.exe(), {}, dir.path(), "server");
    const auto status = server.wait(kProcessWait);
    // No status means the server was still running at the deadline, so it accepted the URL.
    ASSERT_TRUE(status) << url;
    EXPECT_NE(*status, 0) << url;
    // A crash would also give a non-zero status; the prefix shows that the start was refused on
    // purpose.
    EXPECT_NE(server.err().find("Refusing to start: "), std::string::npos) << url << server.err();
  }
}

}  // namespace
}  // namespace accounts_e2e_test
}  // namespace game_server
