/*
 * Checks which entities the vision sensor reports and which sounds the hearing sensor lets
 * through. Sight depends on distance, facing, walls and tags; hearing depends on walls and on a
 * distance scaled by sound type and intensity. The fixtures place entities on a GridMap, and the
 * tests then move them, change sensor fields or add walls between calls, since each call works
 * from the current values. A final test repeats the wall checks on the engine's own Map2D.
 */
#include "tessal/ai/sensors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tessal/ai/tests/support/grid_world.hpp"
#include "tessal/maps/map2d.hpp"

namespace tessal::ai {
namespace {

using testing::Agent;
using testing::FacingAgent;
using testing::GridMap;
using testing::OpenMap;

// Dereferences without a check, so it relies on "visible_entities" being in the reading even when
// nothing is seen. The reference points into the reading and must not outlive it; a temporary
// reading lasts just to the end of the full expression.
const EntityList& visible(const SensorData& r) { return *find_value<EntityList>(r, "visible_entities"); }
EntityPtr target_of(const SensorData& r) {
  const EntityPtr* t = find_value<EntityPtr>(r, "visible_target");
  return t ? *t : nullptr;
}

class VisionTest : public ::testing::Test {
 protected:
  // Must be declared before `zombie`, whose initialiser calls add() and so uses the map.
  GridMap map{40, 40};
  // Sees all around; `facing` is the same zombie with a facing.
  std::shared_ptr<Agent> zombie =
      add(std::make_shared<Agent>("zombie", Position{10.5, 0, 10.5}, std::set<std::string>{"zombie"}));
  std::shared_ptr<FacingAgent> facing =
      std::make_shared<FacingAgent>("facing", Position{10.5, 0, 10.5}, std::set<std::string>{"zombie"}, 0.0);
  // The angle cases below rely on the default opening of 120 degrees, 60 to each side.
  VisionSensor sensor{5.0};

  void SetUp() override { facing->map = &map; }  // on the map, not listed in it

