#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "tessal/maps/map2d.hpp"
#include "tessal/maps/path_cache.hpp"
#include "tessal/maps/tests/map2d_test_support.hpp"
#include "tessal/maps/tests/special_values.hpp"

namespace tessal::maps {
namespace {

using namespace tessal::maps::test_values;

using namespace tessal::maps::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Map2DPaths, CacheSharesEntriesAcrossElevationsAndHandsOutCopies) {
  auto map = make_map(true);
  auto first = map->find_path({1.5, 2, 1.5}, {5.5, 2, 1.5});
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), (Position{1, 2, 1}));  // corner of the start's cell, start's elevation
  EXPECT_EQ(first.back(), (Position{5, 2, 1}));
  first.clear();
  const auto again = map->find_path({1.5, 9, 1.5}, {5.5, 0, 1.5});
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.front().y, 2);  // the points of the query that filled the entry
  EXPECT_EQ(map->path_cache().size(), 1u);
  EXPECT_THAT(map->find_path({3.2, 0, 3.7}, {3.9, 0, 3.1}), ElementsAre(Position{3, 0, 3}));
}

TEST(Map2DPaths, WithoutNativeMapDirectSegment) {
  auto map = make_map(false);
  map->add_wall({0, 0, 10}, {20, 0, 10});
  const Position a{1, 3, 10.01}, b{11, 4, 10.01};  // parallel at 0.01: clear
  EXPECT_THAT(map->find_path(a, b), ElementsAre(a, b));
  // Touching the wall's end counts as blocked.
  EXPECT_FALSE(map->has_direct_path({20, 0, 5}, {20, 0, 15}));
  EXPECT_TRUE(map->has_direct_path({20.01, 0, 5}, {20.01, 0, 15}));
}

// The visibility graph leads around wall ends through the offset points.
TEST(Map2DPaths, VisibilityGraphAroundWallEnds) {
  auto map = make_map(false);
  map->add_wall({10, 0, 10}, {20, 0, 10});
  const Position a{15, 1, 5}, b{15, 2, 15};
  const auto path = map->find_path(a, b);
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path.front(), (Position{15, 1, 5}));
  EXPECT_EQ(path.back(), (Position{15, 1, 15}));  // start's elevation throughout
  const Position corner = path[1];
  EXPECT_TRUE((corner == Position{9.9, 1, 10}) || (corner == Position{20.1, 1, 10})) << corner.x;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) EXPECT_TRUE(map->has_direct_path(path[i], path[i + 1]));

  // A long wall whose midpoint lies beyond 0.75 x the distance from both ends offers no way round.
  auto far = make_map(false);
  far->add_wall({-50, 0, 10}, {80, 0, 10});
  EXPECT_THAT(far->find_path({50, 0, 5}, {50, 0, 15}), IsEmpty());
}

