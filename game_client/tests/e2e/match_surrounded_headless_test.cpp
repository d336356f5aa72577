// The lone player surrounded in an offline match on the real clock, run by
// duskward-headless beside the real `server --offline` child it starts. The
// player stands at the spawn (a corner of the foyer) with the pistol and
// fires into the air now and then (a zombie that wandered off may not find
// a silent player for minutes; a shot draws every zombie that hears it):
// round 1's zombies come in at the windows and walk to it. Once two of them
// are within 10 units in one frame the client tells the server
// ("maps.is_surrounded"), and the server, in its debug mode (an offline
// server's), writes down how many stand within its own reach.
//
// A probe signed in to the child as an administrator makes the player
// sturdy first: the zombies bite while they gather, and a downed player's
// frames send nothing. The evidence: requests.log (the request and its
// frame), the sound log (zombies heard near the player before it) and the
// child's log (the server's line).
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <regex>

#include "game_client/application.hpp"
#include "game_client/tests/e2e/admin_probe.hpp"
#include "game_client/tests/e2e/request_log.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using tessal::testing::TempDir;

// The client reports a crowd of two zombies within this many units.
constexpr double kSurroundRange = 10.0;
// Round 1 in easy mode sends a zombie every few seconds, each walking from
// its window to the player: a minute of real time is plenty, yet bounded.
constexpr const char* kGatherCap = "cap 3600\n";
// A shot into the air every 8 s (240 turns of two frames, the first the shot).
constexpr int kTurnsPerShot = 240;

std::string shots_into_the_air() { return "SPACE," + repeated_keys("-", kTurnsPerShot - 1); }
// Zombie sounds this long before the request (ms) count as its witnesses: a
// zombie that stands biting the player is silent between its bites.
constexpr double kWitnessMs = 5000.0;
// A zombie is heard only at its sounds, a footstep as its record moves onto
// a new unit: one that has just come within the range was last heard up to
// this far (units) beyond it.
constexpr double kHeardPlaceLag = 1.0;

class MatchSurroundedHeadless : public admin_probe::OfflineMatchRun {
 protected:
  std::string server_log() const { return read(app / "logs/offline-server.log"); }
  std::string evidence(const std::string& name) const {
    const std::string server = server_log();
    return diagnostics(work, name, app) + "--- probe\n" + read(work.path() / "guard.out") +
           "--- offline-server.log (end)\n" + server.substr(server.size() > 4000 ? server.size() - 4000 : 0);
  }
};

// Two zombies within 10 units of a player standing still: the client sends
// "maps.is_surrounded" (nothing more in the message), the server handles it
// and logs the count within its own reach for that player.
TEST_F(MatchSurroundedHeadless, TwoZombiesNearAStillPlayerAreReportedAndTheServerHandlesIt) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  if (!fs::exists(admin_probe::kProbe)) GTEST_SKIP() << "no probe program";
  auto guard = std::async(std::launch::async, [this] {
    return admin_probe::run_when(work, app, "in-match", "guard", admin_probe::sturdy_script(), "guard-done");
  });
  const std::string script = admin_probe::into_the_match() + "touch " + (work.path() / "in-match").string() + "\n" +
                             "wait speech " + admin_probe::kSturdySpoken + "\n" +
                             // The pistol, not the knife a match starts with.
                             "key 2\n"
                             "wait speech m1911\n" +
                             kGatherCap + "repeat " + shots_into_the_air() + " every 2 until request maps.is_surrounded\n" +
                             // The server's turn: its handling is written down
                             // before the client quits it.
                             "wait frames 30\n"
                             "quit\n";
  const int status = run(work, "surrounded", app, script, {"--real-clock"}, env());
  if (!fs::exists(work.path() / "in-match")) work.write("in-match", "");
  const int guard_status = guard.get();
  ASSERT_EQ(status, 0) << evidence("surrounded");
  EXPECT_EQ(guard_status, 0) << read(work.path() / "guard.out");

  const auto requests = request_log::read(app / "requests.log");
  const auto reports = request_log::sent(requests, "maps.is_surrounded");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].message, (tessal::utils::Json{{"action", "maps.is_surrounded"}}));
  // The player stood still: it asked to move nowhere.
  EXPECT_TRUE(request_log::sent(requests, "maps.move_object").empty());

  // Zombies were heard within the report's range just before it (their
  // steps and voices carry their places).
  const auto rows = sound_log::read(app / "sounds.log");
  // A zombie's sound in the witness window before the report.
  const auto heard_before_report = [&](const sound_log::Row& r) {
    return r.event == "play" && sound_log::named(r, "zmb_.*") && r.ms <= reports[0].ms &&
           r.ms >= reports[0].ms - kWitnessMs;
  };
  const auto near = std::count_if(rows.begin(), rows.end(), [&](const sound_log::Row& r) {
    return heard_before_report(r) && r.channel != 0 && r.distance && *r.distance <= kSurroundRange + kHeardPlaceLag;
  });
  const auto heard_before = [&] {
    std::string out;
    for (const auto& r : rows) {
      if (heard_before_report(r)) out += " " + r.name + "@" + std::to_string(r.distance.value_or(-1.0));
    }
    return out;
  };
  EXPECT_GT(near, 0) << "no zombie heard within " << kSurroundRange + kHeardPlaceLag
                     << " units before the report; heard (name@distance):" << heard_before();

  // The server's line for the offline player (the name the probe's "/life"
  // names; the reach in the line is the server's own).
  const std::regex handled("maps\\.is_surrounded from player: [0-9]+ zombies within [0-9.]+");
  EXPECT_TRUE(std::regex_search(server_log(), handled)) << evidence("surrounded");
}

}  // namespace
