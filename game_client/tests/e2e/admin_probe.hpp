// The `probe` as a second client of a run's offline child: it finds the
// child as any other client would (the child is the offline server of the
// run's application directory, its port the one on its command line), signs
// in as "warden" and, the offline server making every player an
// administrator, needs no account. Shared by the match runs: one makes the
// lone player sturdy so round 1's zombies cannot end the match while the
// run is busy elsewhere, another also announces and gives weapons.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "game_client/application.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "game_client/tests/support/menu_walk.hpp"
#include "tessal/utils/wire.hpp"

namespace admin_probe {

namespace fs = std::filesystem;
using tessal::utils::Json;

inline const fs::path kProbe = fs::path(TESSAL_BINARY_DIR) / "game_server/tools/probe/probe";
// How long a run waits for the client to be in the match and ready for the
// probe (a loaded sanitizer build takes tens of seconds to start both).
constexpr auto kReadyWait = std::chrono::seconds(180);
// How long the probe may wait for each answer.
constexpr int kProbeTimeout = 30;
// The lone player's health while a run needs it standing: round 1's bites
// take about 20 each.
constexpr const char* kSturdy = "100000";

// The UDP port on the offline child's command line ("--port N").
inline std::optional<int> child_port(pid_t pid) {
  const std::string args = headless_run::read(fs::path("/proc") / std::to_string(pid) / "cmdline");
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

inline std::string send(const std::string& who, const Json& message) {
  return "send " + who + " " + tessal::utils::wire::dump(message) + "\n";
}

// An administrator's command (the chat's "/word values...") from the
// probe's session.
inline std::string warden_command(const std::string& word, const Json& values = Json::array()) {
  return send("warden", Json{{"action", "command"}, {"command", word}, {"values", values}});
}

// A probe script's start: a session signed in to the child as "warden", an
// administrator there.
inline std::string signed_in() {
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

// The lone player made sturdy (an administrator's "/life"): round 1's
// zombies, whose spawns and routes are the server's random draws, cannot end
// the match. The client speaks the server's reply (see kSturdySpoken).
inline std::string sturdy_script() {
  return signed_in() +
         warden_command("life", {kSturdy, "player"}) +
         "expect warden announce " +
         tessal::utils::wire::dump(Json{{"announce", std::string("Set health of player to ") + kSturdy}}) + "\n";
}
inline const std::string kSturdySpoken = std::string("Server: Your health has been set to ") + kSturdy;

// The client's script into the offline match the probe joins: the main
// menu's "Play offline", the child in easy mode, the match scene, and the
// local player's record, which follows the manifest with the start's delayed
// part: from then on the server's record of the player is the match's, so a
// probe command sent after it (an administrator's "/life") reaches the
// record the match uses, not the lobby's. Frames are real time there, so
// its caps are bounds, not a pace.
inline std::string into_the_match() {
  return "cap 100000\n"
         "wait scene MainMenu\n"
         "cap 3000\n" +
         menu_walk::main_menu_to_play_offline() +
         "wait speech Starting offline game...\n"
         "cap 6000\n"
         "wait scene VelvetReel\n"
         "wait sound wind1\n"
         "wait player\n";
}

// Once the client's script has touched `work/ready`, runs `script` with the
// probe against the child of `app` and touches `work/done` (the client's
// script goes on either way); the probe's exit status (-1: it never ran).
// The probe's output is kept in `work/<tag>.out`. The script's session ends
// with a goodbye, as the game client's does, so that the next run may sign
// in as "warden" again (the server gives no two live sessions one name).
inline int run_when(const tessal::testing::TempDir& work, const fs::path& app, const std::string& ready,
                    const std::string& tag, const std::string& script, const std::string& done) {
  const auto until = std::chrono::steady_clock::now() + kReadyWait;
  while (!fs::exists(work.path() / ready)) {
    if (std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto pids = headless_run::offline_children(app / "offline-server/server");
  if (pids.size() != 1) return -1;
  const auto port = child_port(pids[0]);
  if (!port) return -1;
  const auto file = work.write(tag + ".script", script + send("warden", Json{{"action", "disconnect"}}));
  const std::string line = headless_run::quoted(kProbe.string()) + " --port " + std::to_string(*port) + " " +
                           headless_run::quoted(file.string()) + " > " +
                           headless_run::quoted((work.path() / (tag + ".out")).string()) + " 2>&1";
  const int status = std::system(line.c_str());
  work.write(done, "");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A place on the map's floor.
struct Place {
  double x = 0.0;
  double z = 0.0;
};
// Two places closer than this (map units) are the same place.
constexpr double kSamePlace = 0.01;

// How long a test waits for a flag the client's script touches (a loaded
// sanitizer build takes tens of seconds to start both programs; a zombie
// takes its own time to reach the player).
constexpr auto kFlagWait = std::chrono::seconds(180);

// The offline match runs' fixture: an app folder whose game.conf skips the
// first-start dialogs and the logo and asks the offline child for easy
// zombies, and the client version the harness reports. The client's script
// and the test's probes take turns through flag files in `work` (the
// script's `touch` and `wait file`).
class OfflineMatchRun : public ::testing::Test {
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
  // The offline server children of this run's application folder.
  std::vector<pid_t> children() const { return headless_run::offline_children(app / "offline-server/server"); }
  fs::path flag(const std::string& name) const { return work.path() / name; }
  // Waits for the client's flag; false when it never came.
  bool wait_for(const std::string& name) const {
    const auto until = std::chrono::steady_clock::now() + kFlagWait;
    while (!fs::exists(flag(name))) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  // Runs the client's `script` on the real clock beside the offline child it
  // starts; its exit status. A client that failed early never touches the
  // flags the test's side waits for (`awaited`): they are touched here, so
  // that side goes on and gives up instead of waiting out its bound.
  int run_match(const std::string& name, const std::string& script, std::initializer_list<const char*> awaited) {
    const int status = headless_run::run(work, name, app, script, {"--real-clock"}, env());
    for (const char* awaited_flag : awaited) {
      if (!fs::exists(flag(awaited_flag))) work.write(awaited_flag, "");
    }
    return status;
  }
  // A failed run's evidence: its diagnostics, the probes' output (`probes`:
  // their tags), and the end of the offline server's log.
  std::string evidence(const std::string& name, std::initializer_list<const char*> probes) const {
    std::string out = headless_run::diagnostics(work, name, app) + "--- probes\n";
    for (const char* tag : probes) out += headless_run::read(work.path() / (std::string(tag) + ".out"));
    const std::string server = headless_run::read(app / "logs/offline-server.log");
    return out + "--- offline-server.log (end)\n" + server.substr(server.size() > 4000 ? server.size() - 4000 : 0);
  }
  // The places the location key spoke ("x, z."), in order.
  std::vector<Place> spoken_places() const {
    std::vector<Place> spoken;
    const std::regex coordinates("(-?[0-9.]+), (-?[0-9.]+)\\.");
    for (const auto& line : headless_run::lines(app / "speech.log")) {
      std::smatch m;
      if (std::regex_match(line, m, coordinates)) spoken.push_back({std::stod(m[1]), std::stod(m[2])});
    }
    return spoken;
  }
  // The listener where the player stood at `place`: its first row there.
  static std::optional<sound_log::Row> listener_at(const std::vector<sound_log::Row>& rows, const Place& place) {
    for (const auto& r : rows) {
      if (r.event == "listener" && r.x && std::hypot(*r.x - place.x, *r.z - place.z) < kSamePlace) return r;
    }
    return std::nullopt;
  }

  tessal::testing::TempDir work;
  fs::path app;
};

}  // namespace admin_probe