// A body may stand half a unit from a wall on a whole-unit line, inside the
// cell the wall marks; its route must leave on its own side, however the
// goal lies.
TEST(Map2DPaths, StartInAWallMarkedCellLeavesOnItsOwnSide) {
  auto map = make_map(true, 40, 40);
  map->add_wall({20, 0, 0}, {20, 0, 30});
  map->add_wall({0, 0, 20}, {15, 0, 20});
  struct Case {
    Position start;
    Position goal;
  };
  const Case cases[] = {
      {{20.5, 0, 10.5}, {10.5, 0, 10.5}},  // east of the upright wall, goal behind it
      {{20.5, 0, 10.5}, {30.5, 0, 10.5}},  // east of it, goal on the same side
      {{20.5, 0, 29.5}, {5.5, 0, 35.5}},   // beside its end
      {{10.5, 0, 20.5}, {10.5, 0, 5.5}},   // north of the level wall, goal behind it
      {{14.5, 0, 20.5}, {10.5, 0, 15.5}},  // north of it, near its end
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(map->is_valid_position(c.start)) << c.start.x << ";" << c.start.z;
    const auto path = map->find_path(c.start, c.goal);
    ASSERT_GE(path.size(), 2u) << c.start.x << ";" << c.start.z;
    EXPECT_TRUE(map->has_direct_path(c.start, path[1]))
        << "first leg from " << c.start.x << ";" << c.start.z << " to " << path[1].x << ";" << path[1].z;
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
      EXPECT_TRUE(map->has_direct_path(path[i], path[i + 1]))
          << "leg " << i << " from " << c.start.x << ";" << c.start.z;
    }
  }

  // In the wedge where a slanted wall passes just short of an upright one's
  // end, every cell next to the start on its side is marked too: the free
  // cell it steps to lies farther out.
  auto wedge = make_map(true, 40, 40);
  wedge->add_wall({20, 0, 22}, {20, 0, 39.5});
  wedge->add_wall({15.707, 0, 18.242}, {27.615, 0, 27.298});
  const Position start{20.54, 0, 22.7};
  ASSERT_TRUE(wedge->is_valid_position(start));
  const auto path = wedge->find_path(start, {15.5, 0, 5.5});
  ASSERT_GE(path.size(), 2u);
  EXPECT_TRUE(wedge->has_direct_path(start, path[1])) << "first leg to " << path[1].x << ";" << path[1].z;

  // A start whose own side of the wall is walled in has no route, rather
  // than one that begins through the wall.
  auto pocket = make_map(true, 40, 40);
  pocket->add_wall({20, 0, 0}, {20, 0, 30});
  pocket->add_wall({20, 0, 10}, {23, 0, 10});
  pocket->add_wall({23, 0, 10}, {23, 0, 13});
  pocket->add_wall({20, 0, 13}, {23, 0, 13});
  const auto walled_in = pocket->find_path({20.5, 0, 11.5}, {10.5, 0, 11.5});
  EXPECT_THAT(walled_in, IsEmpty()) << "a route of " << walled_in.size() << " points";
}

TEST(Map2DPaths, UniformCostSearchAndSmoothing) {
  const Map2D::VisibilityGraph graph{{{1, 1.0}, {2, 5.0}}, {{2, 1.0}}, {}};
  EXPECT_THAT(Map2D::a_star_visibility_graph(graph, 0, 2), ElementsAre(0, 1, 2));
  EXPECT_THAT(Map2D::a_star_visibility_graph({{}, {}}, 0, 1), IsEmpty());

  auto map = make_map(false);
  map->add_wall({5, 0, 0}, {5, 0, 8});
  const Position a{0, 0, 5}, b{5, 0, 10}, c{10, 0, 5};
  EXPECT_THAT(map->simplify_path({a, {2, 0, 6}, b}), ElementsAre(a, b));
  EXPECT_THAT(map->simplify_path({a, b, c}), ElementsAre(a, b, c));
  EXPECT_THAT(map->simplify_path({a, c}), ElementsAre(a, c));
}

TEST(Map2DPaths, CacheIsClearedByGeometryChangesOnly) {
  auto map = make_map(true);
  auto query = [&] { map->find_path({1.5, 0, 1.5}, {30.5, 0, 1.5}); };
  query();
  map->add_entity(entity_at({10, 0, 1.5}, {"obstacle"}));
  map->add_audio_zone("z", 0, 0, 5, 5);
  map->define_area("a", 0, 0, 5, 5);
  EXPECT_EQ(map->path_cache().size(), 1u);
  map->add_wall({10, 0, 0}, {10, 0, 5});
  EXPECT_EQ(map->path_cache().size(), 0u);
  query();
  // A new door is a closed span the native search routes around: routes
  // cached before it may run through it.
  auto door = map->add_door({50, 0, 50}, 1, 2, 0);
  EXPECT_EQ(map->path_cache().size(), 0u);
  query();
  door->open();
  EXPECT_EQ(map->path_cache().size(), 0u);
  query();
  door->close();
  EXPECT_EQ(map->path_cache().size(), 0u);
  query();
  map->create_acoustic_opening({0}, {10, 0, 2});
  EXPECT_EQ(map->path_cache().size(), 0u);
  query();
  map->rebuild_acoustic_geometry();
  EXPECT_EQ(map->path_cache().size(), 0u);
}

