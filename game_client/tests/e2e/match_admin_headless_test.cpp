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
#include "game_client/tests/e2e/admin_probe.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "tessal/utils/wire.hpp"

namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using tessal::utils::Json;

// The administrators' announcement the probe makes.
constexpr const char* kAnnouncement = "The server has been restarted.";

class MatchAdminHeadless : public admin_probe::OfflineMatchRun {
 protected:
  std::string evidence(const std::string& name) const { return OfflineMatchRun::evidence(name, {"guard", "gifts"}); }

  // Second visit: the administrators' announcement and the weapon.
  static std::string gifts_script() {
    std::string s = admin_probe::signed_in();
    // The administrators' announcement to every connected player. (The
    // command table's free-text "announce" is out of reach from the wire:
    // the typed word is the channel's own, which answers the welcome text
    // to the sender alone, and the table's handlers are not module actions.)
    s += admin_probe::warden_command("restart");
    s += "expect warden announce " +
         tessal::utils::wire::dump(Json{{"announce", kAnnouncement}, {"show", "0"}}) + "\n";
    s += admin_probe::warden_command("weapon", {"corvane", "player"});
    // Time for the weapon to reach the client before the probe leaves.
    s += "wait 2\n";
    return s;
  }
  // Runs `script` with the probe once the client has touched `ready`.
  int probe_when(const std::string& ready, const std::string& tag, const std::string& script,
                 const std::string& done) const {
    return admin_probe::run_when(work, app, ready, tag, script, done);
  }
};

// One offline match: the probe's first visit sets the player's health (the
// reply is spoken); the chat key is refused; the debug menu (F10) gives
// "player (You)" 10000 points and the server's reply and the points key
// say so; then a probe signed in to the same child announces to every
// player (spoken, and read again from "Server announces") and gives the
// player the corvane (its pick-up cue).
TEST_F(MatchAdminHeadless, ChatRefusedOfflineDebugPointsThenAProbesAnnouncementAndWeapon) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  if (!fs::exists(admin_probe::kProbe)) GTEST_SKIP() << "no probe program";
  const std::string heard = std::string("Server: ") + kAnnouncement;
  const std::string script = admin_probe::into_the_match() +
                             // The probe's first visit makes the player sturdy.
                             "touch " + flag("in-match").string() + "\n"
                             "wait speech " + admin_probe::kSturdySpoken + "\n"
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
    const int guard = probe_when("in-match", "guard", admin_probe::sturdy_script(), "guard-done");
    const int gifts = probe_when("menus-done", "gifts", gifts_script(), "gifts-done");
    return std::make_pair(guard, gifts);
  });
  const int status = run_match("match", script, {"in-match", "menus-done"});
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
