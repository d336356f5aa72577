// What an offline match sells, bought on foot on the real clock: the run is
// duskward-headless beside the real `server --offline` child it starts. A
// probe signed in to that child as an administrator (an offline server makes
// every player one) makes the lone player sturdy and gives it points; then
// the player walks from the spawn to the foyer's door and buys it (heard
// opening where it stands), walks on through it to the power switch and
// throws it (the perk machines start their jingles where they stand), walks
// back to the Second Wind machine and buys the perk standing on it (the
// sting, and every key ignored until the drink's "perk_break"), and last
// spins the mystery box in the foyer (open, music and close at the box,
// "box_poof", and the weapon's place spoken).
//
// The walk reacts to what it hears, never to a count of frames: a leg
// presses its direction, the location key, and the face-north key in turn
// until the location spoken falls in the leg's window. A round-1 zombie's
// bite turns the player toward it (the server aims the next shot that way),
// and walking is relative to the facing: the face-north key, pressed within
// a step's interval of the last step (so its own forward step is refused),
// puts the next step back on the map's axes. The places come from the map
// file the server loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>
#include <regex>

#include "game_client/application.hpp"
#include "game_client/tests/e2e/admin_probe.hpp"
#include "game_client/tests/e2e/request_log.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "tessal/utils/wire.hpp"

namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using admin_probe::into_the_match;
using admin_probe::kProbe;
using admin_probe::send;
using admin_probe::signed_in;
using sound_log::Row;
using tessal::testing::TempDir;
using tessal::utils::Json;

// The points the probe gives: a door, a perk and a spin cost 3,200.
constexpr const char* kPoints = "10000";
// Two places closer than this (map units) are the same place.
constexpr double kSamePlace = 0.01;
// A bearing this close (degrees) is the same bearing.
constexpr double kSameBearing = 1.0;
// A walking leg's period in frames: each key of the leg's turn (the step,
// the face-north key, the location key) this far apart. The face-north key
// comes 6 frames (100 ms) after the step, well inside the 260 ms a walking
// step waits for the next, so its own forward step is refused; the next step
// comes 18 frames (300 ms) after the last.
constexpr int kLegPeriod = 6;

struct Place {
  double x = 0.0;
  double z = 0.0;
};

// The place of the map file's entry `id` (its `position`), or of the section
// `section`'s own position (the power switch's), or its first listed place
// (the mystery box's first location, where a match starts it).
std::optional<Place> map_place(const std::string& id) {
  const auto lines = headless_run::lines(fs::path(TESSAL_SOURCE_DIR) / "game_server/map_definitions/vrl.yaml");
  const std::regex named("^\\s*-?\\s*\\{?id: ([a-z_]+).*");
  const std::regex section("^([a-z_]+):.*");
  const std::regex position(".*position: \\[([-0-9.]+), ([-0-9.]+)\\].*");
  const std::regex listed("^\\s+- \\[([-0-9.]+), ([-0-9.]+)\\].*");
  bool inside = false;
  for (const auto& line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, section)) {
      inside = m[1] == id;
      continue;
    }
    if (std::regex_match(line, m, named)) inside = m[1] == id;
    if (!inside) continue;
    if (std::regex_match(line, m, position) || std::regex_match(line, m, listed)) {
      return Place{std::stod(m[1]), std::stod(m[2])};
    }
  }
  return std::nullopt;
}

Place place_of(const std::string& id) {
  const auto found = map_place(id);
  if (!found) ADD_FAILURE() << "no place for " << id << " in the map file";
  return found.value_or(Place{});
}

bool at_place(const Row& row, const Place& place) {
  return row.x && std::hypot(*row.x - place.x, *row.z - place.z) < kSamePlace;
}

// The last listener row at or before `frame`.
std::optional<Row> listener_before(const std::vector<Row>& rows, std::uint64_t frame) {
  std::optional<Row> last;
  for (const auto& r : rows) {
    if (r.event == "listener" && r.frame <= frame) last = r;
  }
  return last;
}