// A game door that supplies its own span, closed and rebuilt: a route cached
// while it was open must not be handed out through it.
class SpanDoor : public Entity, public AcousticSpan {
 public:
  SpanDoor(Position s, Position e) : Entity("SpanDoor"), s_(s), e_(e) {}
  bool open = true;
  Position acoustic_start() const override { return s_; }
  Position acoustic_end() const override { return e_; }
  std::optional<bool> acoustic_is_open() const override { return open; }

 private:
  Position s_, e_;
};

TEST(Map2DPaths, ClosedSpanDoorIsNotRoutedThroughFromTheCache) {
  auto map = make_map(true, 20, 20, 1.0);
  // A wall across the map with a doorway at x 9..11.
  map->add_wall({-1, 0, 10.5}, {9, 0, 10.5});
  map->add_wall({11, 0, 10.5}, {21, 0, 10.5});
  auto door = std::make_shared<SpanDoor>(Position{8.5, 0, 10.5}, Position{11.5, 0, 10.5});
  map->add_entity(door);
  map->rebuild_acoustic_geometry();
  const Position a{10.5, 0, 5.5}, b{10.5, 0, 15.5};
  EXPECT_FALSE(map->find_path(a, b).empty());
  door->open = false;
  map->rebuild_acoustic_geometry();
  EXPECT_THAT(map->find_path(a, b), IsEmpty());
  door->open = true;
  map->rebuild_acoustic_geometry();
  EXPECT_FALSE(map->find_path(a, b).empty());
}

// Removing a wall entity takes the wall out of everything at once.
TEST(Map2DPaths, RemovedWallIsGoneForValidityPathsAndSight) {
  for (bool use_grid : {false, true}) {
    auto map = make_map(true, 20, 20, 1.0, use_grid);
    auto keep = map->add_wall({-1, 0, 3.5}, {21, 0, 3.5});
    auto wall = map->add_wall({-1, 0, 10.5}, {21, 0, 10.5}, 2.0, "concrete");
    map->create_acoustic_opening({1}, {15, 0, 10.5}, 0.5);  // cut for sound only
    const Position a{5.5, 0, 5.5}, b{5.5, 0, 15.5}, on{5.5, 0, 10.5};
    EXPECT_THAT(map->find_path(a, b), IsEmpty());
    map->remove_entity(*wall);
    EXPECT_TRUE(map->is_valid_position(on)) << "grid " << use_grid;
    EXPECT_TRUE(map->has_direct_path(a, b)) << "grid " << use_grid;
    EXPECT_TRUE(map->native_map()->check_line_of_sight(5.5, 5.5, 5.5, 15.5)) << "grid " << use_grid;
    EXPECT_FALSE(map->find_path(a, b).empty()) << "grid " << use_grid;
    EXPECT_EQ(map->acoustic_wall_segments().size(), 1u);
    // The other wall stays, at its renumbered place.
    EXPECT_EQ(keep->wall_index, 0);
    EXPECT_FALSE(map->is_valid_position({5.5, 0, 3.5}));
    EXPECT_FALSE(map->native_map()->check_line_of_sight(5.5, 1, 5.5, 5));
  }
}

TEST(Map2DPaths, RemovedDoorIsGoneAndUnhooked) {
  auto map = make_map(true, 20, 20, 1.0, true);
  map->add_wall({-1, 0, 10.5}, {9, 0, 10.5});
  map->add_wall({11, 0, 10.5}, {21, 0, 10.5});
  auto door = map->add_door({10, 0, 10.5}, 3.0, 2.0, 0.0);
  const Position a{10.5, 0, 5.5}, b{10.5, 0, 15.5};
  EXPECT_THAT(map->find_path(a, b), IsEmpty());
  map->remove_entity(*door);
  EXPECT_FALSE(map->find_path(a, b).empty());
  EXPECT_TRUE(map->is_valid_position({10.5, 0, 10.5}));
  EXPECT_EQ(map->walls().size(), 2u);
  door->close();  // no longer hooked: the map does not put it back
  EXPECT_EQ(map->walls().size(), 2u);
  EXPECT_FALSE(map->find_path(a, b).empty());
}

