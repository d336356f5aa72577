// Round 1 fought to its end in an offline match on the real clock, run by
// duskward-headless beside the real `server --offline` child it starts. The
// player starts at the spawn with the pistol and, for each of the round's
// zombies, aims (auto-aim) until one is within reach (now and then firing
// into the air, which draws zombies that wandered off, or walking toward
// the last zombie heard), fires and re-aims until it falls (following it
// when it flees hurt), and reloads. Each kill is heard where the zombie
// fell: the kill's "headshotN" and the zombie's death cry at its place, and
// its body's fall there 0.3 to 0.7 s later; each lock cue sounds in the
// render. The round's end plays "round_over" and speaks the tally.
//
// The quiet between rounds (no zombie is left, the next round is at least
// 15 s off), back at the spawn, is where the player's own moves are heard
// without a zombie in the way: the weapon keys, a shot and the reload's
// charges, a push into the spawn's west wall, a walk north (a request per
// step, each echoed with a footstep heard in the render), a sprint back and
// a turn to the right. Then round 2 is announced.
//
// A probe signed in to the child as an administrator makes the player
// sturdy first, so round 1's bites cannot down it before the round is won.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "game_client/application.hpp"
#include "game_client/tests/e2e/admin_probe.hpp"
#include "game_client/tests/e2e/render.hpp"
#include "game_client/tests/e2e/request_log.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"

