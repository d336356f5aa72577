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
// "box_poof", and the weapon's place spoken) and walks onto the weapon it
// gives (the pick-up heard on the step and again on the server's answer).
//
// The walk reacts to what it hears, never to a count of frames: a leg
// presses the location key, the face-north key and its direction in turn
// until the location spoken falls in the leg's window (sprinting, but for
// the two legs that must end exactly on the Second Wind machine). A round-1
// zombie's bite turns the player toward it (the server aims the next shot
// that way), and walking is relative to the facing, so each step comes one
// frame after the player faced north (ctrl+up). The places come from the
// map file the server loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "game_client/application.hpp"
#include "game_client/tests/e2e/admin_probe.hpp"
#include "game_client/tests/e2e/match_legs.hpp"
#include "game_client/tests/e2e/request_log.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "tessal/utils/wire.hpp"

namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using tessal::utils::Json;
using sound_log::Row;

// The points the probe gives: a door, a perk and a spin cost 3,200.
constexpr const char* kPoints = "10000";
// A bearing this close (degrees) is the same bearing.
constexpr double kSameBearing = 1.0;

// The place the map file gives `id`: an entry's `position`, or a section's
// own position (the power switch's), or a section's first listed place (the
// mystery box's first location, where a match starts it).
std::optional<admin_probe::Place> map_place(const std::string& id) {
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
      return admin_probe::Place{std::stod(m[1]), std::stod(m[2])};
    }
  }
  return std::nullopt;
}

admin_probe::Place place_of(const std::string& id) {
  const auto found = map_place(id);
  if (!found) ADD_FAILURE() << "no place for " << id << " in the map file";
  return found.value_or(admin_probe::Place{});
}

bool at_place(const Row& row, const admin_probe::Place& place) {
  return row.x && std::hypot(*row.x - place.x, *row.z - place.z) < admin_probe::kSamePlace;
}

// A 3D start heard where `place` is, at the bearing the listener of its
// frame has to that place (any bearing when the listener stands there).
::testing::AssertionResult heard_at(const std::vector<Row>& rows, const Row& start, const admin_probe::Place& place) {
  if (!at_place(start, place)) {
    return ::testing::AssertionFailure() << start.name << " not at " << place.x << ", " << place.z;
  }
  const auto listener = sound_log::listener_at_start(rows, start);
  if (!listener || !listener->x || !start.bearing) {
    return ::testing::AssertionFailure() << start.name << ": no listener or bearing";
  }
  // Heard where the listener stands (the player on the machine): no bearing.
  if (std::hypot(*listener->x - place.x, *listener->z - place.z) < admin_probe::kSamePlace) {
    return ::testing::AssertionSuccess();
  }
  const double expected =
      sound_log::bearing(*listener->x, *listener->z, listener->fx, listener->fz, place.x, place.z);
  if (sound_log::angle_between(*start.bearing, expected) >= kSameBearing) {
    return ::testing::AssertionFailure() << start.name << " at bearing " << *start.bearing << ", the listener at "
                                         << *listener->x << ", " << *listener->z << " has " << expected;
  }
  return ::testing::AssertionSuccess();
}

// The speech transcript with each line's frame.
struct Spoken {
  std::uint64_t frame = 0;
  std::string text;
};
std::vector<Spoken> spoken(const fs::path& app) {
  std::vector<Spoken> out;
  const auto all = headless_run::lines(app / "speech_frames.log");
  for (std::size_t i = 1; i < all.size(); ++i) {
    const auto tab = all[i].find('\t');
    if (tab == std::string::npos) continue;
    out.push_back({std::stoull(all[i].substr(0, tab)), all[i].substr(tab + 1)});
  }
  return out;
}

class MatchPurchasesHeadless : public admin_probe::OfflineMatchRun {
 protected:
  std::string evidence(const std::string& name) const { return OfflineMatchRun::evidence(name, {"warden"}); }