// Bodies moving about never repeat a request exactly, so the cache must not
// grow with the number of requests.
TEST(Map2DPaths, CacheIsBounded) {
  auto map = make_map(true);
  for (int i = 0; i < 3 * static_cast<int>(PathCache::kDefaultCapacity); ++i) {
    map->find_path({1.0 + i * 1e-4, 0, 1.0}, {20.0, 0, 20.0});
  }
  EXPECT_EQ(map->path_cache().size(), PathCache::kDefaultCapacity);

  PathCache cache(2);
  const PathKey k1{1, 0, 0, 0}, k2{2, 0, 0, 0}, k3{3, 0, 0, 0};
  cache.put(k1, {{1, 0, 0}});
  cache.put(k2, {{2, 0, 0}});
  EXPECT_TRUE(cache.get(k1).has_value());  // k1 becomes the most recent
  cache.put(k3, {{3, 0, 0}});
  EXPECT_TRUE(cache.contains(k1));
  EXPECT_FALSE(cache.contains(k2));
  EXPECT_EQ(cache.stored_points(), 2u);
  EXPECT_TRUE(cache.contains(PathKey{-0.0, 0, 0, 0}) == cache.contains(PathKey{0.0, 0, 0, 0}));
  EXPECT_THROW(PathCache(0), std::invalid_argument);
}

TEST(Map2DPaths, NonFiniteRequestsFindNothingAndAreNotCached) {
  for (bool native : {true, false}) {
    auto map = make_map(native);
    EXPECT_THAT(map->find_path({kNaN, 0, 1}, {5, 0, 5}), IsEmpty());
    EXPECT_THAT(map->find_path({1, 0, 1}, {std::numeric_limits<double>::infinity(), 0, 5}), IsEmpty());
    EXPECT_EQ(map->path_cache().size(), 0u);
  }
}

TEST(Map2DPaths, GridSearch) {
  auto map = make_map(false, 20, 20, 1.0, true);
  EXPECT_THROW(make_map(false)->find_path_grid({1, 0, 1}, {2, 0, 2}), std::logic_error);
  // Same cell: one point, its centre, even when blocked.
  map->add_entity(entity_at({3.5, 0, 3.5}, {"obstacle"}));
  EXPECT_THAT(map->find_path_grid({3.2, 7, 3.9}, {3.8, 0, 3.1}), ElementsAre(Position{3.5, 7, 3.5}));
  // The start cell is not tested; a start just left of 0 lies in column 0.
  EXPECT_FALSE(map->find_path_grid({3.5, 0, 3.5}, {6.5, 0, 3.5}).empty());
  EXPECT_FALSE(map->find_path_grid({-0.5, 0, 0.5}, {2.5, 0, 0.5}).empty());
  EXPECT_THAT(map->find_path_grid({-1.0, 0, 0.5}, {2.5, 0, 0.5}), IsEmpty());
  // Two points come back unsmoothed.
  EXPECT_THAT(map->find_path_grid({10.5, 0, 10.5}, {11.5, 0, 11.5}),
              ElementsAre(Position{10.5, 0, 10.5}, Position{11.5, 0, 11.5}));
  // No corner cutting: with (16, 15) and (15, 16) taken by a wall across the
  // corner, the diagonal (15, 15) -> (16, 16) is not taken and the route goes round.
  auto walled = make_map(false, 20, 20, 1.0, true);
  walled->add_wall({16.9, 0, 15.1}, {15.3, 0, 16.7});
  EXPECT_TRUE(walled->grid_cell_blocked({16, 15}));
  EXPECT_TRUE(walled->grid_cell_blocked({15, 16}));
  const auto around = walled->find_path_grid({15.5, 0, 15.5}, {16.5, 0, 16.5});
  ASSERT_GT(around.size(), 2u);
  for (std::size_t i = 0; i + 1 < around.size(); ++i) {
    EXPECT_TRUE(walled->has_direct_path(around[i], around[i + 1]));
  }
  // An item can be walked through; a blocked end cannot be reached.
  map->add_entity(std::make_shared<Item>("ammo", Position{5.5, 0, 10.5}));
  EXPECT_FALSE(map->find_path_grid({4.5, 0, 10.5}, {5.5, 0, 10.5}).empty());
  EXPECT_THAT(map->find_path_grid({0.5, 0, 0.5}, {3.5, 0, 3.5}), IsEmpty());
}