  // Returns the same pointer with its concrete type. The order of these calls is the map order
  // that decides which player becomes the target.
  template <class E>
  std::shared_ptr<E> add(std::shared_ptr<E> e) {
    map.add_entity(e);
    return e;
  }
  std::shared_ptr<maps::Entity> make(std::string name, Position p, std::set<std::string> tags) {
    return add(std::make_shared<maps::Entity>(std::move(name), p, std::move(tags)));
  }
  // A point `distance` away at `bearing` degrees (0 = +z, 90 = +x).
  Position at_bearing(double bearing, double distance) const {
    // Sine goes to x and cosine to z because bearing 0 is +z: bearing 90 at distance 3 gives x
    // 13.5, z 10.5.
    const double r = bearing * std::numbers::pi / 180.0;
    return {zombie->position.x + std::sin(r) * distance, 0.0, zombie->position.z + std::cos(r) * distance};
  }
};

TEST_F(VisionTest, SeesAPlayerWithinRadiusAndTakesItAsTarget) {
  auto player = make("p", {13.5, 0, 10.5}, {"player"});
  const SensorData r = sensor.sense(*zombie);
  ASSERT_EQ(visible(r).size(), 1u);
  EXPECT_EQ(target_of(r), player);
  EXPECT_EQ(*find_value<Position>(r, "last_seen_position"), player->position);
}

TEST_F(VisionTest, RadiusIsInclusiveAndHeightCounts) {
  struct Case {
    Position offset;
    bool seen;
  };
  const Case cases[] = {
      {{5.0, 0, 0}, true},      // exactly at the radius
      {{5.0001, 0, 0}, false},  // just beyond
      {{0, 6.0, 0}, false},     // straight above, higher than the radius
      {{3.0, 0, 4.0}, true},    // 5 units on the diagonal
  };
  auto player = make("p", zombie->position, {"player"});
  for (const Case& c : cases) {
    player->position = {zombie->position.x + c.offset.x, c.offset.y, zombie->position.z + c.offset.z};
    EXPECT_EQ(target_of(sensor.sense(*zombie)) != nullptr, c.seen)
        << c.offset.x << "," << c.offset.y << "," << c.offset.z;
  }
}

TEST_F(VisionTest, FieldOfViewUsesTheSmallerAngleForAnyRotation) {
  struct Case {
    double rotation;
    double bearing;
    bool seen;
  };
  // The raw difference must be folded to at most 180 degrees. For 350 and 10 it is 340, which
  // folds to 20 and passes; -400 is the same facing as -40, so that difference is 0.
  const Case cases[] = {
      {0, 59, true},    {0, -59, true},    {0, 61, false},   {0, 180, false},
      {350, 10, true},  // wraps across 0: 20 degrees apart
      {10, 350, true},  {720, 59, true},   {720, 61, false}, {-90, -90, true},
      {-90, 90, false}, {-400, -40, true}, {1e6, 280, true},  // 1e6 = 2777 turns + 280
  };
  auto player = make("p", {}, {"player"});
  for (const Case& c : cases) {
    facing->rotation = c.rotation;
    player->position = at_bearing(c.bearing, 3.0);
    EXPECT_EQ(sensor.is_in_field_of_view(*facing, *player), c.seen)
        << "rotation " << c.rotation << " bearing " << c.bearing;
  }
}

TEST_F(VisionTest, FieldOfViewBoundIsInclusiveAndStraightAboveHasBearingZero) {
  auto player = make("p", {13.5, 0, 10.5}, {"player"});  // straight along +x: bearing 90
  // Even a zero opening accepts a target dead ahead, because the bound is inclusive.
  sensor.field_of_view = 0.0;
  facing->rotation = 90.0;
  EXPECT_TRUE(sensor.is_in_field_of_view(*facing, *player));
  sensor.field_of_view = 90.0;
  facing->rotation = 45.0;  // 45 degrees off, exactly half the opening
  EXPECT_TRUE(sensor.is_in_field_of_view(*facing, *player));
  // Bearing 90 minus 44 is 46 degrees, one more than half of the 90 degree opening.
  facing->rotation = 44.0;
  EXPECT_FALSE(sensor.is_in_field_of_view(*facing, *player));

  // With no offset on the ground plane the bearing counts as 0, so a facing of 59 is inside the 60
  // degree half opening and 61 is outside.
  player->position = {facing->position.x, 3.0, facing->position.z};
  sensor.field_of_view = 120.0;
  facing->rotation = 59.0;
  EXPECT_TRUE(sensor.is_in_field_of_view(*facing, *player));
  facing->rotation = 61.0;
  EXPECT_FALSE(sensor.is_in_field_of_view(*facing, *player));
  // An entity without a facing sees all around.
  player->position = at_bearing(180, 3.0);
  EXPECT_TRUE(sensor.is_in_field_of_view(*zombie, *player));
}

TEST_F(VisionTest, AnEnginePlayerLooksAlongItsRotation) {
  auto bot = std::make_shared<maps::Player>("bot", Position{10.5, 0, 10.5});
  bot->map = &map;
  auto player = make("p", {10.5, 0, 13.5}, {"player"});  // straight along +z
  // The player is at bearing 0, so a rotation of 10 keeps it in view and 180 puts it directly
  // behind.
  bot->rotation = 10.0;
  EXPECT_EQ(target_of(sensor.sense(*bot)), player);
  bot->rotation = 180.0;
  EXPECT_EQ(target_of(sensor.sense(*bot)), nullptr);
}

TEST_F(VisionTest, AWallHidesThePlayer) {
  auto player = make("p", {14.5, 0, 10.5}, {"player"});
  // The wall fills column 12 over the full depth of the map. The player is 4 units away, within
  // the radius of 5, so nothing but the wall hides it.
  map.add_wall(12, 0, 12, 39);
  EXPECT_TRUE(visible(sensor.sense(*zombie)).empty());
  EXPECT_EQ(target_of(sensor.sense(*zombie)), nullptr);
}

TEST_F(VisionTest, TargetIsTheFirstPlayerInMapOrderNotTheNearest) {
  auto far = make("far", {14.5, 0, 10.5}, {"player"});
  auto near = make("near", {11.5, 0, 10.5}, {"player"});
  const SensorData r = sensor.sense(*zombie);
  EXPECT_EQ(visible(r), (EntityList{far, near}));
  EXPECT_EQ(target_of(r), far);
  EXPECT_EQ(*find_value<Position>(r, "last_seen_position"), far->position);
}

TEST_F(VisionTest, OtherTagsAreListedButNeverTargeted) {
  auto both = make("both", {12.5, 0, 10.5}, {"zombie", "enemy"});
  sensor.target_tags = {"zombie", "enemy"};  // the sensing zombie carries a target tag and is still left out
  const SensorData r = sensor.sense(*zombie);
  // The list gets one entry per matching tag, so an entity with two target tags appears twice. A
  // target additionally needs the "player" tag, which is why none is set here.
  EXPECT_EQ(visible(r), (EntityList{both, both}));
  EXPECT_EQ(target_of(r), nullptr);
  EXPECT_EQ(find_value<Position>(r, "last_seen_position"), nullptr);

  sensor.target_tags.clear();
  EXPECT_TRUE(visible(sensor.sense(*zombie)).empty());
}

TEST_F(VisionTest, InactiveEntitiesAreSeenLikeAnyOther) {
  auto player = make("p", {12.5, 0, 10.5}, {"player"});
  // The sensor does not look at the active flag, so callers that care must test it themselves.
  player->active = false;
  EXPECT_EQ(target_of(sensor.sense(*zombie)), player);
}

TEST_F(VisionTest, AnEntityWithoutAMapSeesNothingAndAMapWithoutWallsHidesNothing) {
  make("p", {12.5, 0, 10.5}, {"player"});
  zombie->map = nullptr;
  const SensorData r = sensor.sense(*zombie);
  EXPECT_TRUE(visible(r).empty());
  EXPECT_EQ(target_of(r), nullptr);

  // OpenMap offers no wall query, and the sensor then treats the line of sight as free.
  OpenMap open;
  auto z = std::make_shared<Agent>("z", Position{0, 0, 0}, std::set<std::string>{});
  auto p = std::make_shared<maps::Entity>("p", Position{4, 0, 0}, std::set<std::string>{"player"});
  open.add_entity(z);
  open.add_entity(p);
  EXPECT_EQ(target_of(sensor.sense(*z)), p);
}

TEST_F(VisionTest, WallQueryRunsOnlyForCandidatesThatPassedTheCheaperTests) {
  // Each player fails one cheaper test: this one is about 28 units away, and the next is 2 units
  // behind an agent facing +z.
  make("far", {30.5, 0, 30.5}, {"player"});
  auto behind = make("behind", {10.5, 0, 8.5}, {"player"});
  // Reset just before sensing so that the counter covers this call alone.
  map.wall_queries = 0;
  sensor.sense(*facing);
  EXPECT_EQ(map.wall_queries, 0);
}

class HearingTest : public ::testing::Test {
 protected:
  GridMap map{100, 100};
  std::shared_ptr<Agent> zombie =
      std::make_shared<Agent>("z", Position{10.5, 0, 10.5}, std::set<std::string>{});
  HearingSensor sensor;
  void SetUp() override { map.add_entity(zombie); }
};

TEST_F(HearingTest, SoundIsHeardWithinRadiusTimesMultiplierTimesIntensity) {
  struct Case {
    const char* type;
    double distance;
    double intensity;
    bool heard;
  };
  // The default radius is 15, so a gunshot with multiplier 3 carries 45 units and a footstep with
  // 0.5 carries 7.5. The last voice case reaches 15 x 1 x 2 = 30, enough for 25.
  const Case cases[] = {
      {"gunshot", 40.0, 1.0, true},                                   // 45 units
      {"gunshot", 45.0, 1.0, true},                                   // the bound itself
      {"gunshot", 45.5, 1.0, false},  {"footstep", 8.0, 1.0, false},  // 7.5 units
      {"footstep", 7.5, 1.0, true},   {"voice", 15.0, 1.0, true},
      {"explosion", 75.0, 1.0, true}, {"unknown", 15.0, 1.0, true},  // multiplier 1.0
      {"unknown", 15.5, 1.0, false},  {"voice", 0.0, 0.0, true},     // silent sound at the ear
      {"voice", 0.1, 0.0, false},     {"voice", 25.0, 2.0, true},
  };
  for (const Case& c : cases) {
    const Position source{zombie->position.x + c.distance, 0, zombie->position.z};
    EXPECT_EQ(sensor.can_hear_sound(*zombie, source, c.type, c.intensity), c.heard)
        << c.type << " at " << c.distance << " intensity " << c.intensity;
  }
}

TEST_F(HearingTest, WallsBlockAnySoundAndNoMapHearsNothing) {
  map.add_wall(13, 0, 13, 99);
  // The explosion would carry 15 x 5 x 10 = 750 units, so the wall alone blocks it. The footstep
  // below starts on the near side of the wall, 2 units away.
  EXPECT_FALSE(sensor.can_hear_sound(*zombie, {15.5, 0, 10.5}, "explosion", 10.0));
  EXPECT_TRUE(sensor.can_hear_sound(*zombie, {12.5, 0, 10.5}, "footstep"));
  zombie->map = nullptr;
  // Even a sound at distance zero is not heard without a map.
  EXPECT_FALSE(sensor.can_hear_sound(*zombie, zombie->position, "gunshot"));
}

TEST_F(HearingTest, EachSensorOwnsItsSoundTableAndSenseReportsNothing) {
  HearingSensor other;
  sensor.sound_types["gunshot"] = 0.1;
  sensor.sound_types["scream"] = 2.0;
  EXPECT_EQ(other.sound_types.at("gunshot"), 3.0);
  EXPECT_EQ(HearingSensor::standard_sound_types().count("scream"), 0u);
  // The changed entry gives a range of 15 x 0.1 = 1.5, short of the 2 units here, while `other`
  // keeps its multiplier of 3.
  EXPECT_FALSE(sensor.can_hear_sound(*zombie, {zombie->position.x + 2.0, 0, zombie->position.z}, "gunshot"));

  const SensorData r = sensor.sense(*zombie);
  // The list is present but empty, and "loudest_sound" is left out altogether, so readers must
  // handle a missing key.
  EXPECT_TRUE(find_value<DictList>(r, "heard_sounds")->empty());
  EXPECT_EQ(find_value<AIDictPtr>(r, "loudest_sound"), nullptr);
}

}  // namespace
}  // namespace tessal::ai

