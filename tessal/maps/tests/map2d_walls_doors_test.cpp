#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "tessal/maps/map2d.hpp"
#include "tessal/maps/tests/map2d_test_support.hpp"
#include "tessal/maps/tests/special_values.hpp"

namespace tessal::maps {
namespace {

using namespace tessal::maps::test_values;

using namespace tessal::maps::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;


WallSegment seg(double x1, double z1, double x2, double z2) { return {{x1, z1}, {x2, z2}}; }

std::vector<WallSegment> wall_values(const Map2D& map) {
  std::vector<WallSegment> out;
  for (const auto& w : map.walls()) out.push_back(*w);
  return out;
}

// A sound between the two points is muffled exactly when the native map holds a wall between them.
bool native_blocks(const Map2D& map, double x1, double z1, double x2, double z2) {
  return !map.native_map()->check_line_of_sight(x1, z1, x2, z2);
}

TEST(Map2DWalls, AddWallRecordsTheWallEverywhere) {
  auto map = make_map(true);
  auto wall = map->add_wall({0, 3, 0}, {10, 3, 0});
  EXPECT_EQ(wall->name, "Wall");
  EXPECT_EQ(wall->height, 2.0);
  EXPECT_EQ(wall->material, "brick");
  EXPECT_EQ(wall->position, (Position{5, 3, 0}));
  EXPECT_TRUE(wall->has_tag("obstacle"));
  EXPECT_EQ(wall->wall_index, 0);
  EXPECT_THAT(wall_values(*map), ElementsAre(seg(0, 0, 10, 0)));
  EXPECT_THAT(map->acoustic_wall_segments(), ElementsAre(AcousticSegment{{0, 3, 0}, {10, 3, 0}, "brick"}));
  EXPECT_TRUE(native_blocks(*map, 5, -1, 5, 1));
  EXPECT_THAT(map->entities(), ElementsAre(wall));
  EXPECT_EQ(map->add_wall({0, 0, 5}, {1, 0, 5}, 3.0, "glass")->wall_index, 1);
  map->clear();
  EXPECT_EQ(map->add_wall({0, 0, 5}, {1, 0, 5})->wall_index, 0);
}

// Wall and door coordinates come from map files: bad ones are refused before
// anything is recorded anywhere.
TEST(Map2DWalls, RejectsBadCoordinatesWithoutTrace) {
  auto map = make_map(true, 100, 100, 1.0, true);
  EXPECT_THROW(map->add_wall({kNaN, 0, 0}, {1, 0, 0}), std::invalid_argument);
  EXPECT_THROW(map->add_wall({0, 0, 0}, {2e9, 0, 0}), std::invalid_argument);
  EXPECT_THROW(map->add_wall({0, 0, 0}, {1, 0, 0}, std::numeric_limits<double>::infinity()),
               std::invalid_argument);
  EXPECT_THROW(map->add_door({kNaN, 0, 0}, 1, 2, 0), std::invalid_argument);
  EXPECT_THROW(map->add_door({1, 0, 1}, -1, 2, 0), std::invalid_argument);
  EXPECT_THROW(map->add_door({1, 0, 1}, 1, 2, kNaN), std::invalid_argument);
  EXPECT_THAT(map->walls(), IsEmpty());
  EXPECT_THAT(map->entities(), IsEmpty());
  EXPECT_TRUE(map->native_map()->check_line_of_sight(0, 0, 99, 99));

  // A line that would need billions of occupancy samples is refused up front.
  auto fine = make_map(false, 100, 100, 0.05, true);
  EXPECT_THROW(fine->add_wall({0, 0, 0}, {1e8, 0, 0}), std::invalid_argument);
  EXPECT_THROW(fine->add_door({0, 0, 0}, 9e5, 2, 0), std::invalid_argument);
  EXPECT_THAT(fine->walls(), IsEmpty());
  EXPECT_THAT(fine->entities(), IsEmpty());
}

TEST(Map2DWalls, WallInTrailingStripIsFound) {
  // 105 wide with 10-unit spatial cells: the strip 100..105 is folded into the last column.
  auto map = make_map(false, 105, 105, 1.0, false, 10.0);
  map->add_wall({101, 0, 50}, {104, 0, 50});
  EXPECT_FALSE(map->is_valid_position({102.5, 0, 50.2}));
  EXPECT_FALSE(map->has_direct_path({102.5, 0, 45}, {102.5, 0, 55}));
}

TEST(Map2DWalls, MarkGridCellsForLine) {
  auto map = make_map(false, 100, 100, 1.0, true);
  auto e = entity_at({0, 0, 0}, {"obstacle"});
  struct Case {
    Position start, end;
    std::vector<GridCell> cells;
  };
  for (const Case& c : {Case{{0.5, 0, 0.5}, {3.5, 0, 0.5}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
                        Case{{0.9, 0, 0.0}, {2.1, 0, 1.2}, {{0, 0}, {1, 0}, {2, 1}}},
                        Case{{7.5, 0, 7.5}, {7.5, 0, 7.5}, {{7, 7}}},
                        Case{{98.5, 0, 50.5}, {101.5, 0, 50.5}, {{98, 50}, {99, 50}}}}) {
    EXPECT_EQ(map->mark_grid_cells_for_line(c.start, c.end, e), c.cells) << c.start.x << "," << c.start.z;
  }
  EXPECT_EQ(map->grid_entity_at({1, 1}), nullptr);  // crossed between samples, not written
  EXPECT_THAT(make_map(false)->mark_grid_cells_for_line({0, 0, 0}, {5, 0, 0}, e), IsEmpty());
}

TEST(Map2DDoors, AddDoorDefaults) {
  auto map = make_map(true);
  map->find_path({1, 0, 1}, {3, 0, 3});
  auto door = map->add_door({10, 0, 5}, 1.0, 2.0, 0.0);
  EXPECT_EQ(door->name, "Door");
  EXPECT_FALSE(door->is_open);
  EXPECT_EQ(door->width, 1.0);
  EXPECT_EQ(door->height, 2.0);
  EXPECT_EQ(door->rotation, 0.0);
  EXPECT_EQ(door->material, "wood");
  EXPECT_EQ(door->wall_index, 0);
  EXPECT_THAT(wall_values(*map), ElementsAre(seg(9.5, 5, 10.5, 5)));
  EXPECT_TRUE(native_blocks(*map, 10, 4, 10, 6));
  // The new closed span blocks routes the cache may hold: it is emptied.
  EXPECT_EQ(map->path_cache().size(), 0u);
  // The base entry point makes the same door.
  auto plain = map->add_door({20, 0, 5});
  EXPECT_NE(std::dynamic_pointer_cast<Door2D>(plain), nullptr);
}

// A span the native map would refuse (here: too many cell samples for its
// cell size) is refused before anything is recorded, and the map stays whole.
TEST(Map2DDoors, RefusedSpanLeavesNothingBehind) {
  auto map = make_map(true, 100, 100, 0.05);
  map->add_wall({0, 0, 5}, {10, 0, 5});
  EXPECT_THROW(map->add_door({50, 0, 50}, 9.9e5, 2.0, 0.0), std::invalid_argument);
  EXPECT_EQ(map->walls().size(), 1u);
  EXPECT_EQ(map->entities().size(), 1u);
  auto door = map->add_door({20, 0, 5}, 2.0, 2.0, 0.0);
  door->open();
  door->close();
  EXPECT_TRUE(native_blocks(*map, 20, 4, 20, 6));
  EXPECT_TRUE(native_blocks(*map, 5, 4, 5, 6));
}

TEST(Map2DDoors, RotatedSpan) {
  auto map = make_map(true);
  auto door = map->add_door({4, 0, 6}, 2, 2, 90);
  const WallSegment& s = *map->walls()[0];
  EXPECT_NEAR(s.start.x, 4, 1e-12);
  EXPECT_EQ(s.start.y, 5);
  EXPECT_EQ(s.end.y, 7);
  EXPECT_TRUE(native_blocks(*map, 3, 6, 5, 6));
}

TEST(Map2DDoors, OpenAndCloseRenumberAndRestore) {
  auto map = make_map(true);
  auto w0 = map->add_wall({0, 0, 0}, {1, 0, 0});
  auto w1 = map->add_wall({0, 0, 2}, {1, 0, 2});
  auto d = map->add_door({10, 0, 5}, 1, 2, 0);
  auto w3 = map->add_wall({0, 0, 4}, {1, 0, 4});
  map->find_path({1, 0, 1}, {3, 0, 3});
  d->open();
  EXPECT_TRUE(d->is_open);
  EXPECT_THAT(wall_values(*map), ElementsAre(seg(0, 0, 1, 0), seg(0, 2, 1, 2), seg(0, 4, 1, 4)));
  EXPECT_EQ(w3->wall_index, 2);
  EXPECT_EQ(w1->wall_index, 1);
  EXPECT_EQ(map->path_cache().size(), 0u);
  EXPECT_FALSE(native_blocks(*map, 10, 4, 10, 6));
  EXPECT_TRUE(native_blocks(*map, 0.5, -1, 0.5, 1));  // static walls survive the rebuild

  d->open();  // already open: no other wall goes
  EXPECT_EQ(map->walls().size(), 3u);

  map->find_path({1, 0, 1}, {3, 0, 3});
  d->close();
  EXPECT_EQ(d->wall_index, 3);
  EXPECT_EQ(*map->walls()[3], seg(9.5, 5, 10.5, 5));
  EXPECT_EQ(map->path_cache().size(), 0u);
  EXPECT_TRUE(native_blocks(*map, 10, 4, 10, 6));
  d->close();  // already closed: no second copy
  EXPECT_EQ(map->walls().size(), 4u);
}

TEST(Map2DDoors, TwoDoors) {
  auto map = make_map(false);
  auto d1 = map->add_door({10, 0, 5}, 1, 2, 0);
  auto d2 = map->add_door({20, 0, 5}, 1, 2, 0);
  d1->open();
  EXPECT_EQ(d2->wall_index, 0);
  EXPECT_THAT(wall_values(*map), ElementsAre(seg(19.5, 5, 20.5, 5)));
  d2->open();
  EXPECT_THAT(map->walls(), IsEmpty());

  // A wall listed twice in the entity list moves down once.
  auto twice = make_map(false);
  auto d = twice->add_door({10, 0, 5}, 1, 2, 0);
  auto w = twice->add_wall({0, 0, 0}, {1, 0, 0});
  twice->add_entity(w);
  d->open();
  EXPECT_EQ(w->wall_index, 0);
}

TEST(Map2DDoors, OccupancyCellsOnOpenAndClose) {
  auto map = make_map(false, 100, 100, 1.0, true);
  auto door = map->add_door({10.5, 0, 5.5}, 2, 2, 0);
  EXPECT_THAT(door->grid_cells, ElementsAre(GridCell{9, 5}, GridCell{10, 5}, GridCell{11, 5}));
  EXPECT_FALSE(map->is_valid_position({9.5, 0, 5.5}));
  auto player = entity_at({11.5, 0, 5.5}, {"player"});
  map->add_entity(player);
  door->open();
  EXPECT_TRUE(map->is_valid_position({9.5, 0, 5.5}));
  EXPECT_EQ(map->grid_entity_at({11, 5}), player);  // taken since: left alone
  door->close();
  EXPECT_EQ(map->grid_entity_at({11, 5}), door);
  EXPECT_FALSE(map->is_valid_position({9.5, 0, 5.5}));

  // Moved while open: the span closes where the door now stands, the cells are the old ones.
  door->open();
  door->position = {50.5, 0, 50.5};
  door->close();
  EXPECT_EQ(*map->walls().back(), seg(49.5, 50.5, 51.5, 50.5));
  EXPECT_FALSE(map->is_valid_position({9.5, 0, 5.5}));
}

// Door open and close change validity and paths, with and without the native map.
TEST(Map2DDoors, OpeningChangesValidityAndPaths) {
  for (bool native : {true, false}) {
    auto map = make_map(native, 40, 40, 1.0, false, 10.0);
    // A wall across the map (its ends beyond the edges, so nothing leads
    // around it) with a two-unit doorway at x = 20.
    map->add_wall({-5, 0, 20}, {19, 0, 20});
    map->add_wall({21, 0, 20}, {45, 0, 20});
    auto door = map->add_door({20, 0, 20}, 2, 2, 0);
    const Position a{20.2, 0, 10.2}, b{20.2, 0, 30.2};
    EXPECT_FALSE(map->is_valid_position({20, 0, 20}));
    EXPECT_THAT(map->find_path(a, b), IsEmpty()) << native;
    door->open();
    EXPECT_TRUE(map->is_valid_position({20, 0, 20}));
    const auto path = map->find_path(a, b);
    ASSERT_FALSE(path.empty()) << native;
    if (!native) {
      EXPECT_THAT(path, ElementsAre(a, b));
    }
    door->close();
    EXPECT_THAT(map->find_path(a, b), IsEmpty()) << native;
  }
}

TEST(Map2DDoors, InteractRunsTheMapsOperations) {
  auto map = make_map(false);
  auto door = map->add_door({10, 0, 5}, 1, 2, 0);
  auto player = std::make_shared<Player>("p", Position{10, 0, 4}, std::set<std::string>{"player"});
  EXPECT_TRUE(door->on_interact(*player));
  EXPECT_TRUE(map->walls().empty());
  auto locked = map->add_door({30, 0, 5}, 1, 2, 0);
  locked->locked = true;
  locked->key_name = "red";
  EXPECT_FALSE(locked->on_interact(*player));
  EXPECT_EQ(map->walls().size(), 1u);
}

TEST(Map2DDoors, DoorOutlivingItsMapKeepsWorking) {
  std::shared_ptr<Door2D> door;
  {
    auto map = make_map(true);
    door = map->add_door({10, 0, 5}, 1, 2, 0);
  }
  door->open();
  EXPECT_TRUE(door->is_open);
}

}  // namespace
}  // namespace tessal::maps
