// An offline match's chat and administrator tools on the real clock, run by
// duskward-headless beside the real `server --offline` child it starts: the
// chat key refused offline, the debug menu giving the player 10000 points,
// and a second client (the `probe`, signed in to the same child as an
// administrator) announcing to every player and giving the player a weapon.
// One match serves all of them: a real-clock run costs CI time. The probe
// comes twice: first to make the lone player sturdy (an administrator's
// "/life"), so that round 1's zombies cannot end the match while the run is
// at its menus; then with the announcement and the weapon.
//
// The probe finds the child as any other client would: the child is the
// offline server of this run's application directory, and its port is the
// one on its command line. An offline server makes every player an
// administrator, so the probe needs no account.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <regex>
#include <thread>

#include "game_client/application.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "tessal/utils/wire.hpp"

namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using tessal::testing::TempDir;
using tessal::utils::Json;

// Frames are real time here: a cap is a bound, not a pace.
constexpr const char* kLongCap = "cap 100000\n";
// How long the test waits for the client to be in the match and ready for
// the probe (a loaded sanitizer build takes tens of seconds to start both).
constexpr auto kReadyWait = std::chrono::seconds(180);
// How long the probe may wait for each answer.
constexpr int kProbeTimeout = 30;
// The administrators' announcement the probe makes.
constexpr const char* kAnnouncement = "The server has been restarted.";
// The lone player's health while the run is at its menus: round 1's bites
// take about 20 each.
constexpr const char* kSturdy = "100000";

const fs::path kProbe = fs::path(TESSAL_BINARY_DIR) / "game_server/tools/probe/probe";

// The UDP port on the offline child's command line ("--port N").
std::optional<int> child_port(pid_t pid) {
  const std::string args = read(fs::path("/proc") / std::to_string(pid) / "cmdline");
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < args.size()) {
    const auto end = std::min(args.find('\0', at), args.size());
    words.push_back(args.substr(at, end - at));
    at = end + 1;
  }
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "--port") return std::stoi(words[i + 1]);
  }
  return std::nullopt;
}

std::string send(const std::string& who, const Json& message) {
  return "send " + who + " " + tessal::utils::wire::dump(message) + "\n";
}

class MatchAdminHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DUSKWARD_SPEECH_LOG");
    app = work.path() / "app";
    work.write("app/config/game.conf",
               "[settings]\nfirst_start = False\nplay_logo_on_startup = False\noffline_zombie_mode = easy\n");
  }
  std::vector<std::string> env() const {
    return {"DUSKWARD_CLIENT_VERSION=" + game_client::application::version()};
  }
  std::vector<pid_t> children() const { return offline_children(app / "offline-server/server"); }
  std::string evidence(const std::string& name) const {
    const std::string server = read(app / "logs/offline-server.log");
    return diagnostics(work, name, app) + "--- probes\n" + read(work.path() / "guard.out") +
           read(work.path() / "gifts.out") +
           "--- offline-server.log (end)\n" + server.substr(server.size() > 4000 ? server.size() - 4000 : 0);
  }
  fs::path flag(const std::string& name) const { return work.path() / name; }

  // A probe script's start: a session signed in to the child as "warden",
  // an administrator there.
  static std::string signed_in() {
    std::string s = "timeout " + std::to_string(kProbeTimeout) + "\nsession warden\n";
    s += send("warden", Json{{"action", "account.login"},
                             {"nickname", "warden"},
                             {"token", ""},
                             {"version", game_client::application::version()},
                             {"uuid", "probe-warden"},
                             {"serial_number", "probe-warden"},
                             {"channel", "english"}});
    s += R"(expect warden logged {"logged": true, "is_admin": true})" "\n";
    return s;
  }
  // First visit: the lone player made sturdy, so that round 1's zombies
  // (whose spawns and routes are the server's random draws) cannot end
  // the match while the run is at its menus.
  static std::string guard_script() {
    return signed_in() +
           send("warden", Json{{"action", "command"}, {"command", "life"}, {"values", {kSturdy, "player"}}}) +
           "expect warden announce " +
           tessal::utils::wire::dump(Json{{"announce", std::string("Set health of player to ") + kSturdy}}) + "\n";
  }
  // Second visit: the administrators' announcement and the weapon.
  static std::string gifts_script() {
    std::string s = signed_in();
    // The administrators' announcement to every connected player. (The
    // command table's free-text "announce" is out of reach from the wire:
    // the typed word is the channel's own, which answers the welcome text
    // to the sender alone, and the table's handlers are not module actions.)
    s += send("warden", Json{{"action", "command"}, {"command", "restart"}, {"values", Json::array()}});
    s += "expect warden announce " +
         tessal::utils::wire::dump(Json{{"announce", kAnnouncement}, {"show", "0"}}) + "\n";
    s += send("warden", Json{{"action", "command"}, {"command", "weapon"}, {"values", {"corvane", "player"}}});
    // Time for the weapon to reach the client before the probe leaves.
    s += "wait 2\n";
    return s;
  }
  // Once the client has touched `ready`, runs the probe script against the
  // child and touches `done` (the client's script goes on either way);
  // the probe's exit status (-1: it never ran).
  int probe_when(const std::string& ready, const std::string& tag, const std::string& script,
                 const std::string& done) {
    const auto until = std::chrono::steady_clock::now() + kReadyWait;
    while (!fs::exists(flag(ready))) {
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto pids = children();
    if (pids.size() != 1) return -1;
    const auto port = child_port(pids[0]);
    if (!port) return -1;
    const auto file = work.write(tag + ".script", script);
    const std::string line = quoted(kProbe.string()) + " --port " + std::to_string(*port) + " " +
                             quoted(file.string()) + " > " + quoted((work.path() / (tag + ".out")).string()) +
                             " 2>&1";
    const int status = std::system(line.c_str());
    work.write(done, "");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir work;
  fs::path app;
};

// Into the match: the menu, the child in easy mode, the match scene.
std::string into_the_match() {
  return std::string(kLongCap) +
         "wait scene MainMenu\n"
         "cap 3000\n"
         "key DOWN\n"
         "key DOWN\n"
         "wait speech Play offline\n"
         "key RETURN\n"
         "wait speech Starting offline game...\n"
         "cap 6000\n"
         "wait scene VelvetReel\n"
         "wait sound wind1\n"
         // The local player's record follows the manifest.
         "wait frames 60\n";
}

// One offline match: the probe's first visit sets the player's health (the
// reply is spoken); the chat key is refused; the debug menu (F10) gives
// "player (You)" 10000 points and the server's reply and the points key
// say so; then a probe signed in to the same child announces to every
// player (spoken, and read again from "Server announces") and gives the
// player the corvane (its pick-up cue).
TEST_F(MatchAdminHeadless, ChatRefusedOfflineDebugPointsThenAProbesAnnouncementAndWeapon) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  if (!fs::exists(kProbe)) GTEST_SKIP() << "no probe program";
  const std::string heard = std::string("Server: ") + kAnnouncement;
  const std::string script = into_the_match() +
                             // The probe's first visit makes the player sturdy.
                             "touch " + flag("in-match").string() + "\n"
                             "wait speech Server: Your health has been set to " + kSturdy + "\n"
                             "key M\n"
                             "wait speech Chat is unavailable while playing offline.\n"
                             "key F10\n"
                             "wait speech Debug Menu\n"
                             "key DOWN\n"
                             "wait speech Give weapon\n"
                             "key DOWN\n"
                             "wait speech Give perk\n"
                             "key DOWN\n"
                             "wait speech Give points\n"
                             "key RETURN\n"
                             "wait speech Enter points amount:\n"
                             "type 10000\n"
                             "key RETURN\n"
                             "wait speech Select player:\n"
                             "key DOWN\n"
                             "wait speech player (You)\n"
                             "key RETURN\n"
                             "wait speech Server: You've received 10000 points\n"
                             "key P\n"
                             "wait speech Server: 10000\n"
                             // The probe's second visit.
                             "touch " + flag("menus-done").string() + "\n"
                             "wait speech " + heard + "\n"
                             "wait sound wpn_pickup\n"
                             "wait file " + flag("gifts-done").string() + "\n"
                             // The announcement kept under "Server announces".
                             // (A key is let go a frame after it is pressed: a
                             // pause between presses makes each its own.)
                             "key S\n"
                             "wait speech Local chat\n"
                             "wait frames 10\n"
                             "key S\n"
                             "wait speech Private Messages\n"
                             "wait frames 10\n"
                             "key S\n"
                             "wait speech Server announces\n"
                             "wait frames 10\n"
                             "key W\n"
                             "wait frames 10\n"
                             "key W\n"
                             "wait frames 10\n"
                             "key W\n"
                             "wait speech " + heard + "\n"
                             "quit\n";
  auto probes = std::async(std::launch::async, [this] {
    const int guard = probe_when("in-match", "guard", guard_script(), "guard-done");
    const int gifts = probe_when("menus-done", "gifts", gifts_script(), "gifts-done");
    return std::make_pair(guard, gifts);
  });
  const int status = run(work, "match", app, script, {"--real-clock"}, env());
  // A client that failed early never says it is ready: the probes go on
  // and give up.
  for (const char* name : {"in-match", "menus-done"}) {
    if (!fs::exists(flag(name))) work.write(name, "");
  }
  const auto [guard_status, gifts_status] = probes.get();
  ASSERT_EQ(status, 0) << evidence("match");
  EXPECT_EQ(guard_status, 0) << evidence("match");
  EXPECT_EQ(gifts_status, 0) << evidence("match");

  const std::string speech = read(app / "speech.log");
  EXPECT_NE(speech.find("Chat is unavailable while playing offline.\n"), std::string::npos);
  // The points asked for after the gift are the gift (the server set them).
  EXPECT_NE(speech.find("\nServer: 10000\n"), std::string::npos) << speech;
  // The announcement was spoken on arrival and again when read from its category.
  std::size_t times = 0;
  for (auto at = speech.find(heard + "\n"); at != std::string::npos; at = speech.find(heard + "\n", at + 1)) ++times;
  EXPECT_GE(times, 2u) << speech;
  const auto rows = sound_log::read(app / "sounds.log");
  EXPECT_EQ(sound_log::plays(rows, "wpn_pickup").size(), 1u);
  EXPECT_FALSE(sound_log::plays(rows, "server_announce").empty());
  EXPECT_TRUE(children().empty());
}

}  // namespace