namespace match_rounds_headless_test {
namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using sound_log::Row;
using tessal::testing::TempDir;

// Easy mode's round 1 sends a zombie every 3 s from the windows: a minute
// bounds the wait for the next one within reach, half a minute its kill.
constexpr const char* kLockCap = "cap 3600\n";
constexpr const char* kKillCap = "cap 1800\n";
// While no zombie is within reach the player aims, in turns of two frames.
// A zombie that wandered far from a still player may not find it for
// minutes: a shot into the air (two frames after an aim that found no
// zombie in reach, so it hits none) draws every zombie that hears it. A
// zombie that a hit left badly hurt flees and keeps out of reach for good:
// the player walks toward the last zombie heard, a step every 32 frames, and
// aims only in the turns whose lock cue would sound clear of the footsteps
// (a start overlaps a cue from 16 frames before it to 5 after; the step's
// echo starts its footstep up to 4 frames after the key). The aim's cycle:
// 8 s still, ending with the shot, then 12 s walking.
constexpr int kAimsPerShot = 240;
constexpr int kStepsPerCycle = 22;
// A walking turn after its step: 10 pauses, 3 aims, 2 pauses.
const std::string kWalkingTurn = repeated_keys("-", 10) + "," + repeated_keys("X", 3) + "," + repeated_keys("-", 2);
constexpr const char* kAimEvery = "2";
constexpr const char* kZombieHeard = "zmb_(step|amb|atk|sprint)[0-9]+";
// Until the kill the player fires and re-aims every 10 frames. A zombie the
// first hit left badly hurt flees out of reach: after four shots standing,
// the player steps toward the last zombie heard before each shot; and the
// cycle's last presses reload, so a run of misses at close quarters (where
// a zombie circles faster than the aim turns) never empties the pistol.
// The cycle's shots: four standing, four walking, the magazine's eight.
constexpr int kStandingShots = 4;
constexpr int kWalkingShots = 4;
// The reload's presses: 8 x 10 frames, the 1.4 s it takes.
constexpr int kReloadPresses = 8;
// The spawn, where the player walks back to once the round is won (a step
// every 17 frames: a walk takes one per 260 ms).
constexpr const char* kSpawn = "1;1";
constexpr const char* kWalkBackEvery = "17";
// A body falls this long after its kill (s), a frame's timer slack added.
constexpr double kFallEarliestMs = 300.0;
constexpr double kFallLatestMs = 700.0 + 50.0;
// The fall is heard only within this distance of the player (units).
constexpr double kFallEarshot = 20.0;
// Easy mode's first wave: six zombies for a lone player.
constexpr std::size_t kRoundOneZombies = 6;

std::string aim_presses() {
  const std::string walking_step = std::string("toward:") + kZombieHeard + "," + kWalkingTurn;
  return repeated_keys("X", kAimsPerShot - 1) + ",SPACE," + repeated_keys(walking_step, kStepsPerCycle);
}

std::string kill_presses() {
  const std::string walking_shot = std::string("toward:") + kZombieHeard + ",X,SPACE,X";
  return repeated_keys("SPACE,X", kStandingShots) + "," + repeated_keys(walking_shot, kWalkingShots) + ",R," +
         repeated_keys("X", kReloadPresses - 1);
}

// One zombie: aim until a lock, let the lock cue sound alone for a moment
// (so the render can tell it was heard), fire and re-aim until the kill,
// then a reload (the game never reloads by itself; shots fired at nothing
// would spend the pistol's 88 rounds before the round is over).
std::string one_kill() {
  return std::string(kLockCap) + "repeat " + aim_presses() + " every " + kAimEvery + " until sound target_lock\n" +
         "wait frames 10\n" + kKillCap + "repeat " + kill_presses() + " every 10 until sound-match headshot[12]\n" +
         "key R\n"
         "wait sound m1911_charge5\n";
}

std::string fight() {
  std::string script;
  for (std::size_t i = 0; i < kRoundOneZombies; ++i) script += one_kill();
  return script;
}

// Between rounds: the round's end heard out, then the player's own moves
// (ending at the spawn's north, so the second location key speaks the walk).
// The spawn stands one unit from the west wall.
std::string between_rounds() {
  return "wait speech-match Zombies killed:.*\n"
         "cap 3000\n"
         // The last body's fall and the round's sting.
         "wait frames 90\n"
         "key ctrl+UP\n"
         "wait frames 10\n"
         // Back to the spawn, if the fight led away from it.
         "repeat toward@" + std::string(kSpawn) + " every " + kWalkBackEvery + " until place " + kSpawn + "\n" +
         "wait frames 20\n"
         // What do I hold: the weapon keys.
         "key 1\n"
         "wait speech knife\n"
         "key 3\n"
         "wait speech Empty\n"
         "key 2\n"
         "wait speech m1911\n"
         // One shot, then a reload of the magazine it left short.
         "key SPACE\n"
         "wait sound-match m1911_shot[0-9]+\n"
         "wait frames 20\n"
         "key R\n"
         "cap 600\n"
         "wait sound m1911_charge5\n"
         "cap 3000\n"
         // A push into the west wall.
         "hold LEFT\n"
         "wait frames 60\n"
         "release LEFT\n"
         "wait frames 20\n"
         // Two seconds north, then where am I now.
         "hold UP\n"
         "wait frames 120\n"
         "release UP\n"
         "wait frames 30\n"
         "key C\n"
         "wait speech-match [0-9.-]+, [0-9.-]+\\.\n"
         // A sprint back south.
         "hold shift+DOWN\n"
         "wait frames 60\n"
         "release shift+DOWN\n"
         "wait frames 30\n"
         // A second's turn to the right.
         "hold ctrl+RIGHT\n"
         "wait frames 60\n"
         "release ctrl+RIGHT\n"
         "wait frames 30\n";
}

// Two places closer than this (map units) are the same place.
constexpr double kSamePlace = admin_probe::kSamePlace;
// A request is stamped as it goes out, after the work that decided it (a
// log line under the sanitizers, on a loaded machine): its stamp may lag by
// this many ms (seen: up to 11).
constexpr double kStampSlack = 15.0;
// A footstep's first 0.1 s in the render holds at least this many times the
// edge (see render.hpp) of the blocks before it (seen: 1.7 to 6 for a step
// no other start overlaps; not heard: about 1).
constexpr double kStepRise = 1.3;
// A cue's 0.1 s holds this many times the power at its tone of the blocks
// before it (seen: 36 to 17,000 for a cue no other start overlaps).
constexpr double kCueRise = 4.0;
// Another start this many frames before a footstep or a cue, or this many
// after its start, overlaps it in the render: a shot rings for 15 frames,
// a footstep for 7.
constexpr std::uint64_t kOverlapBefore = 16;
constexpr std::uint64_t kOverlapAfter = 5;
// Steps start 260 ms apart, a walk's own previous step is past by then.
constexpr std::uint64_t kStepOverlapBefore = 12;
// The radar's periodic blips are a quiet 1 kHz tone, apart from both the
// cues' tones and a footstep's high band: they overlap nothing here.
constexpr const char* kNotOverlapping = "beep";
// At a cue's tone, the other cue (300 Hz apart) and a zombie's footstep
// (noise spread over 6 kHz, some 9 dB under the cue at its tone even at a
// unit's distance) do not hide it; a shot, a hit or a bite right there does,
// and so does the same cue started just before it (a lock on the next zombie
// a few frames after one on the last), whose tone fills the blocks it is
// measured against.
constexpr const char* kNotOverlappingALock = "beep|target_ready|zmb_step[0-9]+";
constexpr const char* kNotOverlappingAReady = "beep|target_lock|zmb_step[0-9]+";

// The one-shots started from kOverlapBefore frames before `frame` to
// kOverlapAfter after it, as " name@frame" (a failure's listing).
std::string starts_near(const std::vector<Row>& rows, std::uint64_t frame) {
  std::string out;
  for (const Row& r : rows) {
    if (r.event == "play" && !r.looping && r.frame + kOverlapBefore >= frame && r.frame <= frame + kOverlapAfter)
      out += " " + r.name + "@" + std::to_string(r.frame);
  }
  return out;
}

bool same_place(const Row& a, const Row& b) {
  return a.x && b.x && std::hypot(*a.x - *b.x, *a.z - *b.z) < kSamePlace;
}

// A manual turn held for `seconds`: the short ramp from 90 to 160 degrees a
// second over the first half second, then 160 a second.
double manual_turn_degrees(double seconds) {
  constexpr double kInitial = 90.0, kMax = 160.0, kRamp = 0.5;
  if (seconds <= kRamp) return kInitial * seconds + (kMax - kInitial) * seconds * seconds / (2.0 * kRamp);
  return kInitial * kRamp + (kMax - kInitial) * kRamp / 2.0 + kMax * (seconds - kRamp);
}

// The fight as heard: each start of a shot, hit, kill, cry, fall or round
// cue with its milliseconds (a failure's evidence).
std::string fight_listing(const std::vector<Row>& rows) {
  std::string out;
  for (const auto& r : sound_log::plays(rows, "(m1911_shot|bulletImpact|headshot|zmb_death|fall_|round_|target_).*")) {
    out += std::to_string(static_cast<long long>(r.ms)) + " " + r.name + "\n";
  }
  return out;
}

class MatchRoundsHeadless : public admin_probe::OfflineMatchRun {
 protected:
  std::string evidence(const std::string& name) const {
    return diagnostics(work, name, app) + "--- probe\n" + read(work.path() / "guard.out");
  }
  void expect_own_moves(const std::vector<Row>& rows, const render::Render& render) const;
};

// The player's own moves between rounds, from the sound log, the requests
// the client sent (with their milliseconds), the script's steps and the
// render.
void MatchRoundsHeadless::expect_own_moves(const std::vector<Row>& rows, const render::Render& render) const {
  const auto requests = request_log::read(app / "requests.log");
  const auto received = request_log::read(app / "received.log");
  const auto steps = request_log::steps(app / "steps.log");
  const auto step = [&](const std::string& verb, const std::string& what, std::size_t n = 0) {
    const auto found = request_log::step(steps, verb, what, n);
    if (!found) ADD_FAILURE() << "no step " << verb << " " << what;
    return found.value_or(request_log::StepDone{});
  };
  const auto spoken = spoken_places();
  ASSERT_EQ(spoken.size(), 2u) << read(app / "speech.log");
  const auto spawn = listener_at(rows, spoken[0]);
  ASSERT_TRUE(spawn.has_value()) << "no listener at the spawn " << spoken[0].x << ", " << spoken[0].z;

  {
    SCOPED_TRACE("the shot and the reload");
    // A reload ended each kill; this one follows the shot between rounds.
    const auto shot = step("key", "SPACE");
    const auto fired = request_log::sent(requests, "maps.fire_weapon", shot.frame);
    ASSERT_FALSE(fired.empty());
    // The server's answer: the pistol's magazine as it stands after the shot.
    const auto after_shot = request_log::received(received, "weapon_state", fired[0].frame);
    ASSERT_FALSE(after_shot.empty());
    EXPECT_EQ(after_shot[0].message.value("weapon", ""), "m1911");
    EXPECT_FALSE(after_shot[0].message.value("reloading", true));
    const auto reload = request_log::sent(requests, "maps.reload_weapon", step("key", "R", kRoundOneZombies).frame);
    ASSERT_FALSE(reload.empty());
    // The server's "reloading" state starts the reload scene.
    const auto reloading = request_log::received(received, "weapon_state", reload[0].frame);
    ASSERT_FALSE(reloading.empty());
    EXPECT_TRUE(reloading[0].message.value("reloading", false));
    EXPECT_GT(reloading[0].message.value("magazine", 0), after_shot[0].message.value("magazine", 0));
    // The reload scene: charge 1 at once, then about 400, 800, 1100 and 1400 ms.
    const auto charges = sound_log::plays_between(rows, "m1911_charge[1-5]", reload[0].frame, UINT64_MAX);
    ASSERT_GE(charges.size(), 5u);
    const double pause[] = {400, 400, 300, 300};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(charges[i].name, "m1911_charge" + std::to_string(i + 1));
    for (int i = 1; i < 5; ++i) {
      // A step is stamped when it is played: never before its pause is
      // over, and late by at most a loaded machine's frame or two.
      const double gap = charges[i].ms - charges[i - 1].ms;
      EXPECT_GE(gap, pause[i - 1] - 1.0) << charges[i].name;
      EXPECT_LT(gap, pause[i - 1] + 100.0) << charges[i].name;
    }
    EXPECT_LT(charges[0].ms - reload[0].ms, 250.0);
    EXPECT_GE(charges[0].frame, reloading[0].frame);
  }

  const auto own_steps = sound_log::plays(rows, "concrete_step[0-9]+");
  for (const auto& s : own_steps) EXPECT_FALSE(s.x.has_value()) << "the own footstep is not placed";
  {
    SCOPED_TRACE("into the west wall");
    const auto held = step("hold", "LEFT");
    const auto released = step("release", "LEFT");
    EXPECT_TRUE(request_log::sent(requests, "maps.move_object", held.frame, released.frame + 1).empty());
    EXPECT_TRUE(sound_log::plays_between(rows, "concrete_step[0-9]+", held.frame, released.frame + 10).empty());
  }
  {
    SCOPED_TRACE("two seconds north");
    const auto held = step("hold", "UP");
    const auto released = step("release", "UP");
    const auto moves = request_log::sent(requests, "maps.move_object", held.frame, released.frame + 1);
    ASSERT_GE(moves.size(), 2u);
    // A step request every 260 ms at most.
    for (std::size_t i = 1; i < moves.size(); ++i) EXPECT_GE(moves[i].ms - moves[i - 1].ms, 260.0 - kStampSlack);
    // Each a unit north of the last, from the spawn.
    for (std::size_t i = 0; i < moves.size(); ++i) {
      EXPECT_NEAR(moves[i].message["position"][0].get<double>(), spoken[0].x, 1e-6);
      EXPECT_NEAR(moves[i].message["position"][2].get<double>(), spoken[0].z + static_cast<double>(i + 1), 1e-6);
    }
    EXPECT_NEAR(std::hypot(spoken[1].x - spoken[0].x, spoken[1].z - spoken[0].z), static_cast<double>(moves.size()),
                0.01);
    const auto heard = sound_log::plays_between(rows, "concrete_step[0-9]+", held.frame, released.frame + 30);
    EXPECT_EQ(heard.size(), moves.size());
    EXPECT_EQ(sound_log::plays_between(rows, "slide", held.frame, released.frame + 1).size(), 1u);
    // Each footstep no other start overlaps is heard in the render (the
    // first comes with the slide).
    std::size_t judged = 0;
    for (const auto& h : heard) {
      if (!render::clear_of_other_starts(rows, h, kStepOverlapBefore, kOverlapAfter, kNotOverlapping)) continue;
      ++judged;
      EXPECT_TRUE(render::stands_out(render, h.frame, 6, kStepRise, render::Measure::edge()))
          << h.name << " at frame " << h.frame;
    }
    EXPECT_GE(judged * 2, heard.size()) << judged << " of " << heard.size() << " footsteps stood alone";
  }
  {
    SCOPED_TRACE("the sprint back");
    const auto held = step("hold", "shift+DOWN");
    const auto released = step("release", "shift+DOWN");
    const auto moves = request_log::sent(requests, "maps.move_object", held.frame, released.frame + 1);
    ASSERT_GE(moves.size(), 2u);
    double quickest = 1e9;
    for (std::size_t i = 1; i < moves.size(); ++i) {
      const double gap = moves[i].ms - moves[i - 1].ms;
      EXPECT_GE(gap, 200.0 - kStampSlack);
      quickest = std::min(quickest, gap);
    }
    // Quicker than a walk's 260 ms.
    EXPECT_LT(quickest, 260.0);
  }
  {
    SCOPED_TRACE("every step taken is heard");
    // The server takes a step only 0.189 s after the last one it took, on
    // its own clock as it handles the request, and drops a sooner one
    // without an answer. A sprint's requests, 200 ms apart as the client
    // decides them, leave 11 ms for the client's send and the server's own
    // work: on a loaded machine one now and then comes too soon and is not
    // taken. The client's record, and so the listener, moves only on the
    // server's echo, which also plays the footstep: one footstep for each
    // place the listener moved to, and a request not taken leaves both
    // unchanged.
    std::size_t taken = 0;
    std::optional<Row> last;
    for (const auto& r : rows) {
      if (r.event != "listener" || !r.x || r.frame < spawn->frame) continue;
      // A step is one unit; a frame late enough to take two echoes moves two.
      const double walked = last ? std::hypot(*r.x - *last->x, *r.z - *last->z) : 0.0;
      if (walked > kSamePlace) taken += static_cast<std::size_t>(std::max(1L, std::lround(walked)));
      last = r;
    }
    EXPECT_EQ(own_steps.size(), taken);
    EXPECT_LE(taken, request_log::sent(requests, "maps.move_object").size());
  }
  {
    SCOPED_TRACE("a second's turn to the right");
    const auto held = step("hold", "ctrl+RIGHT");
    const auto released = step("release", "ctrl+RIGHT");
    const auto before = sound_log::listener_before(rows, held.frame);
    const auto after = sound_log::listener_before(rows, released.frame + 5);
    ASSERT_TRUE(before && after);
    const double turned = std::fmod(sound_log::facing_of(*after) - sound_log::facing_of(*before) + 360.0, 360.0);
    const double seconds = (released.ms - held.ms) / 1000.0;
    // Frames stretched past 0.1 s by a loaded machine turn less.
    EXPECT_NEAR(turned, manual_turn_degrees(seconds), 20.0) << seconds << " s";
    const auto facings = request_log::sent(requests, "maps.set_facing", held.frame, released.frame + 2);
    ASSERT_FALSE(facings.empty());
    // At most one every 100 ms, the last the facing the turn ended at.
    EXPECT_LE(facings.size(), static_cast<std::size_t>(std::ceil(seconds * 10.0)) + 1);
    EXPECT_NEAR(facings.back().message["theta"].get<double>(), sound_log::facing_of(*after), 0.5);
    // Then the compass point it ended near, when it is within its sector.
    const char* points[] = {"north", "northeast", "east", "southeast", "south", "southwest", "west", "northwest"};
    const int sector = static_cast<int>(std::lround(sound_log::facing_of(*after) / 45.0)) % 8;
    if (sound_log::angle_between(sound_log::facing_of(*after), sector * 45.0) < 22.5) {
      EXPECT_EQ(sound_log::plays_between(rows, points[sector], released.frame, released.frame + 10).size(), 1u)
          << points[sector];
    }
  }
}

TEST_F(MatchRoundsHeadless, RoundOneFoughtToItsEndEachKillHeardWhereTheZombieFellThenRoundTwo) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  if (!fs::exists(admin_probe::kProbe)) GTEST_SKIP() << "no probe program";
  auto guard = std::async(std::launch::async, [this] {
    return admin_probe::run_when(work, app, "in-match", "guard", admin_probe::sturdy_script(), "guard-done");
  });
  const std::string script = admin_probe::into_the_match() + "touch " + (work.path() / "in-match").string() + "\n" +
                             "wait speech " + admin_probe::kSturdySpoken + "\n" +
                             // Where am I: the spawn.
                             "key C\n"
                             "wait speech-match [0-9.-]+, [0-9.-]+\\.\n"
                             // The pistol, not the knife a match starts with.
                             "key 2\n"
                             "wait speech m1911\n" +
                             fight() + between_rounds() + kLockCap + "wait speech Round 2 has started!\n"
                             // The bodies of the last kills fall.
                             "wait frames 60\n"
                             "quit\n";
  const int status = run(work, "rounds", app, script, {"--real-clock"}, env());
  if (!fs::exists(work.path() / "in-match")) work.write("in-match", "");
  const int guard_status = guard.get();
  ASSERT_EQ(status, 0) << evidence("rounds") << "--- the fight\n"
                       << fight_listing(sound_log::read(app / "sounds.log"));
  EXPECT_EQ(guard_status, 0) << read(work.path() / "guard.out");