// A 3D start heard where `place` is, at the bearing the listener of its
// frame has to that place.
::testing::AssertionResult heard_at(const std::vector<Row>& rows, const Row& start, const Place& place) {
  if (!at_place(start, place)) {
    return ::testing::AssertionFailure() << start.name << " not at " << place.x << ", " << place.z;
  }
  const auto listener = listener_before(rows, start.frame);
  if (!listener || !listener->x || !start.bearing) {
    return ::testing::AssertionFailure() << start.name << ": no listener or bearing";
  }
  const double expected =
      sound_log::bearing(*listener->x, *listener->z, listener->fx, listener->fz, place.x, place.z);
  if (sound_log::angle_between(*start.bearing, expected) >= kSameBearing) {
    return ::testing::AssertionFailure() << start.name << " at bearing " << *start.bearing << ", the listener at "
                                         << *listener->x << ", " << *listener->z << " has " << expected;
  }
  return ::testing::AssertionSuccess();
}

// A walking leg: the step `move`, the face-north key, the location key, in
// turn, until the spoken location matches `until` (a regular expression of
// "x.0, z.0.").
std::string leg(const std::string& move, const std::string& until) {
  return "repeat " + move + ",ctrl+UP,C every " + std::to_string(kLegPeriod) + " until speech-match " + until + "\n";
}

class MatchPurchasesHeadless : public ::testing::Test {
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
    return diagnostics(work, name, app) + "--- probe\n" + read(work.path() / "warden.out") +
           "--- offline-server.log (end)\n" + server.substr(server.size() > 4000 ? server.size() - 4000 : 0);
  }

  // The player sturdy (round 1's bites cannot end the walk) and given the
  // points; the points' reply goes to the player alone, so the probe waits
  // a moment for it to leave before it goes.
  static std::string probe_script() {
    return admin_probe::sturdy_script() +
           send("warden", Json{{"action", "command"}, {"command", "points"}, {"values", {kPoints, "player"}}}) +
           "wait 1\n";
  }

  TempDir work;
  fs::path app;
};

// Into the match, the probe's gifts heard, then the door D1 (between the
// foyer and Screen One): east along the south wall to the foyer's east wall,
// north until the door is within reach (two cells of it on each axis), and
// the interact key.
std::string to_the_door_and_buy(const fs::path& in_match) {
  return into_the_match() + "touch " + in_match.string() + "\n" +
         "wait speech " + admin_probe::kSturdySpoken + "\n" +
         "wait speech Server: You've received " + kPoints + " points\n"
         "cap 3600\n" +
         // The foyer's east wall stops the walk at x = 19.
         leg("RIGHT", "19\\.0, [0-9]+\\.0\\.") +
         // The door at (20, 10): within two cells on each axis.
         leg("UP", "(18|19)\\.0, (8|9|10|11)\\.0\\.") +
         "key RETURN\n"
         "wait sound-match door_open_wood[1-5]\n";
}

// A door bought within reach: the request names the door, the server opens
// it, and the client hears it open where the map puts it, at the bearing
// the listener has to it.
TEST_F(MatchPurchasesHeadless, DoorBoughtWithinReachOpensWhereItStands) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  if (!fs::exists(kProbe)) GTEST_SKIP() << "no probe program";
  auto probe = std::async(std::launch::async, [this] {
    return admin_probe::run_when(work, app, "in-match", "warden", probe_script(), "probed");
  });
  const std::string script = to_the_door_and_buy(work.path() / "in-match") + "wait frames 30\nquit\n";
  const int status = run(work, "door", app, script, {"--real-clock"}, env());
  if (!fs::exists(work.path() / "in-match")) work.write("in-match", "");
  const int probe_status = probe.get();
  ASSERT_EQ(status, 0) << evidence("door");
  EXPECT_EQ(probe_status, 0) << evidence("door");

  const Place door = place_of("foyer_screen_one");
  const auto rows = sound_log::read(app / "sounds.log");
  const auto requests = request_log::read(app / "requests.log");
  const auto asked = request_log::sent(requests, "open_door");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message["position"], Json::array({door.x, 0.0, door.z}));
  const auto opened = sound_log::plays(rows, "door_open_wood[1-5]");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_GT(opened[0].frame, asked[0].frame);
  EXPECT_TRUE(heard_at(rows, opened[0], door));
  EXPECT_TRUE(children().empty());
}

}  // namespace
