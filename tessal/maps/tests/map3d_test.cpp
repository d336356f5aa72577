// Map3D structure: construction, entities in the index, wall records and
// their slabs, doors and their records, clear.
#include "tessal/maps/map3d/map3d.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include "tessal/maps/tests/special_values.hpp"

namespace tessal::maps {
namespace {

using namespace tessal::maps::test_values;


// Asks for the entity by key (kind, zero, address), without giving a box, so the helper needs no
// knowledge of where the entity stands.
bool indexed(const Map3D& map, const Entity& e) {
  return map.entity_octree().contains(Map3DIndexItem{Map3DIndexItem::Kind::kEntity, 0, &e});
}

TEST(Map3D, DefaultsAndRefusedExtents) {
  Map3D map;
  EXPECT_EQ(map.name, "3D Map");
  EXPECT_EQ(map.width(), 100.0);
  EXPECT_EQ(map.height(), 10.0);
  EXPECT_EQ(map.depth(), 100.0);
  // The index box is 100 high although the map is 10 high: here the largest extent sets all three
  // edges.
  EXPECT_EQ(map.spatial_octree().bounds(), (Bounds3D{0, 0, 0, 100, 100, 100}));  // cubic cells
  EXPECT_EQ(map.spatial_octree().max_depth(), 5);
  EXPECT_EQ(map.spatial_octree().max_objects(), 10);
  EXPECT_EQ(map.wall_count(), 0u);
  EXPECT_TRUE(map.areas().empty());
  EXPECT_EQ(map.path_cache().size(), 0u);
  // Each bad value is put into width, height and depth in turn, with the other extents valid, so a
  // throw can be pinned on one argument. The last value lies just above one million.
  for (double bad : {0.0, -1.0, kNaN, kInf, 1e6 + 1}) {
    EXPECT_THROW(Map3D("m", bad), std::invalid_argument) << bad;
    EXPECT_THROW(Map3D("m", 10, bad), std::invalid_argument) << bad;
    EXPECT_THROW(Map3D("m", 10, 10, bad), std::invalid_argument) << bad;
  }
  // The limits are tried from outside and inside: -1 and 17 are refused, 16 is accepted.
  EXPECT_THROW(Map3D("m", 10, 10, 10, -1), std::invalid_argument);
  EXPECT_THROW(Map3D("m", 10, 10, 10, 17), std::invalid_argument);
  EXPECT_NO_THROW(Map3D("m", 10, 10, 10, 16));
}

TEST(Map3D, WorldBoxIncludesItsFaces) {
  Map3D map;
  for (const Position& p : {Position{0, 0, 0}, Position{100, 10, 100}}) EXPECT_TRUE(map.is_valid_position(p));
  for (const Position& p : {Position{-0.1, 5, 5}, Position{100.5, 5, 5}, Position{50, 10.1, 50},
                            Position{50, 5, -0.1}, Position{kNaN, 5, 5}, Position{5, kInf, 5}}) {
    // NaN needs its own check in the map: comparisons such as x < 0 and x > width are both false
    // for it, so a plain range test would let it through.
    EXPECT_FALSE(map.is_valid_position(p)) << p.x << " " << p.y << " " << p.z;
  }
}

TEST(Map3D, WallRecordAndItsSlab) {
  Map3D map;
  // Puts a path in the cache first, so that the empty cache found after add_wall shows that adding
  // a wall drops cached paths.
  map.find_path({1, 1, 1}, {2, 1, 1});
  auto wall = map.add_wall({0, 0, 5}, {10, 0, 5});
  EXPECT_EQ(wall->name, "Wall");
  EXPECT_EQ(map.entities().back(), wall);
  EXPECT_EQ(map.path_cache().size(), 0u);
  ASSERT_EQ(map.wall_count(), 1u);
  const WallDef def = map.walls()[static_cast<std::size_t>(wall->wall_index)];
  EXPECT_EQ(def.entity.lock(), wall);
  // The direction is (10, 0, 0), and the normal is (-dz, 0, dx) divided by the length, which gives
  // (-0, 0, 1). Minus zero compares equal to zero.
  EXPECT_EQ(def.normal, (Normal{-0.0, 0, 1}));
  EXPECT_EQ(def.point, (Position{0, 0, 5}));
  EXPECT_EQ(def.min_bounds, (Bounds{0, 0, 5}));
  // No height was passed, so the top at 2 is the default wall height.
  EXPECT_EQ(def.max_bounds, (Bounds{10, 2, 5}));
  struct Case {
    Position p;
    bool valid;
  };
  // A point is blocked when it is less than 0.5 from the plane and inside the box: 0.4 away is
  // blocked, exactly 0.5 is free. The box's own limits count as wall (y = 2, x = 10), and the ends
  // get no extra margin, so x = 10.2 is free.
  for (const Case& c : {Case{{5, 1, 5.3}, false}, Case{{5, 1, 4.6}, false}, Case{{5, 1, 5.5}, true},
                        Case{{5, 1, 4.5}, true}, Case{{5, 2.0, 5.2}, false}, Case{{5, 2.5, 5.2}, true},
                        Case{{10, 1, 5.2}, false}, Case{{10.2, 1, 5.2}, true}}) {
    EXPECT_EQ(map.is_valid_position(c.p), c.valid) << c.p.x << " " << c.p.y << " " << c.p.z;
  }
}

TEST(Map3D, WallNormalsAndHeights) {
  Map3D map;
  // Here dx is 0 and dz is 5, so the normal is (-5/5, 0, 0).
  map.add_wall({2, 0, 3}, {2, 0, 8});
  // With a length of 0.00005, below the 0.0001 threshold, the direction is not used and the normal
  // falls back to (1, 0, 0).
  map.add_wall({1, 0, 1}, {1, 0, 1.00005});
  map.add_wall({20, 5, 5}, {30, 5, 5});
  const auto walls = map.walls();
  EXPECT_EQ(walls[0].normal, (Normal{-1, 0, 0}));
  EXPECT_EQ(walls[1].normal, (Normal{1, 0, 0}));
  EXPECT_FALSE(map.is_valid_position({25, 1, 5.2}));  // the wall stands on the ground whatever its y
  EXPECT_TRUE(map.is_valid_position({25, 6, 5.2}));
}

TEST(Map3D, RefusesCorruptInput) {
  Map3D map;
  EXPECT_THROW(map.add_wall({kNaN, 0, 0}, {1, 0, 0}), std::invalid_argument);
  // The y value is finite but too large, and it is refused even though a wall's slab does not
  // depend on the y of its ends.
  EXPECT_THROW(map.add_wall({0, 0, 0}, {1, 2e9, 0}), std::invalid_argument);
  EXPECT_THROW(map.add_door({5, 0, 5}, -1.0, 2.0, 0.0), std::invalid_argument);
  EXPECT_THROW(map.add_door({5, 0, 5}, 1.0, 2.0, kNaN), std::invalid_argument);
  EXPECT_THROW(map.define_area("a", 0, 0, 0, kInf, 1, 1), std::invalid_argument);
  auto e = std::make_shared<Entity>("e", Position{kNaN, 0, 0});
  EXPECT_THROW(map.add_entity(e), std::invalid_argument);
  e->position = {1, 1, 1};
  e->size = -2.0;
  EXPECT_THROW(map.add_entity(e), std::invalid_argument);
  e->size.reset();
  map.add_entity(e);
  EXPECT_THROW(map.update_entity_position(e, {1, kInf, 1}), std::invalid_argument);
  // The refused move has left the old position, so the check must come before the assignment.
  EXPECT_EQ(e->position, (Position{1, 1, 1}));
  // The refused walls and doors above must also leave no record behind; a partly added wall would
  // show up here.
  EXPECT_EQ(map.wall_count(), 0u);
  EXPECT_EQ(map.entities().size(), 1u);
}

TEST(Map3D, EntitiesInTheIndex) {
  Map3D map;
  auto inside = std::make_shared<Entity>("in", Position{5, 5, 5});
  inside->size = 2.0;
  auto outside = std::make_shared<Entity>("out", Position{500, 5, 5});
  map.add_entity(inside);
  map.add_entity(outside);
  // Size 2 means half of it on each side of the position: 5 - 1 = 4 to 5 + 1 = 6.
  EXPECT_EQ(map.get_entity_bounds(*inside), (Bounds3D{4, 4, 4, 6, 6, 6}));
  // Outside the world box it is still indexed (and found where its box is).
  EXPECT_EQ(map.entity_octree().query({499, 4, 4, 501, 6, 6}).size(), 1u);
  map.update_entity_position(inside, {50, 5, 50});
  // The box must follow the move. The key has not changed, so only the stored box can tell whether
  // the index was updated.
  EXPECT_EQ(*map.entity_octree().box_of(Map3DIndexItem{Map3DIndexItem::Kind::kEntity, 0, inside.get()}),
            (Bounds3D{49, 4, 49, 51, 6, 51}));
  map.remove_entity(*inside);
  EXPECT_FALSE(indexed(map, *inside));
  EXPECT_TRUE(indexed(map, *outside));
  // Moving an entity that is not on the map only sets its position.
  map.update_entity_position(inside, {1, 1, 1});
  EXPECT_FALSE(indexed(map, *inside));
  EXPECT_EQ(inside->position, (Position{1, 1, 1}));
  // Entities never block.
  EXPECT_TRUE(map.is_valid_position({500, 5, 5}) == false);
  EXPECT_TRUE(map.is_valid_position({1, 1, 1}));
}

TEST(Map3D, DoorRecordsFollowOpenAndClose) {
  Map3D map;
  auto door = map.add_door({5, 0, 5}, 1.0, 2.0, 0.0);
  EXPECT_EQ(door->name, "Door");
  const WallDef def = map.walls()[static_cast<std::size_t>(door->wall_index)];
  EXPECT_EQ(def.entity.lock(), door);
  EXPECT_EQ(def.normal, (Normal{-0.0, 0, 1}));
  EXPECT_EQ(def.point, (Position{5, 0, 5}));
  // The door is centred on its position: width 1 at x = 5 spans 4.5 to 5.5.
  EXPECT_EQ(def.min_bounds, (Bounds{4.5, 0, 5}));
  EXPECT_EQ(def.max_bounds, (Bounds{5.5, 2, 5}));
  EXPECT_FALSE(map.is_valid_position({5, 1, 5.2}));
  door->open();
  EXPECT_TRUE(map.is_valid_position({5, 1, 5.2}));
  door->close();
  EXPECT_FALSE(map.is_valid_position({5, 1, 5.2}));
  // The door's own interaction reaches the hooks.
  Entity player("p", {}, {"player"});
  door->on_interact(player);
  EXPECT_TRUE(map.is_valid_position({5, 1, 5.2}));
}

// A path cached before add_door put a door on its way came back through it.
TEST(Map3D, AddingADoorEmptiesThePathCache) {
  Map3D map;
  // Two points mean the direct line from start to end, which is now in the cache.
  ASSERT_EQ(map.find_path({5, 1, 2}, {5, 1, 8}).size(), 2u);
  map.add_door({5, 0, 5}, 4.0, 4.0, 0.0);
  // The door spans x 3 to 7 and y 0 to 4, across the line. With no areas defined, the detour
  // candidates all fall on the midpoint (5, 1, 5), inside the door, so no path is left.
  EXPECT_TRUE(map.find_path({5, 1, 2}, {5, 1, 8}).empty());
}

TEST(Map3D, WallIndexesAreRenumberedWhenADoorOpens) {
  Map3D map;
  auto a = map.add_wall({0, 0, 1}, {10, 0, 1});
  auto d = map.add_door({5, 0, 5}, 1.0, 2.0, 0.0);
  auto b = map.add_wall({0, 0, 9}, {10, 0, 9});
  EXPECT_EQ(a->wall_index, 0);
  EXPECT_EQ(d->wall_index, 1);
  EXPECT_EQ(b->wall_index, 2);
  d->open();
  ASSERT_EQ(map.wall_count(), 2u);
  EXPECT_EQ(map.walls()[0].entity.lock(), a);
  EXPECT_EQ(map.walls()[1].entity.lock(), b);
  EXPECT_EQ(b->wall_index, 1);
  // An open door keeps its old number, which now belongs to b. The number may be used to find a
  // record only while the door has one.
  EXPECT_EQ(d->wall_index, 1);
  d->close();
  // Closing appends a new record at the end instead of returning to the old place.
  EXPECT_EQ(d->wall_index, 2);
  EXPECT_EQ(map.walls()[2].entity.lock(), d);

  // Opening an open door or closing a closed one changes nothing, the cache included.
  map.find_path({1, 1, 2}, {2, 1, 2});
  d->close();
  EXPECT_EQ(map.wall_count(), 3u);
  EXPECT_EQ(map.path_cache().size(), 1u);
  d->open();
  d->open();
  EXPECT_EQ(map.wall_count(), 2u);
}

// After clear, a door that was closed before it has no record. A door that
// found its record by position would, on opening, take whatever record now
// stood at its old wall_index: here the second wall added after the clear.
TEST(Map3D, ClearThenOpenNeverTakesAnotherRecord) {
  Map3D map;
  auto e = std::make_shared<Entity>("e", Position{3, 3, 3});
  map.add_entity(e);
  map.define_area("room", 0, 0, 0, 10, 3, 10);
  map.add_wall({0, 0, 1}, {10, 0, 1});
  auto d = map.add_door({5, 0, 5}, 1.0, 2.0, 0.0);
  // Drops the wall records only: entities, their index entries and the areas stay, as the checks
  // below show.
  map.clear();
  EXPECT_EQ(map.wall_count(), 0u);
  EXPECT_TRUE(map.is_valid_position({5, 1, 1.2}));
  EXPECT_TRUE(map.is_valid_position({5, 1, 5.2}));
  EXPECT_EQ(map.entities().size(), 3u);
  EXPECT_EQ(map.areas().size(), 1u);
  EXPECT_TRUE(indexed(map, *e));

  auto w0 = map.add_wall({0, 0, 20}, {10, 0, 20});
  auto w1 = map.add_wall({0, 0, 30}, {10, 0, 30});
  map.find_path({1, 1, 2}, {2, 1, 2});
  d->open();
  EXPECT_EQ(map.wall_count(), 2u);
  EXPECT_FALSE(map.is_valid_position({5, 1, 30.2}));
  // Opening empties the cache even though this door had no record to take out.
  EXPECT_EQ(map.path_cache().size(), 0u);
  d->close();
  // Closing gives the door a fresh record after the two new walls, so it blocks again.
  EXPECT_EQ(d->wall_index, 2);
  EXPECT_FALSE(map.is_valid_position({5, 1, 5.2}));
}

// A door that left the map keeps its record blocking, loses the map's hooks,
// and never removes another wall's record.
TEST(Map3D, ADoorThatLeftTheMapKeepsItsRecordAndTouchesNoOther) {
  Map3D map;
  auto a = map.add_wall({0, 0, 1}, {10, 0, 1});
  auto d = map.add_door({5, 0, 5}, 1.0, 2.0, 0.0);
  auto b = map.add_wall({0, 0, 9}, {10, 0, 9});
  map.remove_entity(*d);
  d->open();
  EXPECT_TRUE(d->is_open);
  // The door's own state changed, but its record is still there, because opening no longer reaches
  // the map.
  EXPECT_EQ(map.wall_count(), 3u);
  EXPECT_FALSE(map.is_valid_position({5, 1, 5.2}));
  EXPECT_FALSE(indexed(map, *d));
  map.remove_entity(*a);
  EXPECT_FALSE(map.is_valid_position({5, 1, 1.2}));  // a removed wall keeps blocking
  // No record was taken out, so the later wall keeps its number.
  EXPECT_EQ(b->wall_index, 2);
}

TEST(Map3D, DoorsOutliveTheMapUnhooked) {
  std::shared_ptr<Door3D> door;
  {
    Map3D map;
    door = map.add_door({5, 0, 5}, 1.0, 2.0, 0.0);
  }
  // The map is already destroyed here. If the door still held its hooks, opening or closing would
  // call into a dead object.
  door->open();
  door->close();
  EXPECT_FALSE(door->is_open);
}

}  // namespace
}  // namespace tessal::maps