  const auto rows = sound_log::read(app / "sounds.log");
  const auto over = sound_log::plays(rows, "round_over");
  ASSERT_EQ(over.size(), 1u) << fight_listing(rows);
  std::vector<Row> kills;
  for (const auto& k : sound_log::plays(rows, "headshot[12]")) {
    if (k.ms <= over[0].ms) kills.push_back(k);
  }
  // Every zombie of the round, each killed once, by the player's shots.
  ASSERT_EQ(kills.size(), kRoundOneZombies) << fight_listing(rows);
  const auto cries = sound_log::plays(rows, "zmb_death[0-9]+");
  const auto falls = sound_log::plays(rows, "fall_[1-3]");
  for (const auto& kill : kills) {
    SCOPED_TRACE("kill at " + std::to_string(kill.ms) + " ms");
    ASSERT_TRUE(kill.x.has_value()) << "a kill is heard at the zombie's place";
    // The death cry starts with the kill, at the same place (so at the
    // same bearing from the player).
    bool cried = false;
    for (const auto& cry : cries) cried = cried || (cry.frame == kill.frame && same_place(cry, kill));
    EXPECT_TRUE(cried);
    if (!kill.distance || *kill.distance > kFallEarshot) continue;
    bool fell = false;
    for (const auto& fall : falls) {
      const double after = fall.ms - kill.ms;
      fell = fell || (same_place(fall, kill) && after >= kFallEarliestMs && after <= kFallLatestMs);
    }
    EXPECT_TRUE(fell) << "no body fall at the kill's place 0.3 to 0.7 s later";
  }

