// A door the caller built goes into the map like one the map builds, and one
// occupancy cell can be emptied without touching the rest of the geometry.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "tessal/maps/map2d.hpp"
#include "tessal/maps/tests/map2d_test_support.hpp"

namespace tessal::maps {
namespace {

using namespace tessal::maps::testing;

// A door carrying a field of the caller's own, as a game's buyable door does.
class TaggedDoor : public Door2D {
 public:
  explicit TaggedDoor(Position p, double width, double rotation, std::string area)
      : Door2D("Buyable", p, {"game_door"}, true, nullptr, width, 2.0), area(std::move(area)) {
    this->rotation = rotation;
  }
  std::string area;
};

TEST(Map2DCallerDoor, BlocksLikeABuiltDoorAndOpensOutOfEveryStructure) {
  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "no native map");
    auto map = make_map(native, 20.0, 20.0, 1.0, /*use_grid=*/true);
    auto door = std::make_shared<TaggedDoor>(pos(10, 0, 10), 5.0, 90.0, "hall");
    std::shared_ptr<Door2D> added = map->add_door(door);

    // The very object comes back, with its own name, tags and fields.
    ASSERT_EQ(added.get(), door.get());
    EXPECT_EQ(door->name, "Buyable");
    EXPECT_TRUE(door->has_tag("game_door"));
    EXPECT_EQ(door->area, "hall");
    EXPECT_EQ(door->material, "wood");
    EXPECT_EQ(door->map, map.get());

    // Rotated 90 degrees the span runs along z through (10, 7.5)..(10, 12.5).
    EXPECT_FALSE(map->is_valid_position(pos(10, 0, 11)));
    EXPECT_FALSE(map->has_direct_path(pos(8, 0, 10), pos(12, 0, 10)));
    if (native) {
      EXPECT_FALSE(map->native_map()->check_line_of_sight(8, 10, 12, 10));
    }

    door->open();
    EXPECT_TRUE(map->is_valid_position(pos(10, 0, 11)));
    EXPECT_TRUE(map->has_direct_path(pos(8, 0, 10), pos(12, 0, 10)));
    if (native) {
      EXPECT_TRUE(map->native_map()->check_line_of_sight(8, 10, 12, 10));
    }

    door->close();
    EXPECT_FALSE(map->has_direct_path(pos(8, 0, 10), pos(12, 0, 10)));
  }
}

TEST(Map2DCallerDoor, RefusesBadDoorsBeforeAnythingChanges) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  auto map = make_map(false, 20.0, 20.0, 1.0, true);
  EXPECT_THROW(map->add_door(std::shared_ptr<Door2D>{}), std::invalid_argument);
  EXPECT_THROW(map->add_door(std::make_shared<TaggedDoor>(pos(10, 0, 10), kNaN, 0.0, "a")),
               std::invalid_argument);
  EXPECT_THROW(map->add_door(std::make_shared<TaggedDoor>(pos(10, 0, 10), 5.0, kNaN, "a")),
               std::invalid_argument);
  EXPECT_THROW(map->add_door(std::make_shared<TaggedDoor>(pos(kNaN, 0, 10), 5.0, 0.0, "a")),
               std::invalid_argument);
  EXPECT_TRUE(map->walls().empty());
  EXPECT_TRUE(map->entities().empty());
}

TEST(Map2DClearGridCell, EmptiesOneWallCellAndNothingElse) {
  auto map = make_map(false, 20.0, 20.0, 1.0, true);
  auto wall = map->add_wall(pos(0, 0, 5), pos(20, 0, 5));
  ASSERT_FALSE(map->is_valid_position(pos(12.5, 0, 5.2)));

  map->clear_grid_cell(GridCell{12, 5});
  // The cell is free to stand in; its neighbours on the wall line still block.
  EXPECT_TRUE(map->is_valid_position(pos(12.5, 0, 5.2)));
  EXPECT_EQ(map->grid_entity_at(GridCell{12, 5}), nullptr);
  EXPECT_FALSE(map->is_valid_position(pos(11.5, 0, 5.2)));
  EXPECT_FALSE(map->is_valid_position(pos(13.5, 0, 5.2)));
  // The wall itself is still a wall: on the map and in line of sight.
  EXPECT_EQ(wall->map, map.get());
  EXPECT_EQ(map->walls().size(), 1u);
  EXPECT_FALSE(map->has_direct_path(pos(12.5, 0, 2), pos(12.5, 0, 8)));

  // Outside the grid nothing happens, and nothing fails.
  map->clear_grid_cell(GridCell{-1, 5});
  map->clear_grid_cell(GridCell{20, 5});
  auto no_grid = make_map(false, 20.0, 20.0, 1.0, false);
  no_grid->clear_grid_cell(GridCell{1, 1});
}

}  // namespace
}  // namespace tessal::maps