TEST(Map2DClosestValid, SearchOrder) {
  auto map = make_map(false);
  const Position valid{50, 1, 50};
  EXPECT_EQ(map->get_closest_valid_position(valid), valid);
  EXPECT_EQ(map->get_closest_valid_position({-0.25, 1, 50}), (Position{0.25, 1, 50}));
  // Nothing within 8: the position pulled inside the map, which is valid here.
  EXPECT_EQ(map->get_closest_valid_position({-20, 3, 150}), (Position{0.5, 3, 99.5}));
  EXPECT_THROW(map->get_closest_valid_position({kNaN, 0, 0}), std::invalid_argument);
}

// A map whose validity test is scripted: records what was asked, accepts a chosen set.
class ScriptedValidity : public Map2D {
 public:
  ScriptedValidity() : Map2D("m", 100, 100, 1.0, false, 10.0, false) {}
  std::vector<Position> asked;
  std::function<bool(const Position&)> accept;
  bool is_valid_position(const Position& p) override {
    asked.push_back(p);
    return accept(p);
  }
};

TEST(Map2DClosestValid, RingsThenAngles) {
  ScriptedValidity map;
  const Position p{50, 4, 50};
  // Ring 0.5 all invalid; ring 1.0 valid only at 180 and 270 degrees.
  map.accept = [&](const Position& c) {
    const double r = std::hypot(c.x - p.x, c.z - p.z);
    return std::fabs(r - 1.0) < 1e-9 && (c.x < p.x - 0.99 || c.z < p.z - 0.99);
  };
  const Position got = map.get_closest_valid_position(p).value();
  EXPECT_NEAR(got.x, 49, 1e-12);
  EXPECT_NEAR(got.z, 50, 1e-12);
  EXPECT_EQ(got.y, 4);
  ASSERT_GE(map.asked.size(), 3u);
  EXPECT_EQ(map.asked[0], p);
  EXPECT_NEAR(map.asked[2].x, 50 + 0.5 * std::cos(std::numbers::pi / 6), 1e-12);
  EXPECT_NEAR(map.asked[2].z, 50.25, 1e-12);

  map.asked.clear();
  // Nothing valid anywhere: no position is handed out as found, not even the
  // clamped one (it is asked about last).
  map.accept = [](const Position&) { return false; };
  EXPECT_EQ(map.get_closest_valid_position({0.2, 1, 0.3}), std::nullopt);
  ASSERT_EQ(map.asked.size(), 62u);
  EXPECT_EQ(map.asked.back(), (Position{0.5, 1, 0.5}));
}

// A body walled in on every side within reach: the clamped position is
// itself inside the walls, so there is no answer rather than a wrong one.
TEST(Map2DClosestValid, WalledInGivesNone) {
  auto map = make_map(false, 100, 100, 1.0, true);
  for (int x = 0; x < 100; ++x) {
    for (int z = 0; z < 100; ++z) {
      if (x >= 40 && x < 60 && z >= 40 && z < 60) continue;
      auto e = entity_at({x + 0.5, 0, z + 0.5}, {"obstacle"});
      map->add_entity(e);
    }
  }
  EXPECT_TRUE(map->get_closest_valid_position({50, 0, 50}).has_value());
  EXPECT_EQ(map->get_closest_valid_position({5.5, 0, 5.5}), std::nullopt);
}

}  // namespace
}  // namespace tessal::maps
