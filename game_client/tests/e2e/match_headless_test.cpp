// A whole offline match on the real clock, run by duskward-headless beside
// the real `server --offline` child it starts: "Play offline" from the main
// menu into Velvet Reel built from the manifest the server sent, the map's
// loops at their places, round 1's zombies coming in through a window, the
// player aiming, shooting and reloading, and the window closed mid-match.
// The transcript, the sound log and both programs' logs are the evidence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>

#include "game_client/application.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using sound_log::Row;
using tessal::testing::TempDir;

// Frames are real time here: a cap is a bound, not a pace.
constexpr const char* kLongCap = "cap 100000\n";
// Two places closer than this (map units) are the same place.
constexpr double kSamePlace = 0.01;
// A zombie's first footstep comes from within this of its window: the
// server places it up to 5 units from the window, and a footstep follows a
// whole unit walked (one more unit of margin).
constexpr double kNearWindow = 7.0;
// A bearing this close (degrees) is the same bearing.
constexpr double kSameBearing = 1.0;

struct Place {
  double x;
  double z;
};

// The manifest's own counts and places, read from the map file the server loads.
struct MapFile {
  std::map<std::string, std::vector<Place>> places;  // doors, windows, wall_weapons
  std::map<std::string, int> counts;                 // areas, walls, ... power_switch
};

MapFile read_map_file() {
  MapFile out;
  const auto lines = headless_run::lines(fs::path(TESSAL_SOURCE_DIR) / "game_server/map_definitions/vrl.yaml");
  const std::regex section("^([a-z_]+):.*");
  const std::regex entry("^  - .*");
  const std::regex position(".*position: \\[([-0-9.]+), ([-0-9.]+)\\].*");
  std::string current;
  for (const auto& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, section)) {
      current = m[1];
      if (current == "power_switch") out.counts[current] = 1;
      continue;
    }
    if (std::regex_match(line, entry)) ++out.counts[current];
    if (std::regex_match(line, m, position) && current != "power_switch") {
      out.places[current].push_back({std::stod(m[1]), std::stod(m[2])});
    }
  }
  return out;
}

bool at_place(const Row& row, const Place& place) {
  return row.x && std::hypot(*row.x - place.x, *row.z - place.z) < kSamePlace;
}

class MatchHeadless : public ::testing::Test {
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
  std::string client_log() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(app / "logs")) {
      if (entry.path().filename() != "offline-server.log") all += read(entry.path());
    }
    return all;
  }
  std::string evidence(const std::string& name) const {
    return diagnostics(work, name, app) + "--- offline-server.log (end)\n" + tail(read(app / "logs/offline-server.log"));
  }
  static std::string tail(const std::string& text) { return text.substr(text.size() > 4000 ? text.size() - 4000 : 0); }

  // The places the location key spoke, in order.
  std::vector<Place> spoken_places() const {
    std::vector<Place> spoken;
    const std::regex coordinates("(-?[0-9.]+), (-?[0-9.]+)\\.");
    for (const auto& line : lines(app / "speech.log")) {
      std::smatch m;
      if (std::regex_match(line, m, coordinates)) spoken.push_back({std::stod(m[1]), std::stod(m[2])});
    }
    return spoken;
  }
  // The listener where the player stood at `place`: its first row there.
  static std::optional<Row> listener_at(const std::vector<Row>& rows, const Place& place) {
    for (const auto& r : rows) {
      if (r.event == "listener" && r.x && std::hypot(*r.x - place.x, *r.z - place.z) < kSamePlace) return r;
    }
    return std::nullopt;
  }
  // VelvetReel built from the received manifest: its counts are the map file's.
  void expect_map_applied(const std::string& log) const {
    const auto map = read_map_file();
    const std::string applied = "Map manifest applied: " + std::to_string(map.counts.at("areas")) + " areas, " +
                                std::to_string(map.counts.at("walls")) + " walls, " +
                                std::to_string(map.counts.at("doors")) + " doors, " +
                                std::to_string(map.counts.at("windows")) + " windows, 1 power switch, " +
                                std::to_string(map.counts.at("perks")) + " perks, " +
                                std::to_string(map.counts.at("wall_weapons")) + " wall weapons";
    EXPECT_NE(log.find(applied), std::string::npos) << applied << "\n" << tail(log);
  }
  // Each door, window and wall weapon loop at its place, heard from the
  // spawn at its bearing; no perk machine advertises before the power is on.
  static void expect_loops_at_places(const std::vector<Row>& rows, const Row& spawn, const MapFile& map) {
    const std::vector<std::pair<std::string, std::string>> loops = {
        {"doors", "door_loop[0-9]+"}, {"windows", "window_loop[0-9]+"}, {"wall_weapons", "wind1"}};
    for (const auto& [kind, pattern] : loops) {
      SCOPED_TRACE(kind);
      const auto started = sound_log::plays(rows, pattern);
      const auto& places = map.places.at(kind);
      EXPECT_EQ(started.size(), places.size());
      for (const auto& place : places) {
        const auto it =
            std::find_if(started.begin(), started.end(), [&](const Row& r) { return at_place(r, place); });
        ASSERT_NE(it, started.end()) << "no loop at " << place.x << ", " << place.z;
        EXPECT_TRUE(it->looping);
        const double expected = sound_log::bearing(*spawn.x, *spawn.z, spawn.fx, spawn.fz, place.x, place.z);
        if (it->bearing && it->frame >= spawn.frame) {
          EXPECT_LT(sound_log::angle_between(*it->bearing, expected), kSameBearing) << place.x << ", " << place.z;
        }
      }
    }
    EXPECT_TRUE(sound_log::plays(rows, ".*jingle.*|perk_machine").empty());
  }
  // The window closed mid-match: every loop stopped, no server child left.
  void expect_closed_clean(const std::vector<Row>& rows) const {
    std::set<std::uint64_t> stopped;
    for (const auto& r : rows) {
      if (r.event == "stop") stopped.insert(r.channel);
    }
    for (const auto& r : rows) {
      if (r.event == "play" && r.looping && r.channel != 0) {
        EXPECT_TRUE(stopped.count(r.channel)) << r.name;
      }
    }
    EXPECT_TRUE(children().empty());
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
         "wait speech Connecting to the offline game...\n"
         "expect child-args --zombie-mode easy\n"
         "wait speech Starting offline game...\n"
         "cap 6000\n"
         "wait scene VelvetReel\n"
         "wait sound wind1\n"
         // The local player's record follows the manifest.
         "wait frames 60\n";
}

