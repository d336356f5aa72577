/*
 * Pins down what callers of the 3D entity map can rely on: stored sizes, id assignment, radius
 * queries, moves and single movement steps. Each test builds its own map, so ids start again at 1
 * and no state passes between tests. Entities go in through add_entity_3d and are read back
 * through get_entities_in_radius_3d, whose hits arrive nearest first. The movement steps take all
 * their input as arguments and need no entity.
 */
#include "tessal_core/src/maps/native_map_3d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessal_core {
namespace native_map_3d_test {
namespace {

// NaN is unequal even to itself, so results that should be NaN are checked with std::isnan instead
// of EXPECT_EQ.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(NativeMap3D, DefaultsAndSizesAreStoredUnchecked) {
  NativeMap3D defaults;
  EXPECT_EQ(defaults.width(), 1000000.0);
  EXPECT_EQ(defaults.height(), 1000000.0);
  EXPECT_EQ(defaults.depth(), 1000000.0);
  EXPECT_EQ(defaults.cell_size(), 10.0);
  NativeMap3D odd(-1.0, 0.0, kNan, -5.0);
  EXPECT_EQ(odd.width(), -1.0);
  EXPECT_TRUE(std::isnan(odd.depth()));
  EXPECT_EQ(odd.cell_size(), -5.0);
}

TEST(NativeMap3D, IdsRiseAndAreNeverReused) {
  NativeMap3D map;
  EXPECT_EQ(map.add_entity_3d(0, 0, 0, "a"), 1u);
  EXPECT_EQ(map.add_entity_3d(0, 0, 0, "b"), 2u);
  EXPECT_TRUE(map.remove_entity_3d(2));
  EXPECT_FALSE(map.remove_entity_3d(2));
  map.clear();
  // Ids 1 and 2 were handed out, so the next is 3: the counter outlives both removal and clear,
  // and an old id cannot come to name a newer entity.
  EXPECT_EQ(map.add_entity_3d(0, 0, 0, "c"), 3u);
}

TEST(NativeMap3D, TypesDefaultToEntity) {
  NativeMap3D map;
  map.add_entity_3d(0, 0, 0, "plain");
  map.add_entity_3d(1, 0, 0, "typed", "zombie");
  // An explicit empty type is kept; only an omitted one becomes "entity".
  map.add_entity_3d(2, 0, 0, "empty", "");
  auto hits = map.get_entities_in_radius_3d(0, 0, 0, 5);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].type, "entity");
  EXPECT_EQ(hits[1].type, "zombie");
  EXPECT_EQ(hits[2].type, "");
}

TEST(NativeMap3D, RadiusQueryIsInclusiveNearestFirst) {
  NativeMap3D map;
  // Added before the nearer entity, so insertion order cannot pass for distance order.
  const auto far = map.add_entity_3d(3, 4, 0, "far");           // distance 5
  const auto here = map.add_entity_3d(1, 2, 2, "here");         // distance 3
  const auto outside = map.add_entity_3d(5e9, -5e9, 1e9, "x");  // far outside the map's size
  struct Case {
    double radius;
    std::vector<std::uint64_t> want;
  };
  for (const Case& c : {Case{5.0, {here, far}}, Case{3.0, {here}}, Case{2.999, {}}, Case{-1.0, {}},
                        Case{kNan, {}}, Case{1e12, {here, far, outside}}}) {
    std::vector<std::uint64_t> ids;
    for (const auto& hit : map.get_entities_in_radius_3d(0, 0, 0, c.radius)) ids.push_back(hit.id);
    EXPECT_EQ(ids, c.want) << "radius " << c.radius;
  }
  // A zero radius still finds an entity exactly at the centre.
  auto at = map.get_entities_in_radius_3d(1, 2, 2, 0.0);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0], (NativeMap3D::EntityHit{here, "here", "entity", 1, 2, 2, 0.0}));
}

TEST(NativeMap3D, MovingAnEntity) {
  NativeMap3D map;
  const auto id = map.add_entity_3d(0, 0, 0, "walker", "player");
  // No entity has this id yet, so the move reports false.
  EXPECT_FALSE(map.update_entity_position_3d(id + 1, 9, 9, 9));
  EXPECT_TRUE(map.update_entity_position_3d(id, 10, 0, 0));
  EXPECT_TRUE(map.get_entities_in_radius_3d(0, 0, 0, 5).empty());
  auto hits = map.get_entities_in_radius_3d(10, 0, 1, 1);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].name, "walker");
  EXPECT_EQ(hits[0].type, "player");
  EXPECT_EQ(hits[0].distance, 1.0);
}

TEST(NativeMap3D, MovementSteps) {
  NativeMap3D map;
  struct Case {
    double cx, cy, cz, tx, ty, tz, speed, dt;
    NativeMap3D::Step want;
  };
  // First case: the distance is 5 and speed * dt is 1, so one fifth of the way is covered, giving
  // (0.6, 0.8, 0).
  const Case cases[] = {
      {0, 0, 0, 3, 4, 0, 1, 1, {0.6, 0.8, 0.0, false}},
      {1, 2, 3, 1, 2, 3, 0, 0, {1, 2, 3, true}},                // already there
      {0, 0, 0, 3, 4, 0, 5, 1, {3, 4, 0, true}},                // step exactly the distance
      {0, 0, 0, 1, 0, 0, 0, 1, {0, 0, 0, false}},               // no speed
      {0, 0, 0, 0.000009, 0, 0, 0, 0, {0.000009, 0, 0, true}},  // under 0.00001 counts as arrived
      {0, 0, 0, 2, 0, 0, -1, 1, {-1, 0, 0, false}},             // a negative step moves away
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map.update_kinematics_3d(c.cx, c.cy, c.cz, c.tx, c.ty, c.tz, c.speed, c.dt), c.want)
        << c.tx << "," << c.ty << "," << c.tz << " speed " << c.speed;
  }
  // A NaN speed spreads into the position but must not count as arrival.
  const auto nan_step = map.update_kinematics_3d(0, 0, 0, 1, 0, 0, kNan, 1);
  EXPECT_TRUE(std::isnan(nan_step.x));
  EXPECT_FALSE(nan_step.arrived);
}

}  // namespace
}  // namespace native_map_3d_test
}  // namespace tessal_core