  // The round's end: "round_over", the tally, then round 2's start.
  const auto started = sound_log::plays(rows, "round_start");
  ASSERT_FALSE(started.empty());
  EXPECT_GT(started.back().ms, over[0].ms);
  const std::string speech = read(app / "speech.log");
  const auto tally = speech.find("Zombies killed:");
  ASSERT_NE(tally, std::string::npos) << speech;
  // The tally's line for the player (its kills), then the new round.
  const auto next = speech.find("Round 2 has started!", tally);
  ASSERT_NE(next, std::string::npos) << speech;
  const std::string lines = speech.substr(tally, next - tally);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines, m, std::regex("\nplayer: ([0-9]+)\n"))) << lines;
  EXPECT_EQ(std::stoul(m[1]), kRoundOneZombies);

  // The run's render (tens of MB), read once for the cues and the moves.
  const auto render = render::Render::read(app / "sound.wav");
  {
    SCOPED_TRACE("the aim cues in the render");
    // Each cue no other start overlaps sounds for its length (0.12 s of a
    // 1500 Hz square, 0.1 s of 1800 Hz) at its tone; ready is heard once
    // per occasion.
    const auto locks = sound_log::plays(rows, "target_lock");
    const auto ready = sound_log::plays(rows, "target_ready");
    ASSERT_GE(locks.size(), kRoundOneZombies);
    std::size_t judged_locks = 0;
    for (const auto& [cues, tone, not_overlapping] :
         {std::tuple{locks, 1500.0, kNotOverlappingALock}, std::tuple{ready, 1800.0, kNotOverlappingAReady}}) {
      for (const auto& cue : cues) {
        if (!render::clear_of_other_starts(rows, cue, kOverlapBefore, kOverlapAfter, not_overlapping)) continue;
        judged_locks += cue.name == "target_lock" ? 1 : 0;
        EXPECT_TRUE(render::stands_out(render, cue.frame, 5, kCueRise, render::Measure::at_tone(tone)))
            << cue.name << " at frame " << cue.frame << "; started near it:" << starts_near(rows, cue.frame);
      }
    }
    EXPECT_GE(judged_locks, 1u) << fight_listing(rows);
    // Two zombies trading the nearest place in the cone as the aim turns
    // start it again in the next frame (each is a new aligned enemy); a cue
    // restarted for one enemy would start in frame after frame.
    for (std::size_t i = 2; i < ready.size(); ++i) {
      EXPECT_FALSE(ready[i].frame == ready[i - 1].frame + 1 && ready[i - 1].frame == ready[i - 2].frame + 1)
          << "target_ready started in frames " << ready[i - 2].frame << ", " << ready[i - 1].frame << " and "
          << ready[i].frame;
    }
  }

  expect_own_moves(rows, render);
}

}  // namespace
}  // namespace match_rounds_headless_test
