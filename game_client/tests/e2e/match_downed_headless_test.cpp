// The lone player downed and lost in an offline match on the real clock, run
// by duskward-headless beside the real `server --offline` child it starts.
// A probe, signed in to that child as an administrator (an offline server
// makes every player one), gives the player Second Wind and sets its health
// to one bite and a point: a round-1 zombie's bite leaves the server's record
// standing at 1, which the client counts as down, so the server hears of the
// down only from the client's "maps.die" (without it there is nothing to
// revive from). The death loop plays and the countdown cue follows 20 s
// later; from then on the revive key is pressed every half second, and the
// server brings the player back only once its 30 s have passed (knife in
// hand, the loop stopped, the perk machines heard again). The zombies' next bites down a player with no self-revive left and
// the match is lost: the game-over music, the main menu, the child gone.
//
// The waits are the play's own (20 s to the countdown, 30 s to a self
// revive, the game-over music): the run costs about a minute and a half.
// The script and the test take turns through files the script touches
// (`touch`/`wait file`); the files' times measure the intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "game_client/application.hpp"
#include "game_client/tests/e2e/admin_probe.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "tessal/utils/wire.hpp"

namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using tessal::utils::Json;

// A zombie's bite takes 20; the client counts 1 left as down, the server
// only 0.
constexpr const char* kHealth = "21";
// The client's countdown cue follows a down by this long.
constexpr double kCountdownSeconds = 20.0;
// The server lets a downed player with Second Wind rise alone this long
// after going down, and ignores the revive key before.
constexpr double kSelfReviveSeconds = 30.0;
// The client is back at the main menu within this long of the game over.
constexpr double kGameoverBoundSeconds = 25.0;
// How long the offline child may take to exit once the menu is back.
constexpr auto kChildExitWait = std::chrono::seconds(10);

std::string expect_reply(const std::string& text) {
  return "expect warden announce " + tessal::utils::wire::dump(Json{{"announce", text}}) + "\n";
}

// Second Wind first (a bite may come at any moment), then the health.
std::string probe_script() {
  return admin_probe::signed_in() +
         admin_probe::warden_command("perk", {"second_wind", "player"}) +
         expect_reply("player received Second Wind perk") +
         admin_probe::warden_command("life", {kHealth, "player"}) +
         expect_reply(std::string("Set health of player to ") + kHealth);
}

double seconds_between(const fs::path& from, const fs::path& to) {
  return std::chrono::duration<double>(fs::last_write_time(to) - fs::last_write_time(from)).count();
}

class MatchDownedHeadless : public admin_probe::OfflineMatchRun {
 protected:
  std::string evidence(const std::string& name) const { return OfflineMatchRun::evidence(name, {"warden"}); }

  struct Turns {
    int probe = -1;
    bool child_gone = false;
  };

  // The test's side of the run; every flag the client waits for is touched
  // whatever happens, so that a failure ends the client's run at its cap
  // or its end, not at a hang.
  Turns take_turns() {
    Turns turns;
    turns.probe = admin_probe::run_when(work, app, "in-match", "warden", probe_script(), "probed");
    if (wait_for("at-menu")) {
      const auto until = std::chrono::steady_clock::now() + kChildExitWait;
      while (!children().empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      turns.child_gone = children().empty();
    }
    work.write("checked", "");
    return turns;
  }
};

// Downed with Second Wind: "maps.die" (the server's down), the death loop,
// the countdown 20 s later; the revive key after 30 s: knife in hand, the
// loop stopped, the ambience back. Downed again without it: the game-over
// music, the main menu within 25 s, no offline child left.
TEST_F(MatchDownedHeadless, DownedCountdownSelfReviveThenDownedAgainIsGameOver) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  if (!fs::exists(admin_probe::kProbe)) GTEST_SKIP() << "no probe program";
  const auto touch = [this](const std::string& name) { return "touch " + flag(name).string() + "\n"; };
  const auto wait_file = [this](const std::string& name) { return "wait file " + flag(name).string() + "\n"; };
  const std::string script = admin_probe::into_the_match() + touch("in-match") +
                             "wait speech Server: Your health has been set to " + kHealth + "\n" +
                             // A round-1 zombie's bite; the zombies take their own routes.
                             "cap 100000\n"
                             "wait sound deathloop\n" +
                             touch("downed") + "wait sound countdown-timer\n" + touch("counted") +
                             // The revive key until the server lets the player rise.
                             "repeat U every 30 until sound-match en_vrl_[a-z]+_revive_up[0-9]+\n" +
                             touch("revived") +
                             // The revival brings the perk machines' sounds back
                             // (the foyer, where the player stands, has no
                             // ambient loop of its own).
                             "wait sound perk_machine\n"
                             // Knife in hand: the attack key swings it.
                             "wait frames 10\n"
                             "key SPACE\n"
                             "wait sound-match knife_turnaround[0-9]+\n" +
                             // Three bites from full health.
                             "wait sound deathloop\n"
                             "wait sound mus_gameover\n" +
                             touch("gameover") + "wait scene MainMenu\n" + touch("at-menu") + wait_file("checked") +
                             "quit\n";
  auto turns = std::async(std::launch::async, [this] { return take_turns(); });
  const int status = run_match("downed", script, {"in-match", "at-menu"});
  const Turns done = turns.get();
  ASSERT_EQ(status, 0) << evidence("downed");
  EXPECT_EQ(done.probe, 0) << evidence("downed");
  EXPECT_TRUE(done.child_gone) << evidence("downed");

  // The countdown 20 s after the down (a frame or a busy machine later, not much).
  const double countdown = seconds_between(flag("downed"), flag("counted"));
  EXPECT_GE(countdown, kCountdownSeconds - 0.1);
  EXPECT_LT(countdown, kCountdownSeconds + 3.0);
  // The revive key, pressed from the countdown on, took only once the
  // server's 30 s had passed.
  EXPECT_GE(seconds_between(flag("downed"), flag("revived")), kSelfReviveSeconds - 0.1);
  EXPECT_LT(seconds_between(flag("gameover"), flag("at-menu")), kGameoverBoundSeconds);

  const auto rows = sound_log::read(app / "sounds.log");
  const auto loops = sound_log::plays(rows, "deathloop");
  ASSERT_EQ(loops.size(), 2u);
  // The first loop stopped by the revival, before the second down.
  bool stopped = false;
  for (const auto& r : rows) {
    if (r.event == "stop" && r.channel == loops[0].channel && r.frame > loops[0].frame && r.frame <= loops[1].frame) {
      stopped = true;
    }
  }
  EXPECT_TRUE(stopped);
  // The server's self-revive: the character's line.
  EXPECT_FALSE(sound_log::plays(rows, "en_vrl_[a-z]+_revive_up[0-9]+").empty());
  // One countdown in the first down (the second may last long enough for
  // its own: the server ends the match only once the revival's window has
  // closed too).
  const auto countdowns = sound_log::plays(rows, "countdown-timer");
  EXPECT_EQ(std::count_if(countdowns.begin(), countdowns.end(),
                          [&](const auto& r) { return r.frame > loops[0].frame && r.frame < loops[1].frame; }),
            1);
  EXPECT_EQ(sound_log::plays(rows, "mus_gameover").size(), 1u);
}

}  // namespace