// The part of a match no random draw decides: "Play offline" leads through
// the lobby and the match start into Velvet Reel built from the manifest the
// server sent, every door, window and wall weapon loop plays at its place as
// heard from the spawn, no perk machine advertises before the power, and the
// window closed at once leaves every loop stopped and no server child.
TEST_F(MatchHeadless, PlayOfflineBuildsVelvetReelFromTheManifestAndClosesClean) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  const std::string script = into_the_match() +
                             "key C\n"
                             "wait speech-match [0-9.-]+, [0-9.-]+\\.\n"
                             "quit\n";
  ASSERT_EQ(run(work, "built", app, script, {"--real-clock"}, env()), 0) << evidence("built");
  const auto rows = sound_log::read(app / "sounds.log");
  expect_map_applied(client_log());
  const auto spoken = spoken_places();
  ASSERT_EQ(spoken.size(), 1u) << read(app / "speech.log");
  const auto spawn = listener_at(rows, spoken[0]);
  ASSERT_TRUE(spawn.has_value()) << "no listener at the spawn " << spoken[0].x << ", " << spoken[0].z;
  expect_loops_at_places(rows, *spawn, read_map_file());
  expect_closed_clean(rows);
}

// Disabled: a live match is not repeatable. The spawn, the zombies' windows
// and routes and the bites are the server's random draws, and easy round-1
// zombies can down a lone player (spawned in a corner beside two windows)
// before it comes to the fight; then the shots, the reload and the points are
// missing. Run by hand with --gtest_also_run_disabled_tests and read the
// failures against the evidence it prints.
TEST_F(MatchHeadless, DISABLED_PlayOfflineIntoVelvetReelThroughRoundOneThenCloseTheWindow) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  std::string script = into_the_match() +
                       // Where am I, what do I hold: the weapon keys.
                       "key C\n"
                       "wait speech-match [0-9.-]+, [0-9.-]+\\.\n"
                       "key 1\n"
                       "wait speech knife\n"
                       "key 3\n"
                       "wait speech Empty\n"
                       "key 2\n"
                       "wait speech m1911\n"
                       // Two seconds north, then where am I now.
                       "hold UP\n"
                       "wait frames 120\n"
                       "release UP\n"
                       "wait frames 30\n"
                       "key C\n"
                       "wait speech-match [0-9.-]+, [0-9.-]+\\.\n"
                       // Round 1: a zombie breaks in at a window and walks.
                       "cap 6000\n"
                       "wait sound-match window_break[0-9]+\n"
                       "wait sound-match zmb_step[0-9]+\n"
                       // Time for them to come within the pistol's reach.
                       "wait frames 420\n";
  // Aim at the nearest and shoot, a few times over, before they bite
  // for long (round 1 may have begun while the match was loading).
  const std::string aim_and_fire = "key X\nwait frames 30\nkey SPACE\nwait frames 25\n";
  for (int i = 0; i < 5; ++i) script += aim_and_fire;
  // A reload and the points while still standing (easy zombies down a
  // lone player in round 1 within seconds of reaching it).
  script +=
      "key R\n"
      "wait frames 100\n"
      "key P\n"
      "wait frames 30\n";
  for (int i = 0; i < 4; ++i) script += aim_and_fire;
  script += "quit\n";
  const int status = run(work, "match", app, script, {"--real-clock"}, env());
  const std::string server_log = read(app / "logs/offline-server.log");
  ASSERT_EQ(status, 0) << evidence("match");
  const auto rows = sound_log::read(app / "sounds.log");
  const std::string log = client_log();

  expect_map_applied(log);

  // The spawn, as spoken by the location key, and the place after the walk.
  const auto spoken = spoken_places();
  ASSERT_EQ(spoken.size(), 2u) << read(app / "speech.log");
  const auto spawn = listener_at(rows, spoken[0]);
  ASSERT_TRUE(spawn.has_value()) << "no listener at the spawn " << spoken[0].x << ", " << spoken[0].z;
  const auto map = read_map_file();
  expect_loops_at_places(rows, *spawn, map);
  // Two seconds north: a step request every 260 ms at most, each echoed by
  // the server and heard as one footstep of the foyer's concrete; one slide.
  const auto own_steps = sound_log::plays(rows, "concrete_step[0-9]+");
  // (Frames run at the machine's pace: the count is bounded by the spawn's
  // distance from a wall, not checked against the 2 s.)
  EXPECT_GE(own_steps.size(), 2u);
  for (const auto& step : own_steps) EXPECT_FALSE(step.x.has_value()) << "the own footstep is not placed";
  // One unit a step, the way the player faces.
  EXPECT_NEAR(std::hypot(spoken[1].x - spoken[0].x, spoken[1].z - spoken[0].z), static_cast<double>(own_steps.size()),
              0.01);
  EXPECT_EQ(sound_log::plays(rows, "slide").size(), 1u);

  // A window breaks at a window's place; footsteps follow from that side.
  const auto breaks = sound_log::plays(rows, "window_break[0-9]+");
  ASSERT_FALSE(breaks.empty());
  const auto& windows = map.places.at("windows");
  EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [&](const Place& p) { return at_place(breaks[0], p); }));
  const auto steps = sound_log::plays(rows, "zmb_step[0-9]+");
  ASSERT_FALSE(steps.empty());
  EXPECT_GT(steps[0].frame, breaks[0].frame);
  ASSERT_TRUE(steps[0].x.has_value());
  // The first footsteps come from near a window, and later ones come nearer.
  const auto near_window = [&](const Row& r) {
    return std::any_of(windows.begin(), windows.end(),
                       [&](const Place& p) { return std::hypot(*r.x - p.x, *r.z - p.z) < kNearWindow; });
  };
  EXPECT_TRUE(near_window(steps[0])) << steps[0].x.value() << ", " << steps[0].z.value();
  const auto nearest = std::min_element(steps.begin(), steps.end(), [](const Row& a, const Row& b) {
    return a.distance.value_or(1e9) < b.distance.value_or(1e9);
  });
  EXPECT_LT(nearest->distance.value_or(1e9), steps[0].distance.value_or(0.0) - 3.0);
  // The radar answers the zombies in range.
  EXPECT_FALSE(sound_log::plays(rows, "beep").empty());

  // Two zombies within reach: the client asked the server whether it is surrounded.
  EXPECT_NE(server_log.find("maps.is_surrounded from"), std::string::npos) << tail(server_log);

  // Aim, shoot, hit: the pistol's shot, the server's hit at the zombie.
  EXPECT_FALSE(sound_log::plays(rows, "target_lock").empty());
  EXPECT_FALSE(sound_log::plays(rows, "m1911_shot[0-9]+").empty());
  EXPECT_FALSE(sound_log::plays(rows, "bulletImpact|headshot[0-9]+").empty());
  // The reload scene, in order (an empty magazine may have reloaded once
  // before the key did).
  const auto charges = sound_log::plays(rows, "m1911_charge[1-5]");
  ASSERT_GE(charges.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(charges[i].name, "m1911_charge" + std::to_string(i + 1));

  // The points asked for after the hits: more than the 500 a match starts with.
  std::smatch points;
  const std::string speech = read(app / "speech.log");
  ASSERT_TRUE(std::regex_search(speech, points, std::regex("\nServer: ([0-9]+)\n"))) << speech;
  EXPECT_GT(std::stoi(points[1]), 500);

  expect_closed_clean(rows);
}

}  // namespace
