// A whole offline match on the real clock, run by duskward-headless beside
// the real `server --offline` child it starts: "Play offline" from the main
// menu into Velvet Reel built from the manifest the server sent, the map's
// loops at their places, round 1's zombies coming in through a window (the
// radar's blips toward the nearest of them), the player aiming until one is
// in reach, shooting until it falls, the knife, and the window closed
// mid-match. The transcript, the sound log, the requests the client sent and
// both programs' logs are the evidence. (The player's own moves, heard in
// the quiet between rounds, are the round-fight run's.)
// The round-1 run has the probe (an administrator) make the player sturdy
// first: it reacts to when zombies come, and must not lose a race to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "game_client/application.hpp"
#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/tests/e2e/admin_probe.hpp"
#include "game_client/tests/e2e/request_log.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"

namespace match_headless_test {
namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using sound_log::Row;
using tessal::testing::TempDir;

// Frames are real time here: a cap is a bound, not a pace.
constexpr const char* kLongCap = "cap 100000\n";
using admin_probe::kSamePlace;
using admin_probe::Place;
// A zombie's first footstep comes from within this of its window: the
// server places it up to 5 units from the window, and a footstep follows a
// whole unit walked (one more unit of margin).
constexpr double kNearWindow = 7.0;
// The client voices a zombie's footsteps only within earshot of the player
// (ZOMBIE_AUDIO_ACTIVATION_DISTANCE): one that came in at a farther window
// is first heard as it walks into earshot, within this of its edge (a step
// per whole unit walked, a sprinting zombie's steps thinned by their least
// interval, the player moving meanwhile).
constexpr double kEarshotEdge = 3.0;
// A zombie's next footstep follows within this many frames (real time, 60 a
// second): it walks a unit in about 1.3 s, and on a loaded machine the
// starved server moves it slower (a loaded run paired none within 2 s).
constexpr std::uint64_t kSameZombieFrames = 600;
// Round 1's zombies come in at windows several units from the spawn, and the
// knife's part of the run waits for one to reach the player. The steps show
// it by this much (units) in one of three ways: one zombie's walk nearer in
// one go (seen: 2.0 to 9.5), the run's paired steps in all (seen: -3.0 to
// -13.5 where no hit zombie fled far), or a step heard that much nearer than
// the first (a run that kills fast hears few steps: seen 12.2 to 4.3).
constexpr double kApproachWalk = 1.5;
// A run whose zombie is killed as soon as it is in earshot may hear only a
// few steps (a loaded run: three in 7 s, 7.1 to 6.2 units away); there every
// paired step nearer, at least this many and none farther, shows it too. In
// a run that heard few steps the knife's hit after the last of them counts
// as one more pair when it is nearer still (a zombie that came in at a
// window six units away and went straight for the player: two steps, 6.06
// and 5.05 units away, then the blade at 4.65).
constexpr int kAllNearerPairs = 2;
// A run that heard fewer steps than this (a loaded run: three, the zombie hit
// as it came in at a window five units away, then fleeing and coming back)
// shows the approach by the knife's hit as well: it is heard where the zombie
// stood when the blade reached it, and that is kApproachWalk nearer than
// where its first step was heard.
constexpr std::size_t kFewSteps = 5;
// A bearing this close (degrees) is the same bearing.
constexpr double kSameBearing = 1.0;
// A zombie heard this close (ms) to a radar blip, before or after it, stood
// about where the radar saw it: each footstep is played as its record moves
// onto a new unit, so the zombie is between its last step and its next.
constexpr double kRadarWitnessMs = 300.0;
// A witness nearer than this (units) turns through too wide an angle while
// it walks; one beyond the radar's 20 is not the radar's.
constexpr double kRadarNearestWitness = 3.0;
constexpr double kRadarFarthestWitness = 20.0;
// A zombie heard in this long (ms) before the witness window at least a
// unit nearer than the witness may stand there silent (biting, or waiting
// in the horde): the radar may rightly point at it, so the blip is left out.
constexpr double kRadarSilentNearerMs = 2000.0;
constexpr double kRadarSilentMargin = 1.0;
// The sound log holds a zombie's place only at its sounds, so two zombies
// whose heard places are about as near cannot be told apart: the radar may
// rightly point at either. A zombie heard before the blip may also have come
// nearer since, at up to a sprint within the sprint range (2 units a second,
// 1.2 times that in a group's rush).
constexpr double kRadarTieMargin = 1.0;
constexpr double kSprintUnitsPerMs = 2.4 / 1000.0;
// A blip agrees with its witness within this (degrees): the witness may have
// walked up to a unit since.
constexpr double kRadarAgreement = 30.0;
// Round 1's zombies walk in from the windows: a run hears this many blips
// with a witness at least (seen: 24 to 60).
constexpr std::size_t kRadarLeastChecked = 5;
// The pistol's magazine: the shots one cycle of the fight fires before it
// reloads. The game never reloads by itself and an empty pistol is silent,
// so a run of misses at close quarters (a zombie stepping out of the aim's
// cone) would otherwise leave the player pressing fire on nothing.
constexpr int kPistolMagazine = 8;
// The reload's presses: aims every 10 frames through the 1.4 s it takes.
constexpr int kReloadAims = 8;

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

class MatchHeadless : public admin_probe::OfflineMatchRun {
 protected:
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
         // The local player's record follows the manifest (with the start's
         // delayed part); a key pressed before it is dropped.
         "wait player\n";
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

// Each radar blip against the nearest zombie heard within kRadarWitnessMs of
// it (the sound log holds a zombie's place only at its sounds): the blip's
// bearing as heard, against the witness's bearing from the same listener pose,
// or against another zombie's that may have been as near (kRadarTieMargin).
struct RadarCheck {
  std::size_t checked = 0, agreed = 0;
  std::string listing;  // ms, blip bearing, witness bearing, witness distance
};

RadarCheck radar_against_heard_zombies(const std::vector<Row>& rows) {
  RadarCheck out;
  // A death cry is a zombie the radar no longer sees.
  const auto zombies = sound_log::plays(rows, "zmb_(?!death).*");
  for (const auto& blip : sound_log::plays(rows, "beep")) {
    const auto pose = sound_log::listener_at_start(rows, blip);
    if (!blip.bearing || !pose || !pose->x) continue;
    const auto distance = [&](const Row& z) { return std::hypot(*z.x - *pose->x, *z.z - *pose->z); };
    std::optional<Row> witness;
    double nearest = kRadarFarthestWitness;
    for (const auto& z : zombies) {
      if (!z.x || std::fabs(z.ms - blip.ms) > kRadarWitnessMs) continue;
      if (distance(z) <= nearest) {
        nearest = distance(z);
        witness = z;
      }
    }
    if (!witness || nearest < kRadarNearestWitness) continue;
    const bool maybe_silent_nearer = std::any_of(zombies.begin(), zombies.end(), [&](const Row& z) {
      return z.x && z.ms < blip.ms - kRadarWitnessMs && z.ms >= blip.ms - kRadarSilentNearerMs &&
             distance(z) < nearest - kRadarSilentMargin;
    });
    if (maybe_silent_nearer) continue;
    const auto bearing_of = [&](const Row& z) {
      return sound_log::bearing(*pose->x, *pose->z, pose->fx, pose->fz, *z.x, *z.z);
    };
    const double expected = bearing_of(*witness);
    // The blip agrees when it points at the witness or at a zombie that may
    // have been as near at the blip.
    const bool agreed = std::any_of(zombies.begin(), zombies.end(), [&](const Row& z) {
      if (!z.x || z.ms < blip.ms - kRadarSilentNearerMs || z.ms > blip.ms + kRadarWitnessMs) return false;
      const double came_nearer = std::max(0.0, blip.ms - z.ms) * kSprintUnitsPerMs;
      return distance(z) - came_nearer <= nearest + kRadarTieMargin &&
             sound_log::angle_between(*blip.bearing, bearing_of(z)) <= kRadarAgreement;
    });
    ++out.checked;
    if (agreed) ++out.agreed;
    out.listing += std::to_string(blip.ms) + " " + std::to_string(*blip.bearing) + " " + std::to_string(expected) +
                   " " + std::to_string(nearest) + "\n";
  }
  return out;
}

// The match run, reacting to what it hears: a zombie heard walking in (one
// that comes in at the window beside the spawn may reach the player without
// a step, and one shot dead far off is never heard walking: round 1 sends
// more), then aim until a zombie comes within the pistol's reach
// ("target_lock"), shoot and re-aim until one falls, the points, then the
// knife until it hits one, and the window closed. The server's draws (which
// window, when) only change when things happen, never what the script
// waits for.
// Fire and re-aim through the magazine, then reload (re-aiming meanwhile),
// as a player does whose shots stop.
std::string pistol_presses() {
  return repeated_keys("SPACE,X", kPistolMagazine) + ",R," + repeated_keys("X", kReloadAims);
}

std::string round_one_script(const fs::path& in_match) {
  return into_the_match() +
         // An administrator (the probe) makes the player sturdy: a zombie
         // that comes early must not down the player before the pistol's
         // hits land, the run reacts to zombies, it does not race them.
         "touch " + in_match.string() + "\n"
         "wait speech " + admin_probe::kSturdySpoken + "\n"
         // Where am I: the spawn.
         "key C\n"
         "wait speech-match [0-9.-]+, [0-9.-]+\\.\n"
         "key 2\n"
         "wait speech m1911\n"
         "cap 3600\n"
         "wait sound-match zmb_step[0-9]+\n"
         "repeat X every 15 until sound target_lock\n"
         "cap 1800\n"
         "repeat " + pistol_presses() + " every 10 until sound-match headshot[12]\n"
         "key P\n"
         "wait speech-match Server: [0-9]+\n"
         // The knife, until it cuts one that came within its reach (round
         // 1's later zombies may wander at a far window for half a minute
         // before they follow the player: a minute's bound).
         "key 1\n"
         "wait speech knife\n"
         "cap 3600\n"
         "repeat X,SPACE every 20 until sound-match knife_hit[1-3]\n"
         "quit\n";
}

TEST_F(MatchHeadless, PlayOfflineIntoVelvetReelThroughRoundOneThenCloseTheWindow) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  if (!fs::exists(admin_probe::kProbe)) GTEST_SKIP() << "no probe program";
  auto guard = std::async(std::launch::async, [this] {
    return admin_probe::run_when(work, app, "in-match", "guard", admin_probe::sturdy_script(), "guard-done");
  });
  const int status = run(work, "match", app, round_one_script(work.path() / "in-match"), {"--real-clock"}, env());
  // A client that failed early never says it is ready: the probe gives up.
  if (!fs::exists(work.path() / "in-match")) work.write("in-match", "");
  const int guard_status = guard.get();
  ASSERT_EQ(status, 0) << evidence("match") << "--- probe\n" << read(work.path() / "guard.out");
  EXPECT_EQ(guard_status, 0) << read(work.path() / "guard.out");
  const auto rows = sound_log::read(app / "sounds.log");
  const auto requests = request_log::read(app / "requests.log");
  const auto received = request_log::read(app / "received.log");
  expect_map_applied(client_log());

