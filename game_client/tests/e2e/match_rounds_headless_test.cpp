// Round 1 fought to its end in an offline match on the real clock, run by
// duskward-headless beside the real `server --offline` child it starts. The
// player stands at the spawn with the pistol and, for each of the round's
// zombies, aims (auto-aim) until one is within reach, fires and re-aims until
// it falls, and reloads; then waits for round 2. Each kill is heard where the
// zombie fell: the kill's "headshotN" and the zombie's death cry at its place, and
// its body's fall there 0.3 to 0.7 s later. The round's end plays
// "round_over" and speaks the tally; round 2 is announced.
//
// A probe signed in to the child as an administrator makes the player
// sturdy first, so round 1's bites cannot down it before the round is won.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "game_client/application.hpp"
#include "game_client/tests/e2e/admin_probe.hpp"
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
// A body falls this long after its kill (s), a frame's timer slack added.
constexpr double kFallEarliestMs = 300.0;
constexpr double kFallLatestMs = 700.0 + 50.0;
// The fall is heard only within this distance of the player (units).
constexpr double kFallEarshot = 20.0;
// Easy mode's first wave: six zombies for a lone player.
constexpr std::size_t kRoundOneZombies = 6;

// One zombie: aim until a lock, fire and re-aim until the kill, then a
// reload (the game never reloads by itself; shots fired at nothing would
// spend the pistol's 88 rounds before the round is over).
std::string one_kill() {
  return std::string(kLockCap) + "repeat X every 15 until sound target_lock\n" + kKillCap +
         "repeat SPACE,X every 10 until sound-match headshot[12]\n"
         "key R\n"
         "wait sound m1911_charge5\n";
}

std::string fight() {
  std::string script;
  for (std::size_t i = 0; i < kRoundOneZombies; ++i) script += one_kill();
  return script;
}
// Two places closer than this (map units) are the same place.
constexpr double kSamePlace = 0.01;

bool same_place(const Row& a, const Row& b) {
  return a.x && b.x && std::hypot(*a.x - *b.x, *a.z - *b.z) < kSamePlace;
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
};

TEST_F(MatchRoundsHeadless, RoundOneFoughtToItsEndEachKillHeardWhereTheZombieFellThenRoundTwo) {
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
                             fight() + kLockCap + "wait speech Round 2 has started!\n"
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
}

}  // namespace
}  // namespace match_rounds_headless_test
