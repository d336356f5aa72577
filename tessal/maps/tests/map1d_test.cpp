// Map1D: validity, walls, doors and their intervals, collisions, walks, the
// path cache and the nearest valid position.
#include "tessal/maps/map1d.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include "tessal/maps/tests/special_values.hpp"

namespace tessal::maps {
namespace {

using namespace tessal::maps::test_values;

using ::testing::ElementsAre;
using Obs = Map1D::Obstacle;


TEST(Map1D, DefaultsAndRefusedExtents) {
  Map1D map;
  EXPECT_EQ(map.name, "1D Map");
  EXPECT_EQ(map.length(), 1000.0);
  EXPECT_EQ(map.height(), 10.0);
  EXPECT_TRUE(map.obstacles().empty());
  EXPECT_EQ(map.path_cache().size(), 0u);
  for (double bad : {0.0, -1.0, kNaN, kInf, 1e6 + 1}) {
    EXPECT_THROW(Map1D("m", bad, 10.0), std::invalid_argument) << bad;
    EXPECT_THROW(Map1D("m", 10.0, bad), std::invalid_argument) << bad;
  }
  EXPECT_NO_THROW(Map1D("m", 1e6, 1e6));
}

TEST(Map1D, ValidityAlongX) {
  Map1D map;
  struct Case {
    Position p;
    bool valid;
  };
  for (const Case& c : {Case{{0, 0, 0}, true}, Case{{1000, 0, 0}, true}, Case{{-1e-9, 0, 0}, false},
                        Case{{1000.000001, 0, 0}, false}, Case{{500, -1e9, 1e9}, true},
                        Case{{kNaN, 0, 0}, false}, Case{{500, kNaN, 0}, false}, Case{{500, 0, kInf}, false}}) {
    EXPECT_EQ(map.is_valid_position(c.p), c.valid) << c.p.x << " " << c.p.y << " " << c.p.z;
  }
  map.add_wall({10, 0, 0}, {5, 0, 0});
  EXPECT_THAT(map.obstacles(), ElementsAre(Obs{5, 10}));
  for (const Case& c : {Case{{5, 0, 0}, false}, Case{{7, 3, 3}, false}, Case{{10, 0, 0}, false},
                        Case{{4.99, 0, 0}, true}, Case{{10.01, 0, 0}, true}}) {
    EXPECT_EQ(map.is_valid_position(c.p), c.valid) << c.p.x;
  }
}

TEST(Map1D, RefusesCorruptGeometry) {
  Map1D map;
  EXPECT_THROW(map.add_wall({kNaN, 0, 0}, {1, 0, 0}), std::invalid_argument);
  EXPECT_THROW(map.add_wall({0, 0, 0}, {2e9, 0, 0}), std::invalid_argument);
  EXPECT_THROW(map.add_wall({0, 0, 0}, {1, 0, 0}, kInf), std::invalid_argument);
  EXPECT_THROW(map.add_door({kInf, 0, 0}), std::invalid_argument);
  EXPECT_THROW(map.add_door({5, 0, 0}, -1.0), std::invalid_argument);
  EXPECT_THROW(map.add_door({5, 0, 0}, kNaN), std::invalid_argument);
  EXPECT_TRUE(map.obstacles().empty());
  EXPECT_TRUE(map.entities().empty());
}

TEST(Map1D, DoorIntervalsFollowOpenAndClose) {
  Map1D map;
  auto door = map.add_door({20, 0, 0});
  EXPECT_EQ(door->name, "Door");
  EXPECT_THAT(map.obstacles(), ElementsAre(Obs{19.5, 20.5}));
  EXPECT_EQ(map.obstacle_index(*door), 0);
  EXPECT_FALSE(map.is_valid_position({20, 0, 0}));
  door->open();
  EXPECT_TRUE(map.is_valid_position({20, 0, 0}));
  EXPECT_EQ(map.obstacle_index(*door), -1);
  door->open();
  EXPECT_TRUE(map.obstacles().empty());

  // The door's own interaction handling reaches the hooks too.
  Entity player("p", {}, {"player"});
  EXPECT_TRUE(door->on_interact(player));
  EXPECT_FALSE(map.is_valid_position({20, 0, 0}));
  EXPECT_EQ(map.obstacle_index(*door), 0);
}

TEST(Map1D, TwoDoorsAndAWallKeepTheirOwnIntervals) {
  Map1D map;
  auto a = map.add_door({10, 0, 0});
  auto b = map.add_door({20, 0, 0});
  map.add_wall({30, 0, 0}, {31, 0, 0});
  a->open();
  EXPECT_EQ(map.obstacle_index(*b), 0);
  b->open();
  EXPECT_THAT(map.obstacles(), ElementsAre(Obs{30, 31}));
  a->close();
  EXPECT_THAT(map.obstacles(), ElementsAre(Obs{30, 31}, Obs{9.5, 10.5}));
  EXPECT_EQ(map.obstacle_index(*a), 1);

  // Closing a closed door changes nothing, the cache included; a later
  // opening frees the door's x completely.
  map.find_path({0, 0, 0}, {5, 0, 0});
  a->close();
  EXPECT_EQ(map.obstacles().size(), 2u);
  EXPECT_EQ(map.path_cache().size(), 1u);
  a->open();
  EXPECT_TRUE(map.is_valid_position({10, 0, 0}));
  EXPECT_THAT(map.obstacles(), ElementsAre(Obs{30, 31}));
}

TEST(Map1D, DoorMovedWhileOpenBlocksAtItsNewPlace) {
  Map1D map;
  auto door = map.add_door({20, 0, 0}, 2.0);
  door->open();
  door->position = {50, 0, 0};
  door->width = 4.0;
  door->close();
  EXPECT_THAT(map.obstacles(), ElementsAre(Obs{48, 52}));
  EXPECT_TRUE(map.is_valid_position({20, 0, 0}));
}

// A door that left the map keeps its interval (removing an entity leaves its
// interval in place) but never again touches the list: with the renumbering by
// position, its stale index pointed at the wall after it, and opening the door
// took the wall's interval away.
TEST(Map1D, ADoorThatLeftTheMapNeverRemovesAnotherEntry) {
  Map1D map;
  auto e = map.add_door({10, 0, 0});
  auto d = map.add_door({20, 0, 0});
  map.add_wall({30, 0, 0}, {31, 0, 0});
  map.remove_entity(*d);
  e->open();
  d->open();
  EXPECT_TRUE(d->is_open);
  EXPECT_THAT(map.obstacles(), ElementsAre(Obs{19.5, 20.5}, Obs{30, 31}));
  EXPECT_FALSE(map.is_valid_position({30.5, 0, 0}));
  EXPECT_EQ(map.obstacle_index(*d), -1);
}

TEST(Map1D, RemovingAWallLeavesItBlocking) {
  Map1D map;
  auto wall = map.add_wall({5, 0, 0}, {6, 0, 0});
  map.remove_entity(*wall);
  EXPECT_TRUE(map.entities().empty());
  EXPECT_FALSE(map.is_valid_position({5.5, 0, 0}));
}

TEST(Map1D, DoorsOutliveTheMapUnhooked) {
  std::shared_ptr<Door> door;
  {
    Map1D map;
    door = map.add_door({20, 0, 0});
  }
  door->open();  // the map is gone: the door's own operation runs
  EXPECT_TRUE(door->is_open);
}

TEST(Map1D, CollisionsOfExtentsAlongX) {
  Map1D map;
  struct Case {
    double x2;
    std::optional<double> s1, s2;
    bool collide;
  };
  for (const Case& c : {Case{1.0, {}, {}, false}, Case{0.999, {}, {}, true}, Case{3.0, 4.0, 2.0, false},
                        Case{2.999, 4.0, 2.0, true}, Case{-2.999, 4.0, 2.0, true}}) {
    Entity a("a", {0, 0, 0});
    Entity b("b", {c.x2, 7, -3});
    a.size = c.s1;
    b.size = c.s2;
    EXPECT_EQ(map.check_collision(a, b), c.collide) << c.x2;
  }
  // In the collision pass a wall counts 1.0 wide around its midpoint.
  auto wall = map.add_wall({0, 0, 0}, {100, 0, 0});
  auto near_end = std::make_shared<Entity>("e", Position{2, 0, 0});
  auto at_mid = std::make_shared<Entity>("e", Position{50.5, 0, 0});
  EXPECT_FALSE(map.check_collision(*near_end, *wall));
  EXPECT_TRUE(map.check_collision(*at_mid, *wall));
}

TEST(Map1D, WalkPoints) {
  Map1D map;
  const Position s0{0, 1, 2};
  EXPECT_THAT(map.find_path(s0, {12, 8, 9}),
              ElementsAre(Position{0, 1, 2}, Position{5, 1, 2}, Position{10, 1, 2}, Position{12, 8, 9}));
  EXPECT_THAT(map.find_path({12, 1, 2}, {0, 8, 9}),
              ElementsAre(Position{12, 1, 2}, Position{7, 1, 2}, Position{2, 1, 2}, Position{0, 8, 9}));
  EXPECT_THAT(map.find_path(s0, {10, 8, 9}),
              ElementsAre(Position{0, 1, 2}, Position{5, 1, 2}, Position{10, 1, 2}, Position{10, 8, 9}));
  EXPECT_THAT(map.find_path({3, 1, 2}, {3, 8, 9}), ElementsAre(Position{3, 1, 2}, Position{3, 8, 9}));
  // Far from zero a step vanishes in rounding: the walk still ends.
  EXPECT_EQ(map.find_path({1e300, 0, 0}, {1e300, 0, 0}).size(), 2u);
}

TEST(Map1D, TouchingObstacleBlocksAndTheEmptyAnswerIsCached) {
  Map1D map;
  map.add_wall({10, 0, 0}, {12, 0, 0});
  EXPECT_TRUE(map.find_path({0, 0, 0}, {10, 0, 0}).empty());
  EXPECT_TRUE(map.path_cache().contains(Map1D::get_path_key({0, 0, 0}, {10, 0, 0})));
  EXPECT_EQ(map.find_path({0, 0, 0}, {9.99, 0, 0}).size(), 3u);
}

// The key is the whole request: with a key of the two x alone, the second
// request got the first one's y, z and end position.
TEST(Map1D, CacheKeyIsTheWholeRequest) {
  Map1D map;
  auto first = map.find_path({0, 1, 1}, {6, 1, 1});
  auto second = map.find_path({0, 4, 5}, {6, 7, 8});
  EXPECT_THAT(second, ElementsAre(Position{0, 4, 5}, Position{5, 4, 5}, Position{6, 7, 8}));
  EXPECT_EQ(map.path_cache().size(), 2u);
  // Stored and handed-out lists are separate.
  first[0].x = 99;
  EXPECT_EQ(map.find_path({0, 1, 1}, {6, 1, 1})[0].x, 0.0);
}

// A path found before a door stood on its way came back after add_door.
TEST(Map1D, AddingADoorEmptiesTheCache) {
  Map1D map;
  ASSERT_FALSE(map.find_path({0, 0, 0}, {30, 0, 0}).empty());
  map.add_door({20, 0, 0});
  EXPECT_TRUE(map.find_path({0, 0, 0}, {30, 0, 0}).empty());
  map.clear_obstacle_cache();
  EXPECT_EQ(map.path_cache().size(), 0u);
  EXPECT_EQ(map.obstacles().size(), 1u);
}

// A +inf end looped forever; a walk longer than any map answers empty.
TEST(Map1D, WalksAreBounded) {
  Map1D map;
  EXPECT_TRUE(map.find_path({0, 0, 0}, {kInf, 0, 0}).empty());
  EXPECT_TRUE(map.find_path({kNaN, 0, 0}, {5, 0, 0}).empty());
  EXPECT_TRUE(map.find_path({0, kNaN, 0}, {5, 0, 0}).empty());
  EXPECT_EQ(map.path_cache().size(), 0u);  // no NaN reaches a key
  EXPECT_TRUE(map.find_path({0, 0, 0}, {1e6 + 1, 0, 0}).empty());
  EXPECT_EQ(map.refused_walks(), 1u);
  EXPECT_EQ(map.find_path({0, 0, 0}, {1e6, 0, 0}).size(), 200002u);
}

TEST(Map1D, CacheStaysBounded) {
  Map1D map;
  for (int i = 0; i < 3 * static_cast<int>(PathCache::kDefaultCapacity); ++i) {
    map.find_path({0, 0, 0}, {1, static_cast<double>(i), 0});
  }
  EXPECT_EQ(map.path_cache().size(), PathCache::kDefaultCapacity);
}

TEST(Map1D, NearestValidPosition) {
  struct Case {
    std::vector<Obs> intervals;
    double x;
    std::optional<double> expected;
  };
  const std::vector<Case> cases{
      {{}, 500, 500},
      {{}, -3, 0},
      {{}, 1200, 1000},
      {{{10, 20}}, 11, 9.9},
      {{{10, 20}}, 16, 20.1},
      {{{10, 20}}, 15, 20.1},  // a tie goes up
      // Off the map below: the free side on the map, not -0.1 beyond its edge.
      {{{0, 1}}, 0.2, 1.1},
      // Past the whole run of overlapping intervals, not 20.1, which is inside the second.
      {{{10, 20}, {19, 30}}, 18, 9.9},
      {{{19, 30}, {10, 20}}, 25, 30.1},
      // An edge within the margin of the map's end leaves the end free.
      {{{0.05, 5}}, 1, 0.0},
      // Nothing free on the map.
      {{{-1, 2000}}, 500, std::nullopt},
      {{{-1, 999.95}, {999.97, 1001}}, 500, std::nullopt},
  };
  for (const Case& c : cases) {
    Map1D map;
    for (const Obs& o : c.intervals) map.add_wall({o.start_x, 0, 0}, {o.end_x, 0, 0});
    const auto got = map.get_nearest_valid_position({c.x, 3, 4});
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.x;
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->x, *c.expected) << c.x;
    EXPECT_EQ(got->y, 3.0);
    EXPECT_EQ(got->z, 4.0);
    EXPECT_TRUE(map.is_valid_position(*got)) << c.x;
  }
  Map1D map;
  EXPECT_FALSE(map.get_nearest_valid_position({kNaN, 0, 0}));
}

}  // namespace
}  // namespace tessal::maps