  // The spawn, as spoken by the location key.
  const auto spoken = spoken_places();
  ASSERT_EQ(spoken.size(), 1u) << read(app / "speech.log");
  const auto spawn = listener_at(rows, spoken[0]);
  ASSERT_TRUE(spawn.has_value()) << "no listener at the spawn " << spoken[0].x << ", " << spoken[0].z;
  const auto map = read_map_file();
  expect_loops_at_places(rows, *spawn, map);

  // A window breaks at a window's place; footsteps follow from that side.
  const auto breaks = sound_log::plays(rows, "window_break[0-9]+");
  ASSERT_FALSE(breaks.empty());
  const auto& windows = map.places.at("windows");
  EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [&](const Place& p) { return at_place(breaks[0], p); }));
  const auto zombie_steps = sound_log::plays(rows, "zmb_step[0-9]+");
  ASSERT_FALSE(zombie_steps.empty());
  EXPECT_GT(zombie_steps[0].frame, breaks[0].frame);
  ASSERT_TRUE(zombie_steps[0].x.has_value());
  // The first footsteps come from near a window (or from the edge of
  // earshot, for a zombie that came in at a farther one), and later ones
  // come nearer.
  const auto near_window = [&](const Row& r) {
    return std::any_of(windows.begin(), windows.end(),
                       [&](const Place& p) { return std::hypot(*r.x - p.x, *r.z - p.z) < kNearWindow; });
  };
  const auto entering_earshot = [](const Row& r) {
    return r.distance && *r.distance > game_client::game_components::entities::ZOMBIE_AUDIO_ACTIVATION_DISTANCE -
                                           kEarshotEdge;
  };
  EXPECT_TRUE(near_window(zombie_steps[0]) || entering_earshot(zombie_steps[0]))
      << zombie_steps[0].x.value() << ", " << zombie_steps[0].z.value() << " at "
      << zombie_steps[0].distance.value_or(-1.0) << " from the player";
  // A zombie walks toward the player: the log does not say whose step it is,
  // so a step follows another of the same zombie when it lies about a unit
  // from it within kSameZombieFrames, and a walk is a chain of such steps
  // each nearer than the last. Step by step, and even summed over the run,
  // the zombies need not come nearer (a hit one flees for a while and may be
  // hit again as it comes back; those around the player shift between
  // places beside him, which a loaded run makes more of; a run that kills
  // fast hears few steps), so any of three measures may show the approach
  // (kApproachWalk), or, in a run that heard only a few, every pair of them
  // (kAllNearerPairs).
  int nearer = 0, farther = 0;
  double approach = 0.0, longest_walk = 0.0;
  std::vector<double> walked(zombie_steps.size(), 0.0);  // the walk toward the player ending at each step
  for (std::size_t i = 1; i < zombie_steps.size(); ++i) {
    const Row& step = zombie_steps[i];
    for (std::size_t j = i; j-- > 0;) {
      const Row& before = zombie_steps[j];
      if (step.frame > before.frame + kSameZombieFrames) break;
      const double apart = std::hypot(*step.x - *before.x, *step.z - *before.z);
      if (apart < 0.5 || apart > 1.6) continue;
      const double change = *step.distance - *before.distance;
      (change < 0.0 ? nearer : farther) += 1;
      approach += change;
      if (change < 0.0) walked[i] = walked[j] - change;
      longest_walk = std::max(longest_walk, walked[i]);
      break;
    }
  }
  const auto steps_heard = [&] {
    std::string out;
    for (const Row& step : zombie_steps)
      out += std::to_string(step.frame) + ": " + std::to_string(*step.x) + ", " + std::to_string(*step.z) + " at " +
             std::to_string(step.distance.value_or(-1.0)) + "\n";
    return out;
  };
  const double nearest_step =
      std::min_element(zombie_steps.begin(), zombie_steps.end(), [](const Row& a, const Row& b) {
        return *a.distance < *b.distance;
      })->distance.value();
  const double nearer_than_first = *zombie_steps[0].distance - nearest_step;
  std::optional<double> knife_nearer_than_first;
  bool knife_nearer_than_last = false;
  if (zombie_steps.size() < kFewSteps) {
    const Row& last = zombie_steps.back();
    for (const Row& hit : sound_log::plays(rows, "knife_hit[1-3]")) {
      if (hit.frame <= zombie_steps[0].frame || !hit.distance) continue;
      const double nearer_by = *zombie_steps[0].distance - *hit.distance;
      knife_nearer_than_first = std::max(knife_nearer_than_first.value_or(nearer_by), nearer_by);
      if (hit.frame > last.frame && *hit.distance < *last.distance) knife_nearer_than_last = true;
    }
  }
  const int nearer_pairs = nearer + (knife_nearer_than_last ? 1 : 0);
  EXPECT_TRUE(longest_walk >= kApproachWalk || approach <= -kApproachWalk || nearer_than_first >= kApproachWalk ||
              (nearer_pairs >= kAllNearerPairs && farther == 0) ||
              knife_nearer_than_first.value_or(0.0) >= kApproachWalk)
      << "the longest walk " << longest_walk << " units nearer, the nearest step " << nearer_than_first
      << " nearer than the first; " << nearer << " steps nearer, " << farther
      << " farther, " << approach << " units in all; the knife's hit "
      << (knife_nearer_than_first ? std::to_string(*knife_nearer_than_first) + " nearer than the first step"
                                  : std::string("not measured"))
      << "; the steps heard (frame: x, z at distance):\n"
      << steps_heard();
  std::cout << "[ figure ] zombie steps: " << nearer << " nearer, " << farther << " farther, " << approach
            << " units in all, the longest walk " << longest_walk << " units nearer\n";

  {
    SCOPED_TRACE("the radar points at the nearest zombie");
    ASSERT_FALSE(sound_log::plays(rows, "beep").empty());
    const auto radar = radar_against_heard_zombies(rows);
    std::cout << "[ figure ] radar: " << radar.agreed << " of " << radar.checked << " blips agreed\n";
    // A zombie standing silent nearer than any heard makes a blip disagree
    // now and then (seen: 0 to 2 of 24 to 60); a radar that takes its angle
    // the wrong way round agrees by chance (seen: 0 to 30 %).
    EXPECT_GE(radar.checked, kRadarLeastChecked) << radar.listing;
    EXPECT_GE(radar.agreed * 4, radar.checked * 3) << radar.agreed << " of " << radar.checked << "\n"
                                                   << radar.listing;
  }

  {
    SCOPED_TRACE("aim, shoot, hit, kill");
    const auto locks = sound_log::plays(rows, "target_lock");
    ASSERT_FALSE(locks.empty());
    // Ready once the facing is on a zombie within reach (a lock's turn, or
    // any other turn that lands on one).
    const auto ready = sound_log::plays(rows, "target_ready");
    ASSERT_FALSE(ready.empty());
    const auto shots = sound_log::plays_between(rows, "m1911_shot[0-9]+", locks[0].frame, UINT64_MAX);
    EXPECT_FALSE(shots.empty());
    const auto fired = request_log::sent(requests, "maps.fire_weapon", locks[0].frame);
    ASSERT_GE(fired.size(), shots.size());
    // The server's answers: the magazine after each shot ("weapon_state"),
    // the damage at the zombie ("zombie_damaged", heard as the bullet's
    // impact), then its kill.
    EXPECT_FALSE(request_log::received(received, "weapon_state", fired[0].frame).empty());
    const auto damaged = request_log::received(received, "zombie_damaged", fired[0].frame);
    ASSERT_FALSE(damaged.empty());
    const auto impacts = sound_log::plays_between(rows, "bulletImpact", damaged[0].frame, damaged[0].frame);
    EXPECT_FALSE(impacts.empty()) << "no impact in the frame the damage came";
    EXPECT_FALSE(sound_log::plays(rows, "headshot[12]").empty());
  }

  // The points asked for after the kill: more than the 500 a match starts with.
  std::smatch points;
  const std::string speech = read(app / "speech.log");
  ASSERT_TRUE(std::regex_search(speech, points, std::regex("\nServer: ([0-9]+)\n"))) << speech;
  EXPECT_GT(std::stoi(points[1]), 500);

  {
    SCOPED_TRACE("the knife");
    const auto swings = sound_log::plays(rows, "knife_turnaround[0-9]+");
    ASSERT_FALSE(swings.empty());
    const auto swung = request_log::sent(requests, "maps.shoot", swings[0].frame);
    ASSERT_FALSE(swung.empty());
    EXPECT_EQ(swung[0].message.value("weapon", ""), "knife");
    const auto cut = request_log::sent(requests, "maps.attack_zombie", swung[0].frame);
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut[0].message.value("weapon", ""), "knife");
    // The server's damage answers the cut, or the kill when the cut was
    // the last a zombie the pistol had hurt could take.
    EXPECT_TRUE(!request_log::received(received, "zombie_damaged", cut[0].frame).empty() ||
                !request_log::received(received, "zombie_killed", cut[0].frame).empty());
    EXPECT_FALSE(sound_log::plays(rows, "knife_hit[1-3]").empty());
  }

  expect_closed_clean(rows);
}

}  // namespace
}  // namespace match_headless_test
