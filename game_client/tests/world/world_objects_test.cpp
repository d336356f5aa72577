// The match map's world objects on the fake clock with the recording sound
// layer: doors as acoustic spans, windows and their gap and repair, areas,
// pick-ups, emitters, the compass assist, wall weapons and the power switch.
#include <gtest/gtest.h>

#include <regex>

#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/entities/interactive/assist.hpp"
#include "game_client/game_components/entities/interactive/door.hpp"
#include "game_client/game_components/entities/interactive/item.hpp"
#include "game_client/game_components/entities/interactive/perk_tonic.hpp"
#include "game_client/game_components/entities/interactive/power_switch.hpp"
#include "game_client/game_components/entities/interactive/wall_weapon.hpp"
#include "game_client/game_components/entities/static/alarm.hpp"
#include "game_client/game_components/entities/static/light.hpp"
#include "game_client/game_components/entities/static/window.hpp"
#include "game_client/tests/world/support/world_fixture.hpp"
#include "tessal/utils/topics.hpp"

namespace {

namespace interactive = game_client::game_components::entities::interactive;
namespace statics = game_client::game_components::entities::static_entities;
using game_client::testing::WorldTest;
using tessal::maps::Position;
using tessal::utils::Json;

// Matches by prefix because many sounds have numbered variants: "door_open_wood" also counts
// "door_open_wood3".
int count_of(const std::vector<std::string>& names, const std::string& prefix) {
  int n = 0;
  for (const auto& name : names) n += name.starts_with(prefix) ? 1 : 0;
  return n;
}

class Doors : public WorldTest {};

// Opening has to be idempotent: the second open must add neither a sound nor another acoustic
// rebuild, and the door's marker loop must outlive both.
TEST_F(Doors, AnOpenedDoorSoundsOnceRebuildsOnceAndNoLongerOccludes) {
  // A door across a corridor between the listener and a loop behind it.
  map->place_player({10, 0, 10});
  auto door = std::make_shared<interactive::Door>(Position{10, 0, 20});
  door->set_vertical(false);
  map->spawn(door);
  map->rebuild_acoustic_geometry();
  // Spawning and the explicit rebuild may already have counted, so the check below compares
  // against this baseline and sees only what opening adds.
  const int rebuilds = map->acoustic_rebuilds;
  // The arguments are x and z pairs: the ray runs from z 10 to z 30 at x 10 and so crosses the
  // closed door at z 20.
  const auto closed = map->evaluate_audio_ray(10, 10, 10, 30);
  EXPECT_LT(closed.first, 1.0);
  door->open();
  door->open();
  EXPECT_EQ(map->acoustic_rebuilds, rebuilds + 1);
  EXPECT_EQ(count_of(started_names(), "door_open_wood"), 1);
  // A factor of exactly 1.0 means the ray passes with no loss, so no part of the door's span may
  // remain on it.
  EXPECT_EQ(map->evaluate_audio_ray(10, 10, 10, 30).first, 1.0);
  EXPECT_FALSE(door->has_tag("obstacle"));
  EXPECT_TRUE(door->has_tag("door"));
  EXPECT_TRUE(door->looping_sound->is_playing());
  // Only clear stops the marker loop; a second clear is harmless.
  door->clear(*map);
  door->clear(*map);
  EXPECT_FALSE(is_playing(door->looping_sound->sound_name()));
}

TEST_F(Doors, TheAcousticWallRunsAcrossTheDoor) {
  struct Case {
    bool vertical;
    Position start, end;
  };
  // The span reaches three units to each side of the door's centre. A vertical door at (10, 20)
  // runs along z from 17 to 23, a horizontal one along x from 7 to 13.
  const Case cases[] = {{true, {10, 0, 17}, {10, 0, 23}}, {false, {7, 0, 20}, {13, 0, 20}}};
  for (const auto& c : cases) {
    auto door = std::make_shared<interactive::Door>(Position{10, 0, 20});
    door->set_vertical(c.vertical);
    EXPECT_EQ(door->acoustic_start(), c.start);
    EXPECT_EQ(door->acoustic_end(), c.end);
    EXPECT_EQ(door->acoustic_material(), std::optional<std::string>("wood"));
  }
}

TEST_F(Doors, SoundNamesStayWithinTheirVariants) {
  // Forty doors give the random choice enough draws for every variant to turn up, which the count
  // at the end relies on.
  for (int i = 0; i < 40; ++i) {
    auto door = std::make_shared<interactive::Door>(Position{1, 0, 1});
    door->open();
  }
  const auto names = started_names();
  for (const auto& name : names) {
    EXPECT_TRUE(std::regex_match(name, std::regex("door_loop[12]|door_open_wood[1-5]"))) << name;
  }
  // Seven distinct names are two loop variants plus five opening variants, so a variant that is
  // never picked fails here even though each name matches the pattern.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 7U);
}

class Windows : public WorldTest {};

// Splits the effects of a break into two kinds: the sound and the announcement repeat with every
// call, while the cut in the wall is made once.
TEST_F(Windows, TwoBreaksCutTheGapOncePlayTwiceAndAnnounceTwice) {
  map->add_wall({0, 0, 40}, {30, 0, 40});
  auto window = std::make_shared<statics::Window>(Position{12, 0, 40}, 60);
  map->spawn(window);
  std::vector<std::pair<double, double>> created;
  // The subscription has to exist before the first break, since it records the announcements as
  // they are made.
  tessal::utils::Subscription listener("zombie_created", [&](const tessal::utils::Kwargs& kw) {
    created.emplace_back(kw.get_number("x"), kw.get_number("y"));
  });
  const auto before = map->evaluate_audio_ray(12, 30, 12, 50);
  window->opened();
  EXPECT_TRUE(window->acoustic_opened);
  // Taken after the first break, so an unchanged count shows that the second one did not cut the
  // wall again.
  const auto segments = map->acoustic_wall_segments().size();
  window->opened();
  EXPECT_EQ(map->acoustic_wall_segments().size(), segments);
  // The event's "y" carries the window's z coordinate: a window at (12, 0, 40) announces 12 and
  // 40.
  EXPECT_EQ(created, (std::vector<std::pair<double, double>>{{12, 40}, {12, 40}}));
  EXPECT_EQ(count_of(started_names(), "window_break"), 2);
  EXPECT_LT(before.first, map->evaluate_audio_ray(12, 30, 12, 50).first);
}

// The opened flag may only be set once a cut succeeds. If a failed try set it, a window broken
// before its wall exists would stay sealed for good.
TEST_F(Windows, WithNoWallNearbyTheGapIsTriedAgainOnTheNextBreak) {
  auto window = std::make_shared<statics::Window>(Position{50, 0, 50});
  map->spawn(window);
  window->opened();
  EXPECT_FALSE(window->acoustic_opened);
  // This wall lies one unit from the window, inside the three-unit reach, so the second break
  // finds something to cut.
  map->add_wall({45, 0, 51}, {55, 0, 51});
  window->opened();
  EXPECT_TRUE(window->acoustic_opened);
}

TEST_F(Windows, ARepairIsATimerOfOneSecondUpToFullHealth) {
  struct Case {
    int health;
    int after;
    bool waits;
  };
  // A repair adds 20 and stops at 60: 40 becomes 60, and 50 becomes 60 rather than 70. At exactly
  // 60 no timer starts, while 100 does start one and comes down to 60.
  const Case cases[] = {{0, 20, true}, {40, 60, true}, {50, 60, true}, {60, 60, false}, {100, 60, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.health);
    auto window = std::make_shared<statics::Window>(Position{5, 0, 5}, c.health);
    map->spawn(window);
    window->open(*map);
    // The count covers the whole map, so it is right only because the previous case's timer has
    // already run by the end of its 1.1 seconds.
    EXPECT_EQ(map->timers().pending(), c.waits ? 1U : 0U);
    // The two runs bracket the one-second mark: at 0.9 the health must be untouched, at 1.1 the
    // repair must be done.
    map->run_for(0.9);
    EXPECT_EQ(window->health, c.health);
    map->run_for(0.2);
    EXPECT_EQ(window->health, c.after);
  }
}

TEST_F(Windows, LoopAndBreakNamesStayWithinFive) {
  // These windows are not spawned, so this also exercises breaking a window that was never put on
  // a map.
  for (int i = 0; i < 30; ++i) std::make_shared<statics::Window>(Position{1, 0, 1})->opened();
  for (const auto& name : started_names()) {
    EXPECT_TRUE(std::regex_match(name, std::regex("window_(loop|break)[1-5]"))) << name;
  }
  // A window built without a health value starts at 100, above the 60 a repair leads to.
  EXPECT_EQ(std::make_shared<statics::Window>(Position{})->health, 100);
}

class Areas : public WorldTest {};

// Covers the order of choice for step sounds: the asked surface goes before the area's own, and a
// surface with no sounds of its own gets the concrete set.
TEST_F(Areas, StepSoundsFallBackToConcreteOnce) {
  struct Case {
    std::string own;
    std::optional<std::string> asked;
    std::vector<std::string> expected;
  };
  // The search looks for the pattern anywhere in a name, which is why "wet_concrete_step1" belongs
  // to the concrete set too.
  const std::vector<std::string> concrete{"concrete_step1", "concrete_step2", "wet_concrete_step1"};
  const Case cases[] = {
      {"water", std::nullopt, {"water_step1"}},
      {"sand", std::nullopt, concrete},
      {"water", std::string("ironbrew"), {"ironbrew_step1", "ironbrew_step2"}},
      {"concrete", std::nullopt, concrete},  // a name containing the pattern later counts
  };
  for (const auto& c : cases) {
    interactive::Area area(0, 10, 0, 10, "a", "preset", "OFF", c.own);
    EXPECT_EQ(area.set_steps(c.asked), c.expected) << c.own;
  }
}

// When concrete itself has no sounds there is nothing further to fall back to, and the result must
// be an empty list rather than another search.
TEST_F(Areas, ConcreteWithoutConcreteSoundsIsSilent) {
  // The fixture's sound layer is replaced by one that knows a single water sound. The old layer is
  // closed before the new one is set up.
  game_client::sound::close();
  engine = std::make_shared<tessal::audio::testing::FakeEngine>();
  manager = &game_client::sound::setup({engine, true});
  // The content is irrelevant here, as the area picks its steps by name; one byte is enough to
  // register the sound.
  const std::uint8_t byte = 0;
  manager->load_sound_from_memory("water_step1", std::span(&byte, 1));
  interactive::Area area(0, 10, 0, 10, "a", "preset", "OFF", "concrete");
  EXPECT_TRUE(area.set_steps().empty());
}

// Compares what is playing with what was started, because a second activate starts the loop afresh
// and must not leave the first one sounding beneath it.
TEST_F(Areas, ActivatingTwiceLeavesOneLoopAtItsOwnVolume) {
  interactive::Area area(0, 10, 0, 10, "yard", "preset", "OFF", "concrete", std::string("amb_city"), 0.3);
  area.deactivate();  // before any activate: nothing
  area.activate();
  area.activate();
  EXPECT_EQ(playing_names(), (std::vector<std::string>{"amb_city"}));
  EXPECT_DOUBLE_EQ(area.ambient_->volume(), 0.3);
  area.deactivate();
  area.deactivate();
  EXPECT_TRUE(playing_names().empty());
  interactive::Area quiet(0, 10, 0, 10, "quiet");
  quiet.activate();
  // Both starts belong to the yard's two activations; the quiet area was built without an ambient
  // sound and adds none.
  EXPECT_TRUE(started_names().size() == 2U);
}

class Items : public WorldTest {};

// The item's t holds the time of its last restart in milliseconds, and 0 means it has not
// restarted yet. A new cue needs the old one to have ended and more than 500 ms to have passed.
TEST_F(Items, TheCueRestartsOnlyAfterMoreThanHalfASecond) {
  auto item = std::make_shared<interactive::Item>("m16", std::nullopt, 30, Position{3, 0, 3});
  map->spawn(item);
  EXPECT_EQ(item->weapon, "m16");
  map->frame();
  EXPECT_EQ(item->t, 0) << "the looping cue plays: nothing restarts";
  finish("itemloop");
  map->frame();
  const auto first = item->t;
  ASSERT_NE(first, 0);
  // One start comes from the item's creation and spawning, the other from the restart in the frame
  // just run.
  EXPECT_EQ(count_of(started_names(), "itemloop"), 2);
  struct Step {
    std::int64_t after_ms;
    int cues;
  };
  // Both steps are measured from the same first restart, so the refused try at 500 ms must leave
  // the item's time unchanged for the one at 501 to succeed.
  for (const Step s : {Step{500, 2}, Step{501, 3}}) {
    finish("itemloop");
    // Advances to a target counted from the first restart, not from now. With first at 1000 and
    // the clock at 1000.4 ms, the 500 step adds 500.1 ms and lands on 1500.5. The extra half
    // millisecond keeps rounding from slipping into the neighbouring millisecond.
    clock.advance((static_cast<double>(first + s.after_ms) - clock.monotonic() * 1000.0 + 0.5) / 1000.0);
    item->play();
    EXPECT_EQ(count_of(started_names(), "itemloop"), s.cues) << s.after_ms;
  }
}

TEST_F(Items, SteppingOnItTwiceTakesItOnce) {
  std::vector<std::shared_ptr<interactive::Item>> taken;
  tessal::utils::Subscription listener("taken-object", [&](const tessal::utils::Kwargs& kw) {
    taken.push_back(kw.get_object<interactive::Item>("obj"));
  });
  // An item built without arguments is ammunition, and its name and weapon agree.
  auto item = std::make_shared<interactive::Item>();
  map->spawn(item);
  EXPECT_EQ(item->name, "Ammo");
  EXPECT_EQ(item->weapon, "Ammo");
  item->encountered();
  item->encountered();
  // This has to stop the test on failure, since the next line reads the first element and an empty
  // vector has none.
  ASSERT_EQ(taken.size(), 1U);
  EXPECT_EQ(taken.front(), item);
  EXPECT_EQ(count_of(started_names(), "pickup_ammo"), 1);
  EXPECT_FALSE(is_playing("itemloop"));
  // Two seconds of frames are well past the half-second limit, so a cue that could still restart
  // would show up here.
  map->run_for(2.0);
  EXPECT_EQ(count_of(started_names(), "itemloop"), 1) << "a taken pick-up never restarts its cue";
}

class Emitters : public WorldTest {};

// The limit is strict: at exactly 45.0 seconds the alarm stays with its old voice, and a hundredth
// of a second later it starts a new one.
TEST_F(Emitters, AnAlarmRestartsOnlyAfterMoreThanFortyFiveSeconds) {
  statics::Alarm alarm(Position{1, 0, 1});
  alarm.stop();  // never started: nothing
  alarm.update();
  EXPECT_TRUE(started_names().empty());
  alarm.on = true;
  alarm.update();
  EXPECT_EQ(started_names().size(), 1U);
  clock.advance(45.0);
  alarm.update();
  EXPECT_EQ(started_names().size(), 1U);
  clock.advance(0.01);
  alarm.update();
  EXPECT_EQ(started_names().size(), 2U);
  EXPECT_EQ(playing_names().size(), 1U) << "the new start replaced the old voice";
  // Switching off only prevents new starts. After 100 more seconds a restart would be due, yet the
  // running voice is left alone until clear ends it.
  alarm.on = false;
  clock.advance(100.0);
  alarm.update();
  EXPECT_EQ(playing_names().size(), 1U) << "switched off, it plays on";
  alarm.clear(*map);
  EXPECT_TRUE(playing_names().empty());
}

// Unlike the alarm, a light stops its sound in the first update after being switched off, and
// switching it on again starts a fresh voice.
TEST_F(Emitters, ALightFollowsItsSwitchAndStartsAgainWhenSwitchedOnAgain) {
  statics::Light light(Position{1, 0, 1});
  light.stop();
  light.on = true;
  light.update();
  // A second update with the switch unchanged must not start a second voice.
  light.update();
  EXPECT_EQ(started_names().size(), 1U);
  light.on = false;
  light.update();
  EXPECT_TRUE(playing_names().empty());
  light.on = true;
  light.update();
  EXPECT_EQ(playing_names(), (std::vector<std::string>{"flourescent_l"}));
  EXPECT_EQ(started_names().size(), 2U);
}

TEST(Assist, TheNearestCompassPointWithBoundariesToTheLowerOne) {
  // Each point covers 45 degrees, and a heading exactly between two goes to the lower one: 22.5 is
  // still north, 22.6 is northeast. Headings outside the circle are not wrapped: 400 gives north,
  // whereas its wrapped value of 40 would give northeast.
  const std::pair<double, const char*> cases[] = {
      {0, "north"},     {22.5, "north"},      {22.6, "northeast"}, {44.9, "northeast"}, {45, "northeast"},
      {112.5, "east"},  {337.5, "northwest"}, {337.6, "north"},    {359.9, "north"},    {-5, "north"},
      {400, "north"},   {180, "south"},       {247.5, "southwest"}, {247.6, "west"}};
  for (const auto& [heading, point] : cases) {
    EXPECT_EQ(interactive::Assist::point_for(heading), point) << heading;
  }
}

// Both headings are announced, so two starts are recorded, but only the later one may still be
// heard.
TEST_F(Emitters, ASecondAnnouncementCutsTheFirstShort) {
  interactive::Assist assist;
  assist.speak_orientation(90);
  assist.speak_orientation(180);
  EXPECT_EQ(started_names(), (std::vector<std::string>{"east", "south"}));
  EXPECT_EQ(playing_names(), (std::vector<std::string>{"south"}));
}

class Purchases : public WorldTest {};

// A wall weapon keeps no state between uses: each activation sends its own request, and a weapon
// built without a key sends an empty one.
TEST_F(Purchases, AWallWeaponAsksEveryTimeAndClearsQuietly) {
  auto m16 = std::make_shared<interactive::WallWeapon>(Position{4, 0, 6}, "m16", "M16");
  auto other = std::make_shared<interactive::WallWeapon>(Position{8, 0, 6});
  m16->activate(*map);
  m16->activate(*map);
  other->activate(*map);
  EXPECT_EQ(map->sent, (std::vector<Json>{{{"action", "maps.weapon_from_wall"}, {"weapon", "m16"}},
                                          {{"action", "maps.weapon_from_wall"}, {"weapon", "m16"}},
                                          {{"action", "maps.weapon_from_wall"}, {"weapon", ""}}}));
  EXPECT_EQ(other->name, "Wall Weapon");
  // One wind loop per weapon: activating does not start or stop any.
  EXPECT_EQ(playing_names(), (std::vector<std::string>{"wind1", "wind1"}));
  m16->clear(*map);
  // Dropping the handle before clear checks that clear copes with a weapon that has no sound left.
  other->sound_obj.reset();
  other->clear(*map);
  EXPECT_EQ(playing_names(), (std::vector<std::string>{}));
}

// Asking and taking effect are separate calls: activate only sends a request, and activate_
// applies the answer. Until then the switch may be used again and again.
TEST_F(Purchases, ThePowerSwitchAsksUntilTheAnswerAndTurnsOnOnce) {
  interactive::PowerSwitch power(Position{3, 0, 4});
  EXPECT_EQ(power.name, "power");
  EXPECT_DOUBLE_EQ(power.interaction_radius(), 3.0);
  auto machine = std::make_shared<interactive::PerkTonic>(Position{9, 0, 9}, "mus_revive_jingle",
                                                           "mus_revive_sting", "q", "Second wind");
  // The machine is on the map so that the power coming on has something to wake; its jingle is the
  // evidence.
  map->spawn(machine);
  power.activate(*map);
  power.activate(*map);
  const Json request{{"action", "maps.activate"}, {"position", Json::array({3.0, 0.0, 4.0})}};
  EXPECT_EQ(map->sent, (std::vector<Json>{request, request}));
  // Pins the text as sent: keys in alphabetical order and coordinates written as decimals, 3.0
  // rather than 3.
  EXPECT_EQ(map->sent.front().dump(), R"({"action":"maps.activate","position":[3.0,0.0,4.0]})");
  power.activate_(*map);
  // A repeated answer must not play the switch or the jingle a second time.
  power.activate_(*map);
  EXPECT_EQ(count_of(started_names(), "turn_on"), 1);
  EXPECT_EQ(count_of(started_names(), "mus_revive_jingle"), 1);
  EXPECT_TRUE(map->power_status);
  power.activate(*map);
  // Once the power is on, activating sends nothing, so the count stays at the two earlier
  // requests.
  EXPECT_EQ(map->sent.size(), 2U);
  power.disable_(*map);
  EXPECT_FALSE(map->power_status);
  // Disabling clears the map's power status but leaves the switch marked as in use.
  EXPECT_TRUE(power.in_use);
}

}  // namespace