namespace tessal::ai {
namespace {

// The engine's 2D map answers the sensors' wall query: a wall between zombie
// and player hides the player and muffles nothing through it.
TEST(SensorsOnMap2D, WallsOfTheEngineMapBlockSightAndHearing) {
  maps::Map2D map("arena", 40.0, 40.0);
  auto zombie = std::make_shared<testing::Agent>("zombie", Position{10, 0, 10}, std::set<std::string>{"zombie"});
  auto player = std::make_shared<maps::Entity>("p", Position{14, 0, 10}, std::set<std::string>{"player"});
  map.add_entity(zombie);
  map.add_entity(player);
  VisionSensor vision{10.0};
  HearingSensor hearing{10.0};

  EXPECT_EQ(visible(vision.sense(*zombie)).size(), 1u);
  // The footstep carries 10 x 0.5 = 5 units and the player is 4 away, so it is heard until the
  // wall goes up.
  EXPECT_TRUE(hearing.can_hear_sound(*zombie, player->position, "footstep", 1.0));

  // The wall crosses the line between the two at x = 12, and both senses must notice it on their
  // next call.
  map.add_wall({12, 0, 5}, {12, 0, 15});
  EXPECT_TRUE(visible(vision.sense(*zombie)).empty());
  EXPECT_FALSE(hearing.can_hear_sound(*zombie, player->position, "footstep", 1.0));
}

}  // namespace
}  // namespace tessal::ai