  // The player sturdy (round 1's bites cannot end the walk) and given the
  // points; the points' reply goes to the player alone, so the probe waits
  // a moment for it to leave before it goes.
  static std::string probe_script() {
    return admin_probe::sturdy_script() +
           admin_probe::warden_command("points", {kPoints, "player"}) +
           "wait 1\n";
  }
};

// Into the match, the probe's gifts heard, then the door D1 (between the
// foyer and Screen One): east along the south wall to the foyer's east wall,
// north until the door is within reach (two cells of it on each axis), and
// the interact key.
std::string to_the_door_and_buy(const fs::path& in_match) {
  return admin_probe::into_the_match() + "touch " + in_match.string() + "\n" +
         "wait speech " + admin_probe::kSturdySpoken + "\n" +
         "wait speech Server: You've received " + kPoints + " points\n"
         "cap 3600\n" +
         // The foyer's east wall stops the walk at x = 19.
         match_legs::leg("RIGHT", "19\\.0, [0-9]+\\.0\\.") +
         // The door at (20, 10): within two cells on each axis, and a row of
         // its doorway (8 to 11) with a row to spare on either side.
         match_legs::leg("UP", "(18|19)\\.0, (9|10)\\.0\\.") +
         "key RETURN\n"
         "wait sound-match door_open_wood[1-5]\n";
}

// Through the door, east and north until the power switch at (55, 15) is
// within its reach of 3, and the interact key:
// the power comes on, then each perk machine's jingle.
std::string to_the_switch_and_throw() {
  return match_legs::leg("RIGHT", "5[3-6]\\.0, [0-9]+\\.0\\.") + match_legs::leg("UP", "5[3-7]\\.0, 1[3-6]\\.0\\.") +
         "key RETURN\n"
         "wait sound turn_on\n"
         "wait sound-match mus_[a-z]+_jingle\n"
         "wait sound-match mus_[a-z]+_jingle\n";
}

// Back south to the doorway's rows, west through it, south to the foyer's
// south wall, then exactly onto the Second Wind machine at (15, 3) (it sells
// only to the player standing on it): west to its column along the wall,
// north to its row, and the interact key: the sting, then the drink. Meanwhile the run presses the
// walking and location keys: nothing comes of them until "perk_break"; then
// the location key speaks again.
std::string onto_second_wind_and_buy() {
  return match_legs::leg("DOWN", "[0-9]+\\.0, (9|10)\\.0\\.") + match_legs::leg("LEFT", "1[6-8]\\.0, [0-9]+\\.0\\.") +
         match_legs::leg("DOWN", "[0-9]+\\.0, 1\\.0\\.") + match_legs::exact_leg_to("15;1", "15\\.0, [0-9]+\\.0\\.") +
         match_legs::exact_leg_to("15;3", "15\\.0, 3\\.0\\.") +
         "key RETURN\n"
         "wait sound mus_revive_sting\n"
         "repeat UP,C every 15 until sound perk_break\n"
         "repeat C every 15 until speech-match [0-9]+\\.0, [0-9]+\\.0\\.\n";
}

// West onto the box's column, then north past the mystery box where a match
// starts it, (5, 25): within two cells of it on each axis, the interact key;
// the box opens, plays and closes, "box_poof", and the weapon's place is
// spoken.
std::string to_the_box_and_spin() {
  return match_legs::exact_leg_to("5;3", "5\\.0, [0-9]+\\.0\\.") + match_legs::leg_to("5;26.5", "5\\.0, 2[6-7]\\.0\\.") +
         "key RETURN\n"
         "wait sound box_open\n"
         "wait sound box_music\n"
         "wait sound box_close\n"
         "wait sound box_poof\n"
         "wait speech-match You have an? .+ at [0-9.]+, [0-9.]+\n";
}

