// The client zombie on the fake clock: gliding between snapshots, footsteps
// per unit walked, the 20-unit gate for new sounds, the ambience schedule,
// the shared voice budget, damage and death, and refused snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/tests/world/support/world_fixture.hpp"
#include "tessal/utils/topics.hpp"

namespace {

using game_client::game_components::entities::Zombie;
using game_client::testing::WorldTest;
using tessal::maps::Position;

// The loops that make a zombie per case remove it before the next one and compare sound counts by
// difference, because the map, the clock and the record of started sounds carry over from case to
// case.
class ZombieTest : public WorldTest {
 protected:
  // The zombie gets the map as a raw pointer and the map gets the zombie through spawn, so both
  // links are needed. Health starts at 60, which the damage test counts down from.
  std::shared_ptr<Zombie> make(Position at = {10, 0, 10}) {
    auto zombie = std::make_shared<Zombie>("z1", 60, at, map.get());
    map->spawn(zombie);
    return zombie;
  }
  // Counts since the start of the test and over all zombies, so a check on one zombie has to
  // subtract the count taken before it.
  int footsteps() {
    int n = 0;
    for (const auto& name : started_names()) n += name.starts_with("zmb_step") ? 1 : 0;
    return n;
  }
};

TEST_F(ZombieTest, TheGlideTakesTheTimeSinceThePreviousSnapshotWithinItsBounds) {
  struct Case {
    const char* what;
    double gap;
    double expected;
  };
  // The gap becomes the glide time, held between 0.05 and 0.5 s: 0.3 passes unchanged, 2.0 is cut
  // to 0.5, and both 0.01 and 0.0 are raised to 0.05, so no glide divides by a zero time.
  const Case cases[] = {
      {"prompt", 0.3, 0.3}, {"late", 2.0, 0.5}, {"crowded", 0.01, 0.05}, {"same frame", 0.0, 0.05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    map->place_player({0, 0, 0});
    auto zombie = make({0, 0, 0});
    ASSERT_TRUE(zombie->set_network_position(Position{4, 2, 8}));
    // The first snapshot has no predecessor to measure from, so it starts no glide and the
    // duration stays 0.
    EXPECT_EQ(zombie->network_transition_duration(), 0.0);
    clock.advance(c.gap);
    ASSERT_TRUE(zombie->set_network_position(Position{6, 4, 12}));
    EXPECT_NEAR(zombie->network_transition_duration(), c.expected, 1e-9);
    // Halfway through, the zombie stands halfway on every axis.
    clock.advance(c.expected / 2);
    // Half the glide from (4, 2, 8) to (6, 4, 12) must give (5, 3, 10), whatever the duration was.
    zombie->update();
    EXPECT_NEAR(zombie->position.x, 5, 1e-9);
    EXPECT_NEAR(zombie->position.y, 3, 1e-9);
    EXPECT_NEAR(zombie->position.z, 10, 1e-9);
    map->remove_entity(*zombie);
  }
}

TEST_F(ZombieTest, TheFirstSnapshotPlacesItSilentlyAndItRestsUntilTheSecond) {
  map->place_player({0, 0, 0});
  auto zombie = make({1, 0, 1});
  map->run_for(1.0);  // no snapshot: it stays where it was made
  EXPECT_EQ(zombie->position, (Position{1, 0, 1}));
  // Taken before the first snapshot, so the checks below see exactly one map update for the
  // placement and none from the second of updates that follows.
  const int before = map->position_updates;
  zombie->set_network_position(Position{5, 0, 5});
  EXPECT_EQ(zombie->position, (Position{5, 0, 5}));
  EXPECT_EQ(map->position_updates, before + 1);
  map->run_for(1.0);
  EXPECT_EQ(zombie->position, (Position{5, 0, 5}));
  EXPECT_EQ(map->position_updates, before + 1);
  EXPECT_EQ(footsteps(), 0);
}

TEST_F(ZombieTest, ASnapshotMidTransitionGoesOnFromWhereTheZombieStands) {
  map->place_player({0, 0, 0});
  auto zombie = make({0, 0, 0});
  zombie->set_network_position(Position{0, 0, 0});
  clock.advance(0.5);
  // This comes 0.5 s after the first snapshot, so the glide takes 0.5 s and after 0.25 s x is 4 *
  // 0.5 = 2.
  zombie->set_network_position(Position{4, 0, 0});
  clock.advance(0.25);
  zombie->update();
  ASSERT_NEAR(zombie->position.x, 2.0, 1e-9);
  // The target's x equals the x it stands at, so only z should change. Had the new glide begun at
  // the old target x = 4, x would read 3 at the halfway check.
  zombie->set_network_position(Position{2, 0, 4});
  EXPECT_EQ(zombie->network_start_position(), zombie->position);
  clock.advance(0.125);  // the new glide takes 0.25 s: halfway now
  zombie->update();
  EXPECT_NEAR(zombie->position.x, 2.0, 1e-9);
  EXPECT_NEAR(zombie->position.z, 2.0, 1e-9);
  // Done: more updates leave it, call no map and make no footstep.
  clock.advance(1.0);
  zombie->update();
  // Both counters are read after the update that finishes the glide, so its last move and sound do
  // not count against the idle updates.
  const int updates = map->position_updates;
  const int steps = footsteps();
  for (int i = 0; i < 5; ++i) {
    clock.advance(0.3);
    zombie->update();
  }
  EXPECT_EQ(zombie->position, (Position{2, 0, 4}));
  EXPECT_EQ(map->position_updates, updates);
  EXPECT_EQ(footsteps(), steps);
}

TEST_F(ZombieTest, FootstepsFollowWholeUnitsWalked) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> moves;  // (seconds before, distance)
    int steps;
    double remainder;
  };
  // Whole units are taken off and the fraction is kept, but one call gives at most one sound: 3.4
  // units make one step and leave 0.4. A second unit after 0.1 s is used up silently, after 0.3 s
  // it is heard. Zero and negative distances change nothing.
  const Case cases[] = {
      {"half and half", {{0.3, 0.5}, {0.3, 0.5}}, 1, 0.0},
      {"several units at once", {{0.3, 3.4}}, 1, 0.4},
      {"two units 0.1 s apart", {{0.3, 1.0}, {0.1, 1.0}}, 1, 0.0},
      {"two units 0.3 s apart", {{0.3, 1.0}, {0.3, 1.0}}, 2, 0.0},
      {"nothing walked", {{0.3, 0.0}, {0.3, -2.0}}, 0, 0.0},
  };
  map->place_player({0, 0, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto zombie = make({3, 0, 3});
    // Steps from earlier cases are still in the record, so only the difference belongs to this
    // case.
    const int before = footsteps();
    for (const auto& [seconds, distance] : c.moves) {
      clock.advance(seconds);
      zombie->step_for_distance(distance);
    }
    EXPECT_EQ(footsteps() - before, c.steps);
    EXPECT_NEAR(zombie->step_distance_remainder, c.remainder, 1e-9);
    map->remove_entity(*zombie);
  }
}

TEST_F(ZombieTest, NewSoundsStartOnlyWithinTwentyUnitsOnTheGround) {
  struct Case {
    const char* what;
    std::optional<Position> player;
    bool sounds;
  };
  // Height must not count. The player at (12, -3, 16) is sqrt(144 + 256) = 20 away on the ground
  // and passes, while the distance with height would be about 20.2 and fail.
  const Case cases[] = {
      {"exactly 20", Position{20, 0, 0}, true},
      {"20.01", Position{20.01, 0, 0}, false},
      {"straight above", Position{0, 50, 0}, true},
      {"diagonal 12,16", Position{12, -3, 16}, true},
      {"no player", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The player stays from case to case, so the last case has to remove the one placed before it.
    if (c.player) {
      map->place_player(*c.player);
    } else {
      map->remove_player();
    }
    auto zombie = make({0, 0, 0});
    const auto before = voices().size();
    EXPECT_EQ(zombie->play_character_sound("atk", 1, 16) != nullptr, c.sounds);
    zombie->step();
    zombie->sprint();
    // In range, the attack sound, the step and the sprint start one voice apiece; out of range or
    // without a player, none of them does.
    EXPECT_EQ(voices().size() - before, c.sounds ? 3U : 0U);
    // Without a sound, the accounting still consumes the unit.
    clock.advance(1.0);
    zombie->step_for_distance(1.5);
    EXPECT_NEAR(zombie->step_distance_remainder, 0.5, 1e-9);
    map->remove_entity(*zombie);
  }
}

TEST_F(ZombieTest, EveryZombieSoundIsAThreeDimensionalVoiceAtItsPlace) {
  map->place_player({0, 0, 0});
  auto zombie = make({3, 1, 4});
  // Equal bounds leave one possible number, which makes the sound name below predictable.
  auto handle = zombie->play_character_sound("death", 11, 11);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->channel_group(), std::optional<std::string>("zombie_voices"));
  const auto v = voices().back();
  EXPECT_EQ(v.name, "zmb_death11");
  EXPECT_TRUE(v.is_3d);
  EXPECT_EQ((Position{v.x, v.y, v.z}), (Position{3, 1, 4}));
  EXPECT_NE(engine->calls_named("play_3d").back().find(" 12"), std::string::npos) << "max distance 12";
}

TEST_F(ZombieTest, FootstepsNeverRepeatAndTheFirstIsNeverTheFirstName) {
  map->place_player({0, 0, 0});
  // Twenty new zombies with thirty steps apiece give 600 choices, enough that a rule kept by mere
  // luck would very likely break.
  for (int z = 0; z < 20; ++z) {
    auto zombie = make({1, 0, 1});
    std::string last;
    for (int i = 0; i < 30; ++i) {
      zombie->step();
      const auto name = voices().back().name;
      if (i == 0) {
        EXPECT_NE(name, "zmb_step1");
      }
      EXPECT_NE(name, last);
      last = name;
    }
    map->remove_entity(*zombie);
  }
}

TEST_F(ZombieTest, AmbienceComesOnTheFirstUpdateAndThenOnlyAfterMoreThanEightSeconds) {
  map->place_player({0, 0, 0});
  auto zombie = make({2, 0, 2});
  auto ambience = [&] {
    int n = 0;
    for (const auto& name : started_names()) n += name.starts_with("zmb_amb") ? 1 : 0;
    return n;
  };
  zombie->update();
  // Times here are in milliseconds. Reading the timer back lets the calls below pass exact times
  // to _update_logic without moving the clock.
  const auto first = zombie->ambient_sound_timer;
  EXPECT_EQ(ambience(), 1);
  // Exactly 8000 ms is still too early; the next call, one millisecond later, is the first that
  // may sound.
  zombie->_update_logic(first + 8000);
  EXPECT_EQ(ambience(), 1);
  zombie->_update_logic(first + 8001);
  EXPECT_EQ(ambience(), 2);
  // Out of range the attempt still restarts the timer.
  map->place_player({100, 0, 100});
  // This is 8001 ms after the second ambience, so a sound is due, but the player is now far beyond
  // 20 units.
  zombie->_update_logic(first + 16002);
  EXPECT_EQ(ambience(), 2);
  EXPECT_EQ(zombie->ambient_sound_timer, first + 16002);
  // The logic runs at most every half second.
  const auto last = zombie->last_update_time;
  // The clock has stood still since the first update, so this update comes after 0.4 s and is
  // skipped, and the next one after 0.6 s runs.
  clock.advance(0.4);
  zombie->update();
  EXPECT_EQ(zombie->last_update_time, last);
  clock.advance(0.2);
  zombie->update();
  EXPECT_GT(zombie->last_update_time, last);
}

TEST_F(ZombieTest, AThirteenthZombieVoiceEndsTheOldest) {
  map->place_player({0, 0, 0});
  std::vector<std::shared_ptr<Zombie>> horde;
  std::vector<std::uint64_t> ids;
  // Thirteen zombies play one voice apiece, which shows that the limit of twelve is shared and not
  // per zombie. The farthest stands about 12 units from the player, so none is silenced by
  // distance.
  for (int i = 0; i < 13; ++i) {
    horde.push_back(make({static_cast<double>(i), 0, 1}));
    auto handle = horde.back()->play_character_sound("amb", 1, 6);
    ASSERT_NE(handle, nullptr);
    ids.push_back(handle->channel_id());
  }
  const auto playing = engine->playing();
  EXPECT_EQ(playing.size(), 12U);
  // The newcomer is let in and the first voice pays for it, rather than the new sound being
  // refused.
  EXPECT_FALSE(playing.contains(ids.front()));
  EXPECT_TRUE(playing.contains(ids.back()));
}

TEST_F(ZombieTest, HurtDiesAtZeroOrBelowOnEveryCall) {
  std::vector<std::string> died;
  tessal::utils::Subscription listener("zombie_died",
                                       [&](const tessal::utils::Kwargs& kw) { died.push_back(kw.get_string("name")); });
  auto zombie = make();
  zombie->hurt(20);
  EXPECT_EQ(zombie->health, 40);
  EXPECT_TRUE(died.empty());
  zombie->hurt(60);
  // Health is not clamped at zero: 40 - 60 leaves -20.
  EXPECT_EQ(zombie->health, -20);
  // A hit on a zombie that is already dead announces the death again, hence two entries in the
  // list below. Listeners must expect repeats.
  zombie->hurt(1);
  EXPECT_EQ(died, (std::vector<std::string>{"z1", "z1"}));
  EXPECT_FALSE(zombie->is_alive);
  // A dead zombie's update moves and plays nothing.
  map->place_player({10, 0, 10});
  zombie->set_network_position(Position{10, 0, 10});
  // A living zombie would glide five units towards this target with the player close enough to
  // hear it, so standing still in silence can only come from being dead.
  zombie->set_network_position(Position{15, 0, 10});
  const auto before = voices().size();
  map->run_for(1.0);
  EXPECT_EQ(zombie->position, (Position{10, 0, 10}));
  EXPECT_EQ(voices().size(), before);
}

TEST_F(ZombieTest, ASnapshotThatIsNotThreeFiniteNumbersIsRefusedAndTheZombieStays) {
  using tessal::utils::Json;
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const Json cases[] = {Json::array({1, 2}),          Json::array({1, 2, 3, 4}), Json::array({"1", 2, 3}),
                        Json::array({1, nullptr, 3}), Json::object(),            Json("1,2,3"),
                        Json(7),                      Json::array({true, 2, 3})};
  auto zombie = make({1, 0, 1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dump());
    EXPECT_FALSE(zombie->set_network_position(c));
  }
  // A bad value is tried on a different axis each time, so checking x alone would not pass.
  for (const Position& p : {Position{nan, 0, 0}, Position{0, inf, 0}, Position{0, 0, -inf}}) {
    EXPECT_FALSE(zombie->set_network_position(p));
  }
  EXPECT_EQ(zombie->position, (Position{1, 0, 1}));
  // The target must stay untouched too, or a later update could glide towards a refused place.
  EXPECT_EQ(zombie->network_target_position(), (Position{1, 0, 1}));
  // Refused snapshots do not count as the first one: this accepted one still places the zombie at
  // once instead of starting a glide. Whole and fractional numbers may be mixed.
  EXPECT_TRUE(zombie->set_network_position(Json::array({2, 0.5, 3})));
  EXPECT_EQ(zombie->position, (Position{2, 0.5, 3}));
}

TEST_F(ZombieTest, AZombieWithoutAMapGlidesAndStaysSilent) {
  auto zombie = std::make_shared<Zombie>("loner", 60, Position{0, 0, 0});
  zombie->set_network_position(Position{0, 0, 0});
  clock.advance(0.5);
  zombie->set_network_position(Position{0, 0, 4});
  // Sixty frames of 1/60 s add up to 1 s, twice the 0.5 s glide, so the zombie must have arrived.
  // The comparison is exact, so the glide has to end on the target itself and not merely near it.
  for (int i = 0; i < 60; ++i) {
    clock.advance(1.0 / 60);
    zombie->update();
  }
  EXPECT_EQ(zombie->position, (Position{0, 0, 4}));
  EXPECT_TRUE(voices().empty());
}

}  // namespace
