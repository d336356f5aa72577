// Two players in one match end to end, on the real clock: a real online
// `server` on loopback (accounts from the server's web stand-in), two
// duskward-headless processes signed in through their own account stand-ins
// and browser scripts, Ann hosting a public game and Bob joining it. A probe
// signed in as the administrator "Warden" sets health (to keep a player
// standing, or to let one bite down the host). The scripts and the test keep
// in step through flag files (`touch` / `wait file`).
//
// Runs: each player's keys move his own character (the server's positions,
// each one's location key and listener follow), a bite downs the host only,
// the joiner revives the host and the weapon the host then holds fires; and
// the joiner leaving while the host is down ends the match for the host at
// once, who returns to the lobby.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "game_client/tests/e2e/two_clients.hpp"

namespace match_two_players_headless_test {
namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using tessal::utils::Json;
using two_clients::kGamesMenu;
using two_clients::kIntoLobby;
using two_clients::Player;

const fs::path kProbe = fs::path(TESSAL_BINARY_DIR) / "game_server/tools/probe/probe";
// How long the test's side waits for a client's flag (a loaded sanitizer
// build takes tens of seconds to start two clients; a zombie takes its own
// time to reach the host).
constexpr auto kFlagWait = std::chrono::seconds(240);
// The host hears the game over within this long of the joiner's leaving:
// the departure itself ends the match, where the old code never ended it.
// Between the two flags lie the joiner's menu, his scene switch and goodbye,
// the server's turn and the host's frame, each of them slow in a sanitised
// build on a loaded machine (8 s was seen once at load 40); a match that
// waited for anything else (the transport's 30 s give-up) stays far outside.
constexpr double kGameoverBound = 12.0;
// Health that no round-1 zombie takes away in a run, and health one bite
// (20) takes: the server downs at 0.
constexpr const char* kSturdy = "100000";
constexpr const char* kOneBite = "20";

const Player kAnn{"Ann", 1, false, "en", {"Ann Player", "access-ann-2e71", "refresh-ann-90c4"}};
const Player kBob{"Bob", 2, false, "en", {"Bob Player", "access-bob-5d13", "refresh-bob-18fa"}};
constexpr const char* kWardenToken = "access-warden-7b20";

class MatchTwoPlayersHeadless : public two_clients::TwoClients {
 protected:
  MatchTwoPlayersHeadless() : TwoClients(kAnn, kBob, {"client-two-players", "srv-key-two-players", "two", false}) {}

  void SetUp() override {
    TwoClients::SetUp();
    web->add_account(kWardenToken, Json{{"player_id", 3},
                                        {"name", "Warden"},
                                        {"is_admin", true},
                                        {"is_beta", false},
                                        {"is_muted", false}});
  }

  std::string touch(const std::string& name) const { return "touch " + flag(name) + "\n"; }
  std::string wait_file(const std::string& name) const { return "wait file " + flag(name) + "\n"; }

