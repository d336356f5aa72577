// A running match on the real `server` online against the stand-in web
// service (HTTPS) keeps streaming zombie positions while another session's
// sign-in waits 4 s for the service, and a third session is answered
// meanwhile: web calls never hold up the network loop or the match's loop.
#include <gtest/gtest.h>

#include <csignal>

#include "support/probe_script.hpp"
#include "support/standin_service.hpp"

namespace game_server {
namespace {

using tessal::utils::Json;
using namespace testing;

constexpr double kProcessWait = 30.0;
constexpr double kRunWait = 150.0;
constexpr const char* kKey = "srv-key-match";
// The stand-in's delay on one sign-in.
constexpr double kSlowLogin = 4.0;

std::string token_login(const std::string& who, const std::string& token) {
  return send(who, Json{{"action", "account.login"},
                        {"nickname", "typed"},
                        {"token", token},
                        {"version", "2026.9.25"},
                        {"uuid", "dev-" + token},
                        {"serial_number", "serial"},
                        {"channel", "english"}});
}

Json account(int id, const std::string& name, bool admin) {
  return Json{{"player_id", id}, {"name", name}, {"is_admin", admin}, {"is_beta", false}, {"is_muted", false}};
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
  dir.write("config.json",
            tessal::utils::wire::dump(Json{{"port", port},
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
                                           {"zombie_mode", "normal"}}));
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

}  // namespace
}  // namespace game_server
