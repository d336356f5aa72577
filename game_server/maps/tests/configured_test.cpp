// The configured battle map: what construction builds from a definition
// file, where the file is looked for, and what happens when it cannot be
// loaded.
#include "game_server/maps/configured.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "game_server/game_components/map_objects.hpp"
#include "game_server/game_components/weapons.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server::maps {
namespace {

namespace fs = std::filesystem;

// Points the map at the test's own directory. The id chooses the file there: the default "t" reads
// t.yaml, which is also the name `write` uses by default.
class TestMap : public ConfiguredMap {
 public:
  explicit TestMap(const fs::path& dir, const std::string& id = "t") : ConfiguredMap(id, {}, dir) {}
};

// Each body is appended to these lines, so it must not repeat one of their keys: the reader
// refuses a repeated key. The two areas meet at x = 30 and together cover the 60 by 20 floor.
const char* kHeader =
    "schema_version: 1\n"
    "metadata: {id: other, display_name: \"Test Map\"}\n"
    "dimensions: {width: 60, height: 20}\n"
    "areas: [{id: a, min: [0, 0], max: [30, 20]}, {id: b, min: [30, 0], max: [60, 20]}]\n"
    "initial_area: a\n";

class ConfiguredMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs that overlap in time out of each other's
    // directory. Clearing it first removes what an interrupted run with the same name may have
    // left.
    dir_ = fs::temp_directory_path() / ("i19_configured_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& body, const std::string& name = "t.yaml") {
    // Opening truncates, so a second write replaces the file. The temporary stream closes at the
    // end of the statement, so the text is complete before a map reads it.
    std::ofstream(dir_ / name) << kHeader << body;
  }
  fs::path dir_;
};

TEST_F(ConfiguredMapTest, BuildsTheDefinitionIntoTheMatchMap) {
  write(
      "walls: [{from: [2, 3], to: [2, 9]}]\n"
      "doors: [{id: d, position: [12.7, 3.2], unlocks_area: b}, {id: e, position: [40, 10], unlocks_area: b, "
      "vertical: false}]\n"
      "windows: [{id: w, position: [40.9, 0], area: b, health: 70}]\n"
      "mystery_box: {locations: [[1, 2], [3, 4], [5, 6]]}\n"
      "power_switch: {position: [7, 8]}\n");
  TestMap map(dir_);
  EXPECT_EQ(map.name, "Test Map");
  EXPECT_EQ(map.short_name, "other");  // the metadata's id, not the file name
  EXPECT_EQ(map.width(), 60.0);
  EXPECT_EQ(map.height(), 20.0);
  ASSERT_EQ(map.area_table.size(), 2u);
  EXPECT_EQ(map.area_table.begin()->id, "a");
  EXPECT_TRUE(map.area_table.contains("b"));
  EXPECT_TRUE(map.areas().empty());  // the engine's own area list stays unused
  EXPECT_EQ(map.enabled_areas, std::vector<std::string>{"a"});

  ASSERT_EQ(map.walls().size(), 3u);  // the wall and the two closed doors' spans
  // The door spans counted above are not Wall entities of their own, so the wall from the file is
  // picked out of the entity list by type.
  std::shared_ptr<tessal::maps::Wall> wall;
  for (const auto& e : map.entities()) {
    if (auto w = std::dynamic_pointer_cast<tessal::maps::Wall>(e)) wall = w;
  }
  ASSERT_NE(wall, nullptr);
  // A pair in the file is [x, z]: [2, 3] becomes x = 2, z = 3, with the height y set to 0.
  EXPECT_EQ(wall->start, (Position{2.0, 0.0, 3.0}));
  EXPECT_EQ(wall->end, (Position{2.0, 0.0, 9.0}));
  EXPECT_EQ(wall->height, 2.0);
  EXPECT_EQ(wall->material, "brick");

  ASSERT_EQ(map.door_entities.size(), 2u);
  auto d = std::dynamic_pointer_cast<game_components::GameDoor>(map.door_entities[0]);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->position, (Position{12.0, 0.0, 3.0}));  // cut toward zero
  EXPECT_EQ(d->width, 5.0);
  // The first door leaves out "vertical", which defaults to true and gives 90 degrees; the second
  // sets it to false and gives 0.
  EXPECT_EQ(d->rotation, 90.0);
  EXPECT_EQ(d->area, "b");
  EXPECT_TRUE(d->has_tag("game_door"));
  EXPECT_EQ(std::dynamic_pointer_cast<game_components::GameDoor>(map.door_entities[1])->rotation, 0.0);

  ASSERT_EQ(map.windows.size(), 1u);
  // The x of 40.9 was cut to 40, and both the look-up and the window's name use the cut value.
  auto w = map.get_window(40, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->name, "window_40_0");
  EXPECT_EQ(w->position, (Position{40.0, 0.0, 0.0}));
  EXPECT_TRUE(w->has_tag("window"));
  EXPECT_EQ(dynamic_cast<game_components::Window&>(*w).health, 70);
  EXPECT_EQ(dynamic_cast<game_components::Window&>(*w).area, "b");
  EXPECT_EQ(map.get_window(40, 1), nullptr);

  EXPECT_EQ(map.box_locations.size(), 3u);
  // The match table numbers the places from 1, so key 3 is the third pair of the file. The box
  // starts at place 1.
  EXPECT_EQ(map.box_locations.at(1), (Position{1.0, 0.0, 2.0}));
  EXPECT_EQ(map.box_locations.at(3), (Position{5.0, 0.0, 6.0}));
  EXPECT_EQ(map.box_location, (Position{1.0, 0.0, 2.0}));
  EXPECT_EQ(map.power_switch_position, (Position{7.0, 0.0, 8.0}));
}

