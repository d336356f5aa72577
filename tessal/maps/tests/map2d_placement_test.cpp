#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "tessal/maps/map2d.hpp"
#include "tessal/maps/tests/map2d_test_support.hpp"
#include "tessal/maps/tests/special_values.hpp"

namespace tessal::maps {
namespace {

using namespace tessal::maps::test_values;

using namespace tessal::maps::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;


TEST(Map2DConstruction, Defaults) {
  Map2D map;
  EXPECT_EQ(map.name, "2D Map");
  EXPECT_EQ(map.width(), 100.0);
  EXPECT_EQ(map.height(), 100.0);
  EXPECT_FALSE(map.use_grid());
  EXPECT_EQ(map.grid_width(), 0);
  EXPECT_EQ(map.spatial_grid().grid_width(), 10);
  EXPECT_EQ(map.walls_grid().grid_height(), 10);
  ASSERT_NE(map.native_map(), nullptr);
  EXPECT_EQ(map.native_map()->width(), 100.0);
  EXPECT_EQ(map.native_map()->cell_size(), 1.0);
  EXPECT_EQ(make_map(false)->native_map(), nullptr);
}

TEST(Map2DConstruction, OccupancyGridDimensions) {
  auto map = make_map(false, 100, 100, 3.0, true);
  EXPECT_EQ(map->grid_width(), 33);
  // x from 99 up to 100 falls in column 33, outside the grid.
  EXPECT_FALSE(map->grid_cell_of(99.5, 5).has_value());
  EXPECT_FALSE(map->is_valid_position({99.5, 0, 5}));
  EXPECT_TRUE(map->is_valid_position({98.5, 0, 5}));
  EXPECT_EQ(make_map(false, 0.5, 0.5, 1.0, true)->grid_width(), 1);
}

// Extents and cell sizes come from map files: anything that is not a
// positive finite number within bounds is refused with a clear error.
TEST(Map2DConstruction, RejectsBadDimensions) {
  struct Case {
    double width, height, cell, spatial;
    bool grid;
  };
  for (const Case& c :
       {Case{kNaN, 100, 1, 10, false}, Case{100, kInf, 1, 10, false}, Case{0, 100, 1, 10, false},
        Case{-5, 100, 1, 10, false}, Case{2e6, 100, 1, 10, false}, Case{100, 100, 0, 10, false},
        Case{100, 100, kNaN, 10, true}, Case{100, 100, 1, 0, false}, Case{100, 100, 1, -1, false},
        Case{100000, 100000, 1, 1000, true}}) {
    EXPECT_THROW(Map2D("m", c.width, c.height, c.cell, c.grid, c.spatial, false), std::invalid_argument)
        << c.width << " " << c.height << " " << c.cell << " " << c.spatial;
  }
  // A native map is bounded in cells whether or not the occupancy grid exists.
  EXPECT_THROW(Map2D("m", 100000, 100000, 1, false, 1000, true), std::invalid_argument);
  EXPECT_NO_THROW(Map2D("m", 100000, 100000, 1, false, 1000, false));
}

TEST(Map2DConstruction, Bounds) {
  Map2D map;
  EXPECT_EQ(map.get_entity_bounds(*entity_at({4, 9, 6})), (AABB{3.5, 5.5, 4.5, 6.5}));
  EXPECT_EQ(map.get_entity_bounds(SizedEntity({4, 0, 6}, 3)), (AABB{2.5, 4.5, 5.5, 7.5}));
  EXPECT_EQ(Map2D::get_wall_bounds({5, 1}, {2, 4}), (AABB{2, 1, 5, 4}));
}

TEST(Map2DConstruction, ClearEmptiesGeometryButKeepsEntitiesAndAreas) {
  for (bool native : {true, false}) {
    auto map = make_map(native, 100, 100, 1.0, true);
    auto e = entity_at({5, 0, 5}, {"obstacle"});
    map->add_entity(e);
    map->add_wall({0, 0, 10}, {20, 0, 10});
    map->add_audio_zone("z", 0, 0, 10, 10);
    map->define_area("room", 0, 0, 10, 10);
    map->find_path({1, 0, 1}, {2, 0, 2});
    map->clear();
    EXPECT_THAT(map->walls(), IsEmpty());
    EXPECT_THAT(map->acoustic_wall_segments(), IsEmpty());
    EXPECT_THAT(map->audio_zones(), IsEmpty());
    EXPECT_EQ(map->path_cache().size(), 0u);
    EXPECT_EQ(map->grid_width(), 100);
    EXPECT_EQ(map->grid_entity_at({5, 5}), nullptr);
    EXPECT_EQ(map->entities().size(), 2u);
    EXPECT_EQ(map->areas().size(), 1u);
    EXPECT_THAT(map->get_entities_in_radius({5, 0, 6}, 3), IsEmpty());
    EXPECT_TRUE(map->is_valid_position({5, 0, 10}));
  }
}

// Wall clearance at the boundary: without occupancy grid the wall grid
// decides, with or without the native map.
TEST(Map2DValidity, WallClearanceWithoutGrid) {
  struct Case {
    Position p;
    bool valid;
  };
  for (bool native : {true, false}) {
    auto map = make_map(native);
    map->add_wall({0, 0, 10}, {20, 0, 10});
    for (const Case& c : {Case{{5, 0, 10.49}, false}, Case{{5, 0, 10.5}, true}, Case{{5, 0, 9.51}, false},
                          Case{{20.4, 0, 10}, false}, Case{{20.6, 0, 10}, true}, Case{{100, 0, 100}, true},
                          Case{{-0.001, 0, 5}, false}, Case{{5, 0, 100.001}, false}, Case{{0, 0, 0}, true},
                          Case{{kNaN, 0, 5}, false}, Case{{5, 0, kInf}, false}}) {
      EXPECT_EQ(map->is_valid_position(c.p), c.valid) << native << " " << c.p.x << "," << c.p.z;
    }
    // An obstacle entity does not count in this mode.
    map->add_entity(entity_at({50, 0, 50}, {"obstacle"}));
    EXPECT_TRUE(map->is_valid_position({50, 0, 50}));
  }
}

TEST(Map2DValidity, ShortWallCountsAsItsStartPoint) {
  auto map = make_map(false);
  map->add_wall({10, 0, 10}, {10.005, 0, 10});
  EXPECT_FALSE(map->is_valid_position({10.45, 0, 10}));
  EXPECT_EQ(Map2D::closest_point_on_line({5, 5}, {0, 0}, {10, 0}), (Point2D{5, 0}));
  EXPECT_EQ(Map2D::closest_point_on_line({-3, 4}, {0, 0}, {10, 0}), (Point2D{0, 0}));
  EXPECT_EQ(Map2D::closest_point_on_line({14, -2}, {0, 0}, {10, 0}), (Point2D{10, 0}));
}

TEST(Map2DValidity, WithOccupancyGrid) {
  for (bool native : {true, false}) {
    auto map = make_map(native, 100, 100, 1.0, true);
    EXPECT_FALSE(map->is_valid_position({100, 0, 100}));  // column 100 is outside the grid
    map->add_wall({0.5, 0, 10.5}, {20.5, 0, 10.5});
    EXPECT_FALSE(map->is_valid_position({5.2, 0, 10.9}));  // marked cell
    EXPECT_TRUE(map->is_valid_position({5.2, 0, 11.0}));   // near the wall, cell not marked
    map->add_entity(entity_at({40, 0, 40}, {"pickable"}));
    EXPECT_TRUE(map->is_valid_position({40.5, 0, 40.5}));
    map->add_entity(entity_at({41, 0, 41}, {"obstacle"}));
    EXPECT_FALSE(map->is_valid_position({41.5, 0, 41.5}));
  }
}

// An item dropped on a wall cell must not open a hole in the wall, neither
// while it lies there nor once it is taken away.
TEST(Map2DValidity, ItemOnWallCellLeavesNoHole) {
  auto map = make_map(false, 100, 100, 1.0, true);
  auto wall = map->add_wall({0.5, 0, 10.5}, {20.5, 0, 10.5});
  auto item = std::make_shared<Item>("ammo", Position{5.5, 0, 10.5});
  map->add_entity(item);
  EXPECT_EQ(map->grid_entity_at({5, 10}), item);
  EXPECT_FALSE(map->is_valid_position({5.5, 0, 10.5}));
  map->remove_entity(*item);
  EXPECT_EQ(map->grid_entity_at({5, 10}), wall);
  EXPECT_FALSE(map->is_valid_position({5.5, 0, 10.5}));
  // Walking an item across the wall line and off again does the same.
  auto crate = std::make_shared<Item>("crate", Position{7.5, 0, 12.5});
  map->add_entity(crate);
  map->update_entity_position(crate, {7.5, 0, 10.5});
  map->update_entity_position(crate, {7.5, 0, 8.5});
  EXPECT_FALSE(map->is_valid_position({7.5, 0, 10.5}));
}

TEST(Map2DPlacement, MovesAndRemovalsKeepTheGridsInStep) {
  auto map = make_map(false, 100, 100, 1.0, true);
  auto e = entity_at({5.2, 0, 5.2}, {"obstacle"});
  map->add_entity(e);
  map->update_entity_position(e, {5.8, 0, 5.8});  // same cell
  EXPECT_EQ(map->grid_entity_at({5, 5}), e);
  map->update_entity_position(e, {30, 0, 30});
  EXPECT_EQ(map->grid_entity_at({5, 5}), nullptr);
  EXPECT_EQ(map->grid_entity_at({30, 30}), e);
  EXPECT_THAT(map->get_entities_in_radius({30, 0, 31}, 2), ElementsAre(e));
  EXPECT_THAT(map->get_entities_in_radius({5, 0, 6}, 2), IsEmpty());

  // Moved behind the map's back, then removed: the cell it was written into
  // holds a reference to an entity no longer on the map, which blocks nothing.
  e->position = {60, 0, 60};
  map->remove_entity(*e);
  EXPECT_EQ(e->map, nullptr);
  EXPECT_TRUE(map->is_valid_position({30.5, 0, 30.5}));
  EXPECT_EQ(map->grid_entity_at({30, 30}), nullptr);
  EXPECT_THAT(map->get_entities_in_radius({30, 0, 30}, 5), IsEmpty());
}

TEST(Map2DPlacement, RejectsNonFinitePositions) {
  auto map = make_map(false, 100, 100, 1.0, true);
  EXPECT_THROW(map->add_entity(entity_at({kNaN, 0, 1})), std::invalid_argument);
  EXPECT_THAT(map->entities(), IsEmpty());
  auto e = entity_at({1, 0, 1});
  map->add_entity(e);
  EXPECT_THROW(map->update_entity_position(e, {1, 0, kInf}), std::invalid_argument);
  EXPECT_EQ(e->position, (Position{1, 0, 1}));
  // Entities may stand outside the map: no validity test on placement.
  EXPECT_NO_THROW(map->add_entity(entity_at({-20, 0, 500})));
}

TEST(Map2DQueries, Areas) {
  Map2D map;
  map.define_area("A", 0, 0, 10, 10);
  map.define_area("B", 10, 0, 20, 10);
  struct Case {
    Position p;
    const char* area;
  };
  for (const Case& c : {Case{{10, 5, 3}, "A"}, Case{{10, 0, 5}, "A"}, Case{{15, 0, 5}, "B"},
                        Case{{25, 0, 5}, nullptr}, Case{{5, 99, 5}, "A"}}) {
    const std::optional<Area> a = map.get_area_at_position(c.p);
    if (c.area == nullptr) {
      EXPECT_FALSE(a.has_value());
    } else {
      ASSERT_TRUE(a.has_value());
      EXPECT_EQ(a->name, c.area);
    }
  }
  // What the look-up gave stays good however many areas are defined later,
  // and shares the area's properties.
  const std::optional<Area> held = map.get_area_at_position({5, 0, 5});
  for (int i = 0; i < 100; ++i) map.define_area("more" + std::to_string(i), 50, 50, 60, 60);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->name, "A");
  (*held->properties)["lit"] = true;
  EXPECT_EQ((*map.get_area_at_position({5, 0, 5})->properties)["lit"], true);
  const Area bounds_case = map.define_area("C", 0, 0, 10, 5);
  EXPECT_TRUE(bounds_case.contains_point(10, 5));
  EXPECT_FALSE(bounds_case.contains_point(10.001, 2));
  EXPECT_FALSE(bounds_case.contains_point(5, -0.001));
  // Empty or absent properties: each area gets a map of its own.
  auto empty = std::make_shared<AreaProperties>(AreaProperties::object());
  const Area d = map.define_area("D", 0, 0, 1, 1, empty);
  const Area e = map.define_area("E", 0, 0, 1, 1);
  EXPECT_NE(d.properties, empty);
  EXPECT_NE(d.properties, e.properties);
  auto props = std::make_shared<AreaProperties>(AreaProperties{{"reverb", "hall"}});
  EXPECT_EQ(map.define_area("F", 0, 0, 1, 1, props).properties, props);
  EXPECT_THROW(map.define_area("G", kNaN, 0, 1, 1), std::invalid_argument);
}

TEST(Map2DQueries, CircleCollisions) {
  Map2D map;
  struct Case {
    Position a, b;
    double size_a;
    bool collide;
  };
  for (const Case& c : {Case{{0, 0, 0}, {0.99, 0, 0}, 1, true}, Case{{0, 0, 0}, {1.0, 0, 0}, 1, false},
                        Case{{0, 0, 0}, {0, 5, 0.5}, 1, true}, Case{{0, 0, 0}, {1.9, 0, 0}, 3, true}}) {
    SizedEntity a(c.a, c.size_a);
    Entity b("b", c.b);
    EXPECT_EQ(map.check_collision(a, b), c.collide) << c.b.x << " " << c.size_a;
  }
}

TEST(Map2DQueries, EntitiesInRadius) {
  Map2D map;
  auto on_edge = entity_at({7, 0, 5});
  auto beyond = entity_at({7.01, 0, 5});
  auto same = entity_at({5, 0, 5});
  auto higher = entity_at({5, 3, 5});
  for (const auto& e : {on_edge, beyond, same, higher}) map.add_entity(e);
  EXPECT_THAT(map.get_entities_in_radius({5, 0, 5}, 2), ElementsAre(on_edge, higher));
  // Moved behind the map's back: still sought in its old cells.
  auto mover = entity_at({80, 0, 80});
  map.add_entity(mover);
  mover->position = {5, 0, 6};
  EXPECT_THAT(map.get_entities_in_radius({5, 0, 5}, 2), ElementsAre(on_edge, higher));
  EXPECT_THAT(map.get_entities_in_radius({kNaN, 0, 5}, 2), IsEmpty());
}

}  // namespace
}  // namespace tessal::maps