  // Waits for a flag; false when it never came.
  bool wait_for(const std::string& name) const {
    const auto until = std::chrono::steady_clock::now() + kFlagWait;
    while (!fs::exists(flags() / name)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  double seconds_between(const std::string& from, const std::string& to) const {
    return std::chrono::duration<double>(fs::last_write_time(flags() / to) - fs::last_write_time(flags() / from))
        .count();
  }

  // The administrator's health settings, once `ready` is there; `done` is
  // touched whatever happens, so the clients never wait for it in vain.
  int probe_life(const std::string& ready, const std::vector<std::pair<std::string, std::string>>& lives,
                 const std::string& done) {
    int status = -1;
    if (wait_for(ready)) {
      std::string s = "timeout 30\nsession warden\n";
      s += "send warden " +
           tessal::utils::wire::dump(Json{{"action", "account.login"},
                                          {"nickname", "typed"},
                                          {"token", kWardenToken},
                                          {"version", game_client::application::version()},
                                          {"uuid", "probe-warden"},
                                          {"serial_number", "probe-warden"},
                                          {"channel", "english"}}) +
           "\n";
      s += R"(expect warden logged {"player_name": "Warden"})" "\n";
      for (const auto& [health, who] : lives) {
        s += "send warden " +
             tessal::utils::wire::dump(Json{{"action", "command"}, {"command", "life"}, {"values", {health, who}}}) +
             "\n";
        s += "expect warden announce " +
             tessal::utils::wire::dump(Json{{"announce", "Set health of " + who + " to " + health}}) + "\n";
      }
      // Said as the game client says it, so the next turn may sign in as
      // Warden again (no two live sessions share a name).
      s += "send warden " + tessal::utils::wire::dump(Json{{"action", "disconnect"}}) + "\n";
      const auto file = work.write(done + ".script", s);
      const std::string line = quoted(kProbe.string()) + " --port " + std::to_string(port) + " " +
                               quoted(file.string()) + " >> " + quoted((work.path() / "warden.out").string()) +
                               " 2>&1";
      const int raw = std::system(line.c_str());
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    work.write("flags/" + done, "");
    return status;
  }

  // A client that ended early leaves the other waiting for its flags:
  // those not there yet are touched, so that the other ends at its next
  // wait rather than at its cap (those there keep their times).
  void client_ended() override {
    for (const char* name : {"public", "Ann-in-match", "Bob-in-match", "Ann-walked", "Bob-walked", "Ann-down",
                             "Ann-fired", "Bob-done"}) {
      if (!fs::exists(flags() / name)) work.write(std::string("flags/") + name, "");
    }
  }

  std::string evidence(const std::string& tag) const {
    std::string out;
    for (const auto* p : {&kAnn, &kBob}) {
      out += "===== " + p->name + "\n" + diagnostics(work, tag + "-" + p->name, app_of(*p)) +
             "--- received.log (end)\n" + tail(read(app_of(*p) / "received.log"));
    }
    std::string logs;
    std::error_code ec;
    if (dir) {
      for (const auto& entry : fs::directory_iterator(dir->path() / "logs", ec)) logs += read(entry.path());
    }
    return out + "===== warden\n" + read(work.path() / "warden.out") + "===== server\n" + tail(logs) +
           (server ? tail(server->out() + server->err()) : std::string());
  }
};

const std::string kIntoMatch =
    "cap 6000\n"
    "wait speech Loading resources, please wait...\n"
    "wait scene VelvetReel\n"
    "wait sound round_start\n"
    // The local player's record follows the start; a key before it is dropped.
    "wait player\n";

// Messages of `action` that a client handed its handlers, in order: the
// message's frame and text.
std::vector<std::pair<long, Json>> received_of(const fs::path& app, const std::string& action) {
  std::vector<std::pair<long, Json>> out;
  for (const auto& line : lines(app / "received.log")) {
    const auto a = line.find('\t');
    const auto b = a == std::string::npos ? a : line.find('\t', a + 1);
    const auto c = b == std::string::npos ? b : line.find('\t', b + 1);
    if (c == std::string::npos || line.substr(b + 1, c - b - 1) != action) continue;
    try {
      out.emplace_back(std::stol(line.substr(0, a)), tessal::utils::wire::parse(line.substr(c + 1)));
    } catch (const std::exception&) {
    }
  }
  return out;
}

// The first frame a client sent `action`, or -1.
long first_request(const fs::path& app, const std::string& action) {
  for (const auto& line : lines(app / "requests.log")) {
    const auto a = line.find('\t');
    const auto b = a == std::string::npos ? a : line.find('\t', a + 1);
    const auto c = b == std::string::npos ? b : line.find('\t', b + 1);
    if (c != std::string::npos && line.substr(b + 1, c - b - 1) == action) return std::stol(line.substr(0, a));
  }
  return -1;
}

// Both into the match: Ann creates the public game and starts it once Bob
// has joined.
std::pair<std::string, std::string> into_match(std::function<std::string(const std::string&)> touch,
                                               std::function<std::string(const std::string&)> wait_file) {
  const std::string ann = kIntoLobby + kGamesMenu +
                          "key RETURN\n" + touch("public") +
                          "wait speech Bob Has joined this game\n"
                          "wait frames 30\n"
                          "key END\n"
                          "wait speech Leave game\n"
                          "key UP\n"
                          "wait speech Start game\n"
                          "key RETURN\n" +
                          kIntoMatch + touch("Ann-in-match");
  const std::string bob = kIntoLobby + "cap 6000\n" + wait_file("public") + "cap 3000\n" + kGamesMenu +
                          "key DOWN\n"
                          "key DOWN\n"
                          "wait speech Join a public game\n"
                          "key RETURN\n"
                          "wait speech Velvet reel with Ann\n"
                          "key HOME\n"
                          "wait speech Velvet reel with Ann\n"
                          "key RETURN\n"
                          "wait speech Bob Has joined this game\n" +
                          kIntoMatch + touch("Bob-in-match");
  return {ann, bob};
}

TEST_F(MatchTwoPlayersHeadless, EachPlaysHisOwnCharacterABiteDownsTheHostAndTheRevivedHostsWeaponFires) {
  if (!fs::exists(game_server::testing::kServerExe) || !fs::exists(kProbe)) GTEST_SKIP() << "no server or probe";
  start_server();
  ASSERT_FALSE(HasFatalFailure());
  const auto t = [this](const std::string& n) { return touch(n); };
  const auto w = [this](const std::string& n) { return wait_file(n); };
  auto [ann, bob] = into_match(t, w);
  const std::string sturdy = std::string("wait speech Server: Your health has been set to ") + kSturdy + "\n";
  // Ann three steps east, Bob two north, from the spawn (1, 1): each one's
  // listener stands on his own place, and his location key speaks it.
  ann += w("sturdy") + sturdy +
         "repeat toward@4;1 every 20 until place 4;1\n"
         "key C\n"
         "wait speech 4.0, 1.0.\n" +
         t("Ann-walked") + w("Bob-walked") +
         // One bite will down her now; the zombies take their own routes.
         "wait speech Server: Your health has been set to " + kOneBite + "\n"
         "cap 100000\n"
         "wait sound deathloop\n" + t("Ann-down") +
         // Bob's revive brings her perk machines' sounds back; then the
         // weapon it gave her, in slot 2.
         "cap 3000\n"
         "wait sound perk_machine\n"
         "wait frames 30\n"
         "key 2\n"
         "wait frames 20\n"
         "key SPACE\n"
         "wait request maps.fire_weapon\n" + t("Ann-fired") + w("Bob-done") + "quit\n";
  bob += w("sturdy") + sturdy +
         "repeat toward@1;3 every 20 until place 1;3\n"
         "key C\n"
         "wait speech 1.0, 3.0.\n" +
         t("Bob-walked") + "cap 100000\n" + w("Ann-down") + "cap 3000\n" +
         "wait frames 30\n"
         "key U\n"
         "wait request maps.revive\n" +
         // The server's relay of her shot, heard at her place (its answer
         // to her went out before it).
         w("Ann-fired") + "wait sound-match [a-z0-9]+_shot[0-9]+\n" + t("Bob-done") + "quit\n";

  auto turns = std::async(std::launch::async, [this] {
    int first = -1, second = -1;
    if (wait_for("Ann-in-match")) first = probe_life("Bob-in-match", {{kSturdy, "Ann"}, {kSturdy, "Bob"}}, "sturdy");
    if (wait_for("Ann-walked")) second = probe_life("Bob-walked", {{kOneBite, "Ann"}}, "one-bite");
    return std::pair{first, second};
  });
  const auto [ann_status, bob_status] = run_both("play", ann, bob);
  for (const char* name : {"Ann-in-match", "Ann-walked", "Bob-in-match", "Bob-walked"}) {
    if (!fs::exists(flags() / name)) work.write(std::string("flags/") + name, "");
  }
  const auto probes = turns.get();
  const auto revives = received_of(app_of(kAnn), "revive");
  ASSERT_FALSE(revives.empty()) << evidence("play");
  const std::string weapon = revives.back().second.value("weapon", "");
  EXPECT_EQ(ann_status, 0) << evidence("play");
  EXPECT_EQ(bob_status, 0) << evidence("play");
  EXPECT_EQ(probes.first, 0) << evidence("play");
  EXPECT_EQ(probes.second, 0) << evidence("play");

  // The server took each one's steps for his own character: both clients
  // heard it move Ann to (4, 1) and Bob to (1, 3).
  for (const auto* p : {&kAnn, &kBob}) {
    SCOPED_TRACE(p->name);
    bool ann_there = false, bob_there = false;
    for (const auto& [frame, m] : received_of(app_of(*p), "move_object")) {
      ann_there = ann_there || (m.value("name", "") == "Ann" && m["position"] == Json::array({4.0, 0.0, 1.0}));
      bob_there = bob_there || (m.value("name", "") == "Bob" && m["position"] == Json::array({1.0, 0.0, 3.0}));
    }
    EXPECT_TRUE(ann_there && bob_there) << evidence("play");
  }
  // The bite downed the host only: Bob's client never reported a death.
  EXPECT_EQ(first_request(app_of(kBob), "maps.die"), -1) << evidence("play");
  // The weapon "revive" named is the one Ann fired, and the server answered
  // the shot (its state to her, the shot to Bob).
  const long fired = first_request(app_of(kAnn), "maps.fire_weapon");
  ASSERT_GE(fired, 0);
  bool answered = false;
  for (const auto& [frame, m] : received_of(app_of(kAnn), "weapon_state")) {
    answered = answered || (frame >= fired && m.value("weapon", "") == weapon);
  }
  EXPECT_TRUE(answered) << weapon << "\n" << evidence("play");
  bool heard = false;
  for (const auto& [frame, m] : received_of(app_of(kBob), "shoot")) {
    heard = heard || (m.value("player", "") == "Ann" && m.value("weapon", "") == weapon);
  }
  EXPECT_TRUE(heard) << weapon << "\n" << evidence("play");
}

TEST_F(MatchTwoPlayersHeadless, TheJoinerLeavingADownedHostEndsTheMatchAtOnce) {
  if (!fs::exists(game_server::testing::kServerExe) || !fs::exists(kProbe)) GTEST_SKIP() << "no server or probe";
  start_server();
  ASSERT_FALSE(HasFatalFailure());
  const auto t = [this](const std::string& n) { return touch(n); };
  const auto w = [this](const std::string& n) { return wait_file(n); };
  auto [ann, bob] = into_match(t, w);
  ann += std::string("wait speech Server: Your health has been set to ") + kOneBite + "\n"
         "cap 100000\n"
         "wait sound deathloop\n" + t("Ann-down") +
         // Nobody is left standing once Bob is gone: the game over, at once.
         "cap 600\n"
         "wait sound mus_gameover\n" + t("gameover") +
         "cap 3000\n"
         "wait scene SafeZone\n"
         "quit\n";
  bob += std::string("wait speech Server: Your health has been set to ") + kSturdy + "\n"
         "cap 100000\n" + w("Ann-down") +
         "wait frames 30\n"
         "key ESCAPE\n"
         "wait speech Are you sure you want to exit?\n"
         "key DOWN\n"
         "wait speech Yes\n" + t("Bob-leaves") +
         "key RETURN\n"
         "wait scene MainMenu\n"
         "quit\n";
  auto turns = std::async(std::launch::async, [this] {
    int status = -1;
    if (wait_for("Ann-in-match")) status = probe_life("Bob-in-match", {{kOneBite, "Ann"}, {kSturdy, "Bob"}}, "lives");
    return status;
  });
  const auto [ann_status, bob_status] = run_both("leave", ann, bob);
  for (const char* name : {"Ann-in-match", "Bob-in-match"}) {
    if (!fs::exists(flags() / name)) work.write(std::string("flags/") + name, "");
  }
  EXPECT_EQ(turns.get(), 0) << evidence("leave");
  ASSERT_EQ(ann_status, 0) << evidence("leave");
  ASSERT_EQ(bob_status, 0) << evidence("leave");
  EXPECT_LT(seconds_between("Bob-leaves", "gameover"), kGameoverBound) << evidence("leave");
}

}  // namespace
}  // namespace match_two_players_headless_test
