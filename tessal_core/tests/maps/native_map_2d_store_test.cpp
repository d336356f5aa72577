/*
 * Exercises what a map stores and how it is looked up again: walls, objects, doors and zones,
 * their ids, replacement rules and removal, and the input that is refused. Stored state is mostly
 * observed through queries such as is_valid_position or query_radius, so a test often picks a
 * point whose answer flips if an item is wrongly kept or lost. Many coordinates sit right at a
 * tolerance or boundary, and changing them slightly can change what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "tessal_core/src/maps/native_map_2d.hpp"

namespace tessal_core {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Walls and objects draw ids from one counter that starts at 1. Since clear() does not reset it,
// an id held from before the clear cannot come to mean a newer wall.
TEST(NativeMap2DStore, DefaultsAndSharedIdCounter) {
  NativeMap2D map;
  EXPECT_EQ(map.width(), 100.0);
  EXPECT_EQ(map.height(), 100.0);
  EXPECT_EQ(map.cell_size(), 1.0);
  EXPECT_EQ(map.add_wall(1, 1, 2, 2), 1u);
  EXPECT_EQ(map.add_map_object(5, 5, "crate"), 2u);
  EXPECT_EQ(map.add_wall(3, 3, 4, 4), 3u);
  map.clear();
  EXPECT_EQ(map.add_wall(1, 1, 2, 2), 4u);  // clear keeps counting
}

TEST(NativeMap2DStore, MapObjectDefaultsAndReplacementByPosition) {
  NativeMap2D map;
  const auto first = map.add_map_object(5.0, 5.0, "a");
  const auto second = map.add_map_object(5.0005, 5.0, "b");  // within 0.001: replaces a
  // Measured against b, which now stands at 5.0005: the gap is 0.0015, above the 0.001 tolerance.
  map.add_map_object(5.002, 5.0, "c");                       // beyond: both stay
  auto found = map.get_objects_in_radius(5.0, 5.0, 1.0);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].id, second);
  EXPECT_EQ(found[0].name, "b");
  EXPECT_EQ(found[0].type, "interactable");
  EXPECT_EQ(found[0].material, "metal");
  EXPECT_FALSE(found[0].is_obstacle);
  EXPECT_EQ(found[1].name, "c");
  // The replacement got an id of its own, so the id of a no longer removes anything.
  EXPECT_FALSE(map.remove_map_object(first));
  EXPECT_TRUE(map.remove_map_object(second));
  EXPECT_FALSE(map.remove_map_object(second));
  // Matches c at 5.002, only 0.0005 away; the next call finds that spot already empty.
  EXPECT_TRUE(map.remove_map_object_at(5.0025, 5.0));
  EXPECT_FALSE(map.remove_map_object_at(5.002, 5.0));
  EXPECT_TRUE(map.get_objects_in_radius(5.0, 5.0, 10.0).empty());
}

// East is added first but comes last, which shows the sort by distance. North and west tie at 2,
// so insertion order decides between them.
TEST(NativeMap2DStore, ObjectsInRadiusAreNearestFirstInclusiveAndStable) {
  NativeMap2D map;
  map.add_map_object(13, 10, "east", "item", true, "wood", 2.0);
  map.add_map_object(10, 12, "north");
  map.add_map_object(8, 10, "west");  // same distance as north, added later
  map.add_map_object(10, 14, "far");
  auto found = map.get_objects_in_radius(10, 10, 3.0);  // east is exactly at the radius
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "north");
  EXPECT_EQ(found[1].name, "west");
  EXPECT_EQ(found[2].name, "east");
  EXPECT_EQ(found[2].distance, 3.0);
  EXPECT_EQ(found[2].type, "item");
  EXPECT_TRUE(found[2].is_obstacle);
  EXPECT_EQ(found[2].material, "wood");
  EXPECT_TRUE(map.get_objects_in_radius(10, 10, -1.0).empty());
}

TEST(NativeMap2DStore, ZonesHalfOpenLatestWinsAndReplacedByName) {
  NativeMap2D map;
  // Minimum edges belong to the zone and maximum edges do not: (0, 0) is inside, x = 10 is
  // outside. Adjoining zones therefore never both claim their shared edge.
  map.add_zone("hall", 0, 0, 10, 10);
  EXPECT_FALSE(map.get_zone_at(10, 5).has_value());
  auto hall = map.get_zone_at(0, 0);
  ASSERT_TRUE(hall.has_value());
  EXPECT_EQ(*hall, (NativeMap2D::ZoneInfo{"hall", 0, 0, 10, 10, "metal", "OFF", ""}));

  // Overlaps hall between 5 and 10 on both axes, so (6, 6) lies in both and the zone added last
  // answers.
  map.add_zone("yard", 5, 5, 20, 20, "grass", "FOREST", "birds");
  EXPECT_EQ(map.get_zone_at(6, 6)->name, "yard");
  EXPECT_EQ(map.get_zone_at(6, 6)->ambient, "birds");
  map.add_zone("hall", 0, 0, 10, 10, "wood");  // re-adding moves it to the end
  EXPECT_EQ(map.get_zone_at(6, 6)->name, "hall");
  EXPECT_EQ(map.get_zone_at(6, 6)->footsteps, "wood");

  // No x can be at least 10 and below 0, so hall still answers although this zone is newer.
  map.add_zone("inverted", 10, 10, 0, 0);  // min above max: stored, never found
  EXPECT_EQ(map.get_zone_at(1, 1)->name, "hall");
  EXPECT_TRUE(map.remove_zone("hall"));
  EXPECT_FALSE(map.remove_zone("hall"));
  EXPECT_FALSE(map.remove_zone("Yard"));  // names are case-sensitive
  EXPECT_FALSE(map.get_zone_at(1, 1).has_value());
}

TEST(NativeMap2DStore, DoorsReplaceByPositionAndToggle) {
  NativeMap2D map;
  map.set_door_state(5, 5, false);  // no door there: nothing added
  // A closed door at (5, 5) would make this point invalid, being 0.2 away where 0.5 is needed. The
  // checks below use the same point to tell open from closed.
  EXPECT_TRUE(map.is_valid_position(5.2, 5));
  map.add_door_obstacle(5, 5, false);
  map.add_door_obstacle(5.0005, 5, true);  // replaces the closed one
  EXPECT_TRUE(map.is_valid_position(5.2, 5));
  // Doors are matched with the same small tolerance here: 5.0009 is 0.0004 from the stored 5.0005.
  map.set_door_state(5.0009, 5, false);
  EXPECT_FALSE(map.is_valid_position(5.2, 5));
}

TEST(NativeMap2DStore, PositionValidityAtTheClearanceBoundary) {
  NativeMap2D map;  // 100 x 100
  map.add_wall(0, 0, 0, 20);
  map.add_door_obstacle(50, 50, false);
  map.add_door_obstacle(70, 70, true);
  struct Case {
    double x, y;
    std::optional<double> radius;
    bool valid;
    const char* why;
  };
  // A point is invalid when its distance to a wall is strictly less than the clearance, so exactly
  // 0.2 passes and 0.19 fails. An empty radius means the default 0.2. Closed doors keep their own
  // distance of 0.5, which a radius of 0 does not reduce.
  const Case cases[] = {
      {60, 60, {}, true, "open floor"},
      {100, 50, {}, false, "x == width is outside"},
      {50, 100, {}, false, "y == height is outside"},
      {-0.001, 50, {}, false, "negative x"},
      {0.2, 5, {}, true, "0.2 from a wall: touching the default clearance"},
      {0.19, 5, {}, false, "0.19 from a wall"},
      {0.5, 5, 0.5, true, "exactly the given radius"},
      {0.5, 5, -0.6, false, "a negative radius acts like its absolute value"},
      {0.0, 20.15, {}, false, "near the wall's end point"},
      {0.0, 20.25, {}, true, "beyond the end point's clearance"},
      {50.49, 50, 0.0, false, "0.49 from a closed door whatever the radius"},
      {50.5, 50, {}, true, "0.5 from a closed door"},
      {70.1, 70, {}, true, "an open door does not matter"},
  };
  // Needs a map without walls, because the wall above starts at (0, 0). It shows that the lower
  // bounds are inclusive, unlike width and height.
  EXPECT_TRUE(NativeMap2D().is_valid_position(0, 0));
  for (const Case& c : cases) {
    EXPECT_EQ(map.is_valid_position(c.x, c.y, c.radius), c.valid) << c.why;
    EXPECT_EQ(map.validate_position(c.x, c.y, c.radius), c.valid) << c.why;
  }
}

// A wall of zero length has no direction to project onto, so it must act as a point: 0.15 is
// within the 0.2 clearance, 0.25 is beyond it.
TEST(NativeMap2DStore, PointWallBlocksItsNeighbourhood) {
  NativeMap2D map;
  map.add_wall(30, 30, 30, 30);
  EXPECT_FALSE(map.is_valid_position(30.15, 30));
  EXPECT_TRUE(map.is_valid_position(30.25, 30));
}

// The query returns walls filed in the index cells its square touches, without measuring distance.
// That is why near is reported although it ends at 13 and the square begins at 14.
TEST(NativeMap2DStore, QueryRadiusReportsCandidateWallsOnce) {
  NativeMap2D map;
  const auto long_wall = map.add_wall(1, 5, 95, 5);  // spans ten index cells
  const auto near = map.add_wall(12, 12, 13, 13);    // shares index cell (1, 1) only
  const auto far = map.add_wall(80, 80, 81, 81);
  auto ids = map.query_radius(15, 15, 1.0);  // square 14..16 lies in cell (1, 1)
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{near}));
  // The square covers columns 1 to 9 and rows 0 to 4. The long wall lies in nine of those cells
  // but is listed once; far, in row 8, is left out.
  ids = map.query_radius(50, 5, 40.0);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{long_wall, near}));
  // A square far larger than the map: every wall once, in cell order (column
  // by column, rows within a column).
  ids = map.query_radius(50, 50, 1000.0);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{long_wall, near, far}));
  // The same from the far corner of a map whose index is mostly empty.
  NativeMap2D big(5000, 5000, 10.0);
  const auto a = big.add_wall(4990, 10, 4995, 10);
  const auto b = big.add_wall(10, 4990, 10, 4995);
  // b comes first although a has the smaller id, because the lower column is visited first.
  EXPECT_EQ(big.query_radius(2500, 2500, 1e6), (std::vector<std::uint64_t>{b, a}));
  EXPECT_TRUE(map.query_radius(55, 55, 1.0).empty());
}

TEST(NativeMap2DStore, WallOutsideTheMapIsFiledOnTheBorderAndBlocksItsCells) {
  NativeMap2D map(10, 10, 1.0);
  const auto id = map.add_wall(-5, -5, -1, -1);
  EXPECT_EQ(map.query_radius(2, 2, 1), (std::vector<std::uint64_t>{id}));  // index cell (0, 0)
  // Its samples land outside the grid, so paths through the map are untouched.
  EXPECT_EQ(map.find_path(0.5, 0.5, 2.5, 0.5).size(), 3u);
}

TEST(NativeMap2DStore, ClearEmptiesEverything) {
  NativeMap2D map(10, 10, 1.0);
  map.add_wall(5, -1, 5, 11);
  map.add_zone("z", 0, 0, 10, 10);
  map.add_map_object(1, 1, "o", "x", true);
  map.add_door_obstacle(3, 3, false);
  // Asked before and after the clear, so the blocked cells are seen to go along with the wall
  // itself.
  EXPECT_TRUE(map.find_path(1.5, 1.5, 8.5, 1.5).empty());
  map.clear();
  EXPECT_FALSE(map.find_path(1.5, 1.5, 8.5, 1.5).empty());
  EXPECT_FALSE(map.get_zone_at(1, 1).has_value());
  EXPECT_TRUE(map.get_objects_in_radius(1, 1, 5).empty());
  EXPECT_TRUE(map.is_valid_position(3.1, 3));
  EXPECT_TRUE(map.query_radius(5, 5, 5).empty());
  EXPECT_TRUE(map.check_line_of_sight(0, 0, 9, 9));
  EXPECT_EQ(map.width(), 10.0);
}

TEST(NativeMap2DStore, RefusesBadCellSizeAndUnboundedGrids) {
  // NaN and infinity need a check of their own: a plain test for values at or below zero would let
  // both pass.
  for (double cell : {0.0, -1.0, kNan, kInf}) {
    EXPECT_THROW(NativeMap2D(100, 100, cell), std::invalid_argument) << cell;
  }
  EXPECT_THROW(NativeMap2D(kInf, 100, 1.0), std::invalid_argument);
  // Finite sizes, but they ask for 10^12 cells.
  EXPECT_THROW(NativeMap2D(1e6, 1e6, 1.0), std::invalid_argument);
  EXPECT_NO_THROW(NativeMap2D(300, 200, 1.0));
  NativeMap2D tiny(0, -5, 1.0);  // sizes below one cell still give a 1 x 1 grid
  EXPECT_EQ(tiny.grid_cols(), 1);
  EXPECT_EQ(tiny.grid_rows(), 1);
}

TEST(NativeMap2DStore, RefusesAbsurdWallsWithoutStoringThem) {
  NativeMap2D map(100, 100, 1.0);
  // The last two rows are finite, so being finite is not enough: the size of a coordinate is
  // limited too.
  const double bad[][4] = {
      {kNan, 0, 1, 1}, {0, kInf, 1, 1}, {0, 0, -kInf, 1}, {0, 0, 1, 1e12}, {-2e9, 0, 0, 0}};
  for (const auto& w : bad) {
    EXPECT_THROW(map.add_wall(w[0], w[1], w[2], w[3]), std::invalid_argument);
  }
  // A length of 1000 is ordinary by itself; the tiny cells are what make the number of samples too
  // large.
  NativeMap2D fine(0.01, 0.01, 1e-4);                                // 100 x 100 cells of a hundredth
  EXPECT_THROW(fine.add_wall(0, 0, 1e3, 0), std::invalid_argument);  // 20 million samples
  // Nothing was stored and no id was used.
  EXPECT_TRUE(map.check_line_of_sight(-10, 0.5, 10, 0.5));
  EXPECT_EQ(map.add_wall(0, 0, 1, 1), 1u);
}

}  // namespace
}  // namespace tessal_core