TEST_F(ConfiguredMapTest, WithoutBoxPlacesOrSwitch) {
  write("");
  TestMap map(dir_);
  EXPECT_TRUE(map.box_locations.empty());
  // Without places the box position stays at the origin, which is also a valid floor position;
  // only the empty table tells the two apart.
  EXPECT_EQ(map.box_location, (Position{0.0, 0.0, 0.0}));
  EXPECT_FALSE(map.power_switch_position.has_value());
  EXPECT_TRUE(map.door_entities.empty());
  EXPECT_TRUE(map.windows.empty());
}

TEST_F(ConfiguredMapTest, EachMatchReadsTheFileAndOwnsItsTables) {
  write("mystery_box: {locations: [[1, 2]]}\n");
  TestMap first(dir_);
  first.enabled_areas.push_back("b");
  first.box_locations[1].x = 99.0;
  // The file changes between two matches: the next match reads it anew.
  write("mystery_box: {locations: [[3, 4]]}\n");
  TestMap second(dir_);
  EXPECT_EQ(second.enabled_areas, std::vector<std::string>{"a"});
  EXPECT_EQ(second.box_locations.at(1), (Position{3.0, 0.0, 4.0}));
  // The definition's list counts from 0 while the match table counts from 1. Moving place 1 to x =
  // 99 above left the definition's own entry at 1.0, so the table is a copy.
  EXPECT_EQ(first.definition.box_locations.at(0), (Position2D{1.0, 2.0}));
}

TEST_F(ConfiguredMapTest, ManifestEndsWithTheWeaponCatalog) {
  write(
      "perks: [{id: p, position: [10, 5], perk: j}]\ndoors: [{id: d, position: [10, 5], unlocks_area: b}]\n");
  TestMap map(dir_);
  const Json m = map.public_manifest();
  // Twelve keys come from the definition and the thirteenth is the weapon catalog. Checking the
  // last key works because this JSON type keeps insertion order.
  ASSERT_EQ(m.size(), 13u);
  EXPECT_EQ((--m.end()).key(), "weapon_catalog");
  EXPECT_EQ(m["weapon_catalog"], game_components::public_weapon_catalog());
  const std::string text = tessal::utils::wire::dump_compact(m);
  // The door's numbers went through the parsed record and come out as 10.0, while the perk's entry
  // is passed on as written and keeps 10. The door's "unlocks_area" is not sent.
  EXPECT_NE(text.find(R"("doors":[{"id":"d","position":[10.0,5.0],"vertical":true}])"), std::string::npos);
  EXPECT_NE(text.find(R"("perks":[{"id":"p","position":[10,5],"perk":"j"}])"), std::string::npos);
}

TEST_F(ConfiguredMapTest, AFileThatCannotBeLoadedBuildsNoMap) {
  try {
    TestMap map(dir_, "missing");
    FAIL() << "built";
  } catch (const MapDefinitionError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot read " + (dir_ / "missing.yaml").string() + ": No such file or directory");
  }
  write("walls: [{from: [1, 1]}]\n");
  // The braces matter: with parentheses the statement would declare a variable named `dir_`
  // instead of building a map from it.
  EXPECT_THROW(TestMap{dir_}, MapDefinitionError);
  // A manifest the clients could not take is refused while loading.
  write("perks: [{id: p, position: [1, 1], note: \"" + std::string(4'300'000, 'x') + "\"}]\n");
  try {
    TestMap map(dir_);
    FAIL() << "built";
  } catch (const MapDefinitionError& e) {
    EXPECT_NE(std::string(e.what()).find("clients accept at most 4194304 bytes"), std::string::npos)
        << e.what();
  }
}

TEST_F(ConfiguredMapTest, DevelopmentDirectoryWinsThenTheInstalledOne) {
  const fs::path dev = dir_ / "dev";
  const fs::path installed = dir_ / "installed";
  // The three checks build on each other: no directory exists, then only the installed one, then
  // both. Creating them in another order would skip the middle case.
  EXPECT_EQ(definitions_directory(dev, installed), dev);  // neither: the development one
  fs::create_directories(installed);
  EXPECT_EQ(definitions_directory(dev, installed), installed);
  fs::create_directories(dev);
  EXPECT_EQ(definitions_directory(dev, installed), dev);
  // The built server's development location is the tree's own.
  EXPECT_EQ(definitions_directory(), fs::weakly_canonical(DUSKWARD_MAP_DEFINITIONS_DIR));
}

}  // namespace
}  // namespace game_server::maps
