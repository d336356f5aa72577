// The authored Velvet Reel on the real 2D map: areas are closed off from each
// other until their doors open, windows are cells a zombie can stand in, and
// every object of the map (and the weapon a box gives) stands inside an area
// and can be reached.
#include "game_server/maps/vrl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game_server/game_components/map_objects.hpp"
#include "game_server/game_components/weapons.hpp"

namespace game_server::maps {
namespace {

// A point well inside each area.
const Position kFoyer{10.0, 0.0, 20.0};
const Position kScreenOne{40.0, 0.0, 10.0};
const Position kScreenTwo{40.0, 0.0, 30.0};
const Position kStart{1.0, 0.0, 1.0};
// A client lays the weapon the box gives this far north of the box.
constexpr double kBoxWeaponNorth = 10.0;

bool reachable(ConfiguredMap& map, const Position& from, const Position& to) {
  return !map.find_path(from, to).empty();
}

const AreaDefinition* area_of(const ConfiguredMap& map, double x, double z) {
  for (const AreaDefinition& a : map.area_table) {
    if (x >= a.minimum.x && x <= a.maximum.x && z >= a.minimum.z && z <= a.maximum.z) return &a;
  }
  return nullptr;
}

std::shared_ptr<game_components::GameDoor> door(ConfiguredMap& map, std::size_t i) {
  return std::dynamic_pointer_cast<game_components::GameDoor>(map.door_entities.at(i));
}

TEST(VelvetReelLayout, ReadsItsDefinitionFile) {
  VelvetReel map;
  EXPECT_EQ(map.short_name, "vrl");
  EXPECT_EQ(map.public_manifest()["id"], "vrl");
  EXPECT_EQ(map.name, "Velvet Reel Cin\xc3\xa9ma");  // not ASCII
  EXPECT_EQ(map.game_mode, "normal");
  EXPECT_EQ(map.type, "map");
  EXPECT_FALSE(map.running);
  EXPECT_GE(map.area_table.size(), 3u);
  EXPECT_EQ(map.enabled_areas, std::vector<std::string>{"foyer"});
  EXPECT_GE(map.box_locations.size(), 3u);
  EXPECT_EQ(map.box_location, map.box_locations.at(1));
  ASSERT_TRUE(map.power_switch_position.has_value());
  EXPECT_EQ(VelvetReel("hard").game_mode, "hard");

  // The match start point is valid, inside the initial area.
  EXPECT_TRUE(map.is_valid_position(kStart));
  ASSERT_NE(area_of(map, kStart.x, kStart.z), nullptr);
  EXPECT_EQ(area_of(map, kStart.x, kStart.z)->id, map.definition.initial_area);

  // Perks "j" and "q"; wall weapons name priced weapons of the catalogue.
  std::vector<std::string> perks;
  for (const auto& p : map.definition.perks) perks.push_back(p.properties.at("perk").get<std::string>());
  EXPECT_NE(std::find(perks.begin(), perks.end(), "j"), perks.end());
  EXPECT_NE(std::find(perks.begin(), perks.end(), "q"), perks.end());
  ASSERT_FALSE(map.definition.wall_weapons.empty());
  for (const auto& w : map.definition.wall_weapons) {
    EXPECT_TRUE(game_components::weapon_info().contains(w.properties.at("weapon").get<std::string>()));
    EXPECT_GT(w.properties.at("price").get<std::int64_t>(), 0);
  }
}

TEST(VelvetReelLayout, WindowsAreStandableCellsOnTheInitialAreasOuterWalls) {
  VelvetReel map;
  ASSERT_FALSE(map.windows.empty());
  bool initial_area_has_windows = false;
  for (const auto& w : map.windows) {
    SCOPED_TRACE(w->name);
    EXPECT_TRUE(map.is_valid_position(w->position));
    const auto* window = dynamic_cast<const game_components::Window*>(w.get());
    ASSERT_NE(window, nullptr);
    // On an outer wall of the building.
    const bool outer =
        w->position.x == 0.0 || w->position.z == 0.0 || w->position.x == 60.0 || w->position.z == 40.0;
    EXPECT_TRUE(outer);
    if (window->area == map.definition.initial_area) initial_area_has_windows = true;
  }
  EXPECT_TRUE(initial_area_has_windows);
  // Every area that a door unlocks has windows of its own.
  for (const auto& d : map.definition.doors) {
    bool has = false;
    for (const auto& w : map.definition.windows) has = has || w.area == d.unlocks_area;
    EXPECT_TRUE(has) << d.unlocks_area;
  }
}

TEST(VelvetReelLayout, AreasAreClosedUntilTheirDoorOpens) {
  // Doors in file order: foyer/screen one (vertical), screen one/screen two
  // (horizontal), foyer/screen two (vertical).
  {
    VelvetReel map;
    ASSERT_EQ(map.door_entities.size(), 3u);
    EXPECT_EQ(door(map, 0)->rotation, 90.0);
    EXPECT_EQ(door(map, 1)->rotation, 0.0);
    EXPECT_TRUE(reachable(map, kStart, kFoyer));
    EXPECT_FALSE(reachable(map, kFoyer, kScreenOne));
    EXPECT_FALSE(reachable(map, kFoyer, kScreenTwo));
    EXPECT_FALSE(reachable(map, kScreenOne, kScreenTwo));
    EXPECT_FALSE(map.has_direct_path(Position{18, 0, 10}, Position{22, 0, 10}));

    door(map, 0)->open();
    EXPECT_TRUE(reachable(map, kFoyer, kScreenOne));
    EXPECT_TRUE(map.has_direct_path(Position{18, 0, 10}, Position{22, 0, 10}));
    EXPECT_FALSE(reachable(map, kFoyer, kScreenTwo));

    door(map, 1)->open();
    EXPECT_TRUE(reachable(map, kFoyer, kScreenTwo));
  }
  {
    VelvetReel map;
    door(map, 2)->open();
    EXPECT_TRUE(reachable(map, kFoyer, kScreenTwo));
    EXPECT_FALSE(reachable(map, kFoyer, kScreenOne));
    EXPECT_FALSE(reachable(map, kScreenTwo, kScreenOne));
  }
}

TEST(VelvetReelLayout, EveryObjectIsInsideAnAreaAndReachableOnceAllDoorsOpen) {
  VelvetReel map;
  for (const auto& d : map.door_entities) d->open();
  std::vector<std::pair<std::string, Position>> objects;
  for (const auto& [key, p] : map.box_locations) {
    objects.emplace_back("box " + std::to_string(key), p);
    // The weapon the box gives lies in the box's own area: a player who
    // reached the box can walk onto it.
    const Position weapon{p.x, p.y, p.z + kBoxWeaponNorth};
    objects.emplace_back("box weapon " + std::to_string(key), weapon);
    EXPECT_EQ(area_of(map, weapon.x, weapon.z), area_of(map, p.x, p.z)) << "box " << key;
  }
  objects.emplace_back("power switch", *map.power_switch_position);
  for (const auto& p : map.definition.perks) objects.emplace_back(p.id, ConfiguredMap::_world(p.position));
  for (const auto& w : map.definition.wall_weapons)
    objects.emplace_back(w.id, ConfiguredMap::_world(w.position));
  for (const auto& [what, p] : objects) {
    SCOPED_TRACE(what);
    EXPECT_NE(area_of(map, p.x, p.z), nullptr);
    EXPECT_TRUE(map.is_valid_position(p));
    EXPECT_TRUE(reachable(map, kStart, p));
  }
}

}  // namespace
}  // namespace game_server::maps