// On north to the weapon ten units past the box before it is taken away
// (7.5 s): the step onto it plays a pick-up, and the server's answer another.
std::string onto_the_box_weapon() {
  return match_legs::leg_to("5;37", "5\\.0, 3[5-9]\\.0\\.") +
         "wait sound-match pickup_ammo[1-3]\n"
         "wait sound-match pickup_ammo[1-3]\n";
}

// The first start of `pattern` in `frame` or later (a sequence's steps may
// start in one frame).
std::optional<Row> first_after(const std::vector<Row>& rows, const std::string& pattern, std::uint64_t frame) {
  for (const auto& r : sound_log::plays(rows, pattern)) {
    if (r.frame >= frame) return r;
  }
  return std::nullopt;
}

// One offline match, bought on foot in turn: the foyer's door, the power, the
// Second Wind perk, a spin of the box and the weapon it gives.
TEST_F(MatchPurchasesHeadless, DoorPowerSecondWindAndTheBoxBoughtOnFoot) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  if (!fs::exists(admin_probe::kProbe)) GTEST_SKIP() << "no probe program";
  auto probe = std::async(std::launch::async, [this] {
    return admin_probe::run_when(work, app, "in-match", "warden", probe_script(), "probed");
  });
  const std::string script = to_the_door_and_buy(work.path() / "in-match") + to_the_switch_and_throw() +
                             onto_second_wind_and_buy() + to_the_box_and_spin() + onto_the_box_weapon() +
                             "wait frames 30\nquit\n";
  const int status = run_match("purchases", script, {"in-match"});
  const int probe_status = probe.get();
  ASSERT_EQ(status, 0) << evidence("purchases");
  EXPECT_EQ(probe_status, 0) << evidence("purchases");
  EXPECT_TRUE(children().empty());

  const auto rows = sound_log::read(app / "sounds.log");
  // A request's frame is the one its thread last saw published: its answer
  // may be heard in that very frame. The milliseconds order them.
  const auto requests = request_log::read(app / "requests.log");
  {
    SCOPED_TRACE("the door");
    const admin_probe::Place door = place_of("foyer_screen_one");
    const auto asked = request_log::sent(requests, "open_door");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message["position"], Json::array({door.x, 0.0, door.z}));
    const auto opened = sound_log::plays(rows, "door_open_wood[1-5]");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_GE(opened[0].ms, asked[0].ms);
    EXPECT_TRUE(heard_at(rows, opened[0], door));
  }
  {
    SCOPED_TRACE("the power");
    const admin_probe::Place power = place_of("power_switch");
    const auto asked = request_log::sent(requests, "maps.activate");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message["position"], Json::array({power.x, 0.0, power.z}));
    const auto on = sound_log::plays(rows, "turn_on");
    ASSERT_EQ(on.size(), 1u);
    EXPECT_GE(on[0].ms, asked[0].ms);
    // Each machine's own jingle where it stands, looping, from the power on.
    for (const auto& [id, jingle] : {std::pair{"second_wind_machine", "mus_revive_jingle"},
                                     std::pair{"ironbrew_machine", "mus_ironbrew_jingle"}}) {
      SCOPED_TRACE(id);
      const auto played = sound_log::plays(rows, jingle);
      ASSERT_FALSE(played.empty());
      EXPECT_GE(played[0].frame, on[0].frame);
      EXPECT_TRUE(played[0].looping);
      EXPECT_TRUE(heard_at(rows, played[0], place_of(id)));
    }
  }
  {
    SCOPED_TRACE("Second Wind");
    const admin_probe::Place machine = place_of("second_wind_machine");
    const auto asked = request_log::sent(requests, "maps.perk");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message["type"], "q");
    EXPECT_EQ(asked[0].message["position"], Json::array({machine.x, 0.0, machine.z}));
    const auto sting = first_after(rows, "mus_revive_sting", asked[0].frame);
    ASSERT_TRUE(sting.has_value());
    EXPECT_TRUE(heard_at(rows, *sting, machine));
    // The drink in its order, the break last.
    std::uint64_t last = sting->frame;
    for (const char* step : {"perk_dispense", "perk_opened", "perk_swallow", "perk_belch", "perk_break"}) {
      const auto played = first_after(rows, step, last);
      ASSERT_TRUE(played.has_value()) << step;
      last = played->frame;
    }
    const auto broke = first_after(rows, "perk_break", sting->frame);
    // The walking and location keys pressed meanwhile (the run's own steps
    // say when) brought no step and no place spoken.
    const auto steps = request_log::steps(app / "steps.log");
    const auto pressing = std::find_if(steps.begin(), steps.end(),
                                       [](const auto& s) { return s.verb == "repeat" && s.what == "UP,C"; });
    ASSERT_NE(pressing, steps.end());
    ASSERT_NE(pressing, steps.begin());
    // Pressed from the sting heard (the step before) until the break: at
    // least two turns of the keys.
    EXPECT_GE(pressing->frame, std::prev(pressing)->frame + 30) << "keys pressed during the drink";
    // The lock ends within the break's frame (keys read later in that frame
    // count again): a step is ordered by its milliseconds, a place spoken
    // by its frame.
    for (const auto& move : request_log::sent(requests, "maps.move_object")) {
      EXPECT_FALSE(move.ms >= sting->ms && move.ms < broke->ms) << move.message.dump();
    }
    for (const auto& line : spoken(app)) {
      if (line.frame > sting->frame && line.frame < broke->frame) {
        EXPECT_FALSE(std::regex_match(line.text, std::regex("[0-9.]+, [0-9.]+\\."))) << line.text;
      }
    }
  }
  std::string offered_weapon;
  admin_probe::Place weapon_place;
  {
    SCOPED_TRACE("the box");
    const admin_probe::Place box = place_of("mystery_box");
    const auto asked = request_log::sent(requests, "maps.use_box");
    ASSERT_EQ(asked.size(), 1u);
    std::uint64_t last = asked[0].frame;
    for (const char* step : {"box_open", "box_music", "box_close"}) {
      const auto played = first_after(rows, step, last);
      ASSERT_TRUE(played.has_value()) << step;
      EXPECT_TRUE(heard_at(rows, *played, box)) << step;
      last = played->frame;
    }
    const auto poof = first_after(rows, "box_poof", last);
    ASSERT_TRUE(poof.has_value());
    EXPECT_FALSE(poof->x.has_value()) << "the poof is the user's own, not placed";
    const std::regex offered("You have an? (.+) at ([0-9.]+), ([0-9.]+)");
    std::optional<Spoken> line;
    for (const auto& l : spoken(app)) {
      if (l.frame >= poof->frame && std::regex_match(l.text, offered)) line = line ? line : l;
    }
    ASSERT_TRUE(line.has_value());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line->text, m, offered));
    // The weapon lies ten units north of the box.
    EXPECT_DOUBLE_EQ(std::stod(m[2]), box.x);
    EXPECT_DOUBLE_EQ(std::stod(m[3]), box.z + 10.0);
    offered_weapon = m[1];
    weapon_place = admin_probe::Place{std::stod(m[2]), std::stod(m[3])};
  }
  {
    SCOPED_TRACE("the box's weapon");
    const auto asked = request_log::sent(requests, "maps.take_object");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message["boxed"], true);
    EXPECT_EQ(asked[0].message["weapon"], offered_weapon);
    EXPECT_EQ(asked[0].message["position"], Json::array({weapon_place.x, 0.0, weapon_place.z}));
    // One pick-up on the step, one on the server's answer that gives it.
    std::size_t after = 0;
    for (const auto& r : sound_log::plays(rows, "pickup_ammo[1-3]")) after += r.ms >= asked[0].ms ? 1 : 0;
    EXPECT_EQ(after, 2u);
  }
}

}  // namespace
