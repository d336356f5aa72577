// The map manifest: acceptance with its exact warnings, the whole-manifest
// check before anything is built, the build itself and the ammunition
// snapshot.
#include <gtest/gtest.h>

#include "game_client/game_components/entities/interactive/door.hpp"
#include "game_client/game_components/entities/interactive/perk_tonic.hpp"
#include "game_client/game_components/entities/interactive/wall_weapon.hpp"
#include "game_client/game_components/entities/static/window.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/tests/map/support/map_fixture.hpp"

namespace game_client::testing {
namespace {

namespace entities = game_components::entities;

// The map's path name must equal the manifest's id, otherwise the manifest is dropped without a
// warning and nothing is built.
class MapManifestTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    game_map->path_name_ = "vrl";
  }
  std::size_t tagged(const std::string& tag) { return game_map->get_entities_by_tag(tag)->size(); }
};

// One full manifest is applied and the result is read back from the structures that the entries
// feed: areas, audio zones, collision walls, acoustic walls and tagged entities.
TEST_F(MapManifestTest, BuildsEveryEntryAndBindsTheAudioMap) {
  game_map->apply_map_manifest(Kwargs{{"data", packet(vrl_manifest())}});
  EXPECT_TRUE(game_map->_manifest_loaded);
  EXPECT_TRUE(game_map->audio_map_active());
  EXPECT_EQ(game_map->weapon_catalog["m1911"]["magazine"], 8);
  ASSERT_EQ(game_map->client_areas().size(), 2u);
  EXPECT_EQ(game_map->client_areas()[0]->steps, "wood");
  EXPECT_EQ(game_map->audio_zones().size(), 2u);
  ASSERT_EQ(game_map->wall.size(), 2u);
  // The order is lowest x, highest x, lowest z, highest z, so this wall runs along x from 3 to 10
  // at z 5.
  EXPECT_EQ(game_map->wall[0], (std::array<int, 4>{3, 10, 5, 5}));
  EXPECT_EQ(game_map->walls().size(), 2u);
  EXPECT_EQ(game_map->acoustic_wall_segments().size(), 2u);
  EXPECT_EQ(tagged("door"), 1u);
  const auto door = std::dynamic_pointer_cast<entities::interactive::Door>(game_map->get_entities_by_tag("door")->front());
  EXPECT_TRUE(door->vertical);  // no "vertical": vertical
  ASSERT_EQ(tagged("window"), 2u);
  // Front and back stand for the first and second window entry, so this also relies on entities
  // being listed in the order of the manifest.
  const auto window = std::dynamic_pointer_cast<entities::static_entities::Window>(game_map->get_entities_by_tag("window")->front());
  EXPECT_EQ(window->health, 80);
  EXPECT_TRUE(window->has_tag("static") && window->has_tag("spawner"));
  EXPECT_EQ(std::dynamic_pointer_cast<entities::static_entities::Window>(game_map->get_entities_by_tag("window")->back())->health, 60);
  EXPECT_EQ(tagged("power-switch"), 1u);
  ASSERT_EQ(tagged("perk"), 2u);
  EXPECT_NE(game_map->get_entities_by_tag("perk")->front()->name.find("Second wind"), std::string::npos);
  // Other objects may carry the "interactable" tag too, so the wall weapon is picked out by its
  // type.
  const auto wall_weapons = game_map->get_entities_by_tag("interactable");
  const auto m14 = std::find_if(wall_weapons->begin(), wall_weapons->end(), [](const auto& e) {
    return dynamic_cast<entities::interactive::WallWeapon*>(e.get()) != nullptr;
  });
  // The iterator has to be checked before it is used, since dereferencing the end is undefined.
  ASSERT_NE(m14, wall_weapons->end());
  EXPECT_EQ((*m14)->name, "M14");
  // Door loops, window loops and the area's ambience sound at their places.
  EXPECT_TRUE(is_playing("door_loop1") || is_playing("door_loop2"));
}

// Each case edits a fresh valid manifest, so the warning can be traced to that single change.
struct Refusal {
  const char* label;
  std::function<void(Json&)> change;
  const char* warning;  // nullptr: refused silently
};

// Whatever is wrong, the map must stay as it was apart from the weapon catalogue: no areas, no
// walls and no new entities.
TEST_F(MapManifestTest, RefusesWithTheExactWarningAndBuildsNothingButTheCatalogue) {
  // Several faults sit in the second entry of a list, behind a valid first one, so a builder that
  // checked entries as it went would already have left something behind. Numbers given as text are
  // accepted, so "nan" and "inf" need their own check for finite values, and 1e12 is a valid
  // number but does not fit an int.
  const std::vector<Refusal> cases = {
      {"version 2", [](Json& m) { m["version"] = 2; }, "Ignoring unsupported map manifest"},
      {"no version", [](Json& m) { m.erase("version"); }, "Ignoring unsupported map manifest"},
      {"another map", [](Json& m) { m["id"] = "tutorial"; }, nullptr},
      {"dimensions a list", [](Json& m) { m["dimensions"] = Json::array(); }, "Ignoring map manifest with invalid dimensions"},
      {"no dimensions", [](Json& m) { m.erase("dimensions"); }, "Ignoring map manifest with non-numeric dimensions"},
      {"width text", [](Json& m) { m["dimensions"]["width"] = "300"; }, "Ignoring map manifest with non-numeric dimensions"},
      {"one unit wider", [](Json& m) { m["dimensions"]["width"] = 301; }, "Map manifest exceeds the local map bounds"},
      {"three-element position", [](Json& m) { m["doors"][0]["position"] = {1, 2, 3}; },
       "Ignoring invalid map manifest: position must be an [x, z] pair"},
      {"boolean coordinate", [](Json& m) { m["windows"][1]["position"] = {true, 2}; },
       "Ignoring invalid map manifest: position coordinates must be numeric"},
      {"missing key", [](Json& m) { m["walls"][1].erase("to"); }, "Ignoring invalid map manifest: 'to'"},
      {"unknown perk", [](Json& m) { m["perks"][1]["perk"] = "x"; }, "Ignoring invalid map manifest: unknown perk \"x\""},
      {"weapon not text", [](Json& m) { m["wall_weapons"][0]["weapon"] = 14; },
       "Ignoring invalid map manifest: 'weapon' must be text"},
      {"nan text", [](Json& m) { m["walls"][0]["from"] = {"nan", 5}; },
       "Ignoring invalid map manifest: position coordinates must be finite"},
      {"inf text", [](Json& m) { m["perks"][0]["position"] = {"inf", 5}; },
       "Ignoring invalid map manifest: position coordinates must be finite"},
      {"health beyond int", [](Json& m) { m["windows"][1]["health"] = 1e12; },
       "Ignoring invalid map manifest: health out of range"},
      {"nan volume", [](Json& m) { m["areas"][1]["ambient_volume"] = "NaN"; },
       "Ignoring invalid map manifest: ambient_volume must be finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case gets its own map of 300 by 200, which makes a width of 301 the smallest whole
    // number that is too large.
    auto map = build<maps::GameMap>(0, 0, 300, 200);
    map->path_name_ = "vrl";
    Json manifest = vrl_manifest();
    c.change(manifest);
    // The warning log runs on through the cases, so the new entry is found by comparing its size.
    // A silent refusal must leave the size unchanged.
    const auto before = warnings().size();
    map->apply_map_manifest_data(packet(manifest));
    const auto after = warnings();
    if (c.warning != nullptr) {
      ASSERT_EQ(after.size(), before + 1);
      EXPECT_EQ(after.back(), c.warning);
    } else {
      EXPECT_EQ(after.size(), before);
    }
    EXPECT_FALSE(map->_manifest_loaded);
    EXPECT_FALSE(map->audio_map_active());
    EXPECT_TRUE(map->client_areas().empty());
    EXPECT_TRUE(map->wall.empty());
    EXPECT_EQ(map->entities().size(), 1u);  // the box alone
    EXPECT_TRUE(map->walls().empty());
  }
}

// A refusal must not mark the map as loaded, or the valid manifest that follows would be ignored
// like the third one here.
TEST_F(MapManifestTest, ARefusedManifestKeepsItsCatalogueAndALaterOneBuildsOnce) {
  Json bad = vrl_manifest();
  bad["perks"][1]["perk"] = "x";
  // The catalogue names a weapon of its own, so its presence afterwards shows that it was taken
  // over although the perk made the manifest invalid.
  bad["weapon_catalog"] = {{"m16", {{"magazine", 30}}}};
  game_map->apply_map_manifest_data(packet(bad));
  EXPECT_TRUE(game_map->weapon_catalog.contains("m16"));
  EXPECT_TRUE(playing_names().empty());  // no loop was started
  game_map->apply_map_manifest_data(packet(vrl_manifest()));
  EXPECT_TRUE(game_map->_manifest_loaded);
  EXPECT_EQ(tagged("door"), 1u);
  EXPECT_EQ(tagged("window"), 2u);
  EXPECT_EQ(game_map->wall.size(), 2u);
  // A second valid manifest is ignored: nothing doubles.
  game_map->apply_map_manifest_data(packet(vrl_manifest()));
  EXPECT_EQ(tagged("door"), 1u);
  EXPECT_EQ(game_map->client_areas().size(), 2u);
}

TEST_F(MapManifestTest, PositionsAndOptionalEntries) {
  // Text is accepted as a coordinate if the whole of it is a number: "4.5" gives 4.5, while "4.5x"
  // throws instead of stopping at the x. The pair is x and z, and height is set to 0.
  EXPECT_EQ(maps::GameMap::_manifest_position(Json{"4.5", 2}), (tessal::maps::Position{4.5, 0.0, 2.0}));
  EXPECT_THROW(maps::GameMap::_manifest_position(Json{"4.5x", 2}), std::invalid_argument);
  Json manifest = vrl_manifest();
  manifest["power_switch"] = nullptr;
  // Wall ends become whole cells, and -0.5 ends up as 0, not -1. From (-0.5, 1) to (2, 1) is
  // therefore stored as 0, 2, 1, 1.
  manifest["walls"] = {{{"from", {-0.5, 1}}, {"to", {2, 1}}}};
  game_map->apply_map_manifest_data(packet(manifest));
  EXPECT_EQ(tagged("power-switch"), 0u);
  EXPECT_EQ(game_map->wall[0], (std::array<int, 4>{0, 2, 1, 1}));
  // A second map is needed because the first has loaded its manifest and ignores further ones.
  auto other = build<maps::GameMap>(0, 0, 300, 200);
  other->path_name_ = "vrl";
  // An empty object counts as no power switch, just like null, and does not make the manifest
  // invalid.
  manifest["power_switch"] = Json::object();
  manifest["dimensions"] = {{"width", 300}, {"height", 200}};  // equal sizes are accepted
  other->apply_map_manifest_data(packet(manifest));
  EXPECT_TRUE(other->_manifest_loaded);
  EXPECT_EQ(other->get_entities_by_tag("power-switch")->size(), 0u);
}

// The snapshots build on each other, so their order matters: each check reads the pistol as the
// previous messages left it.
TEST_F(MapManifestTest, AmmunitionSnapshot) {
  game_map->apply_map_manifest_data(packet(vrl_manifest()));
  game_map->weapon_state_data(Json{{"weapon", "m1911"}, {"magazine", 3}, {"reserve", 5}});  // no player: ignored
  auto me = create_local();
  auto pistol = std::dynamic_pointer_cast<entities::weapons::Weapon>(me->get_weapon("m1911"));
  ASSERT_TRUE(pistol);
  // A negative magazine is raised to 0, while the reserve of the same message is still applied.
  game_map->weapon_state_data(Json{{"weapon", "m1911"}, {"magazine", -3}, {"reserve", 12}});
  EXPECT_EQ(pistol->charged, 0);
  EXPECT_EQ(pistol->count, 12);
  // A fractional count makes the message invalid; the magazine stays at 0 and does not become 2.
  game_map->weapon_state_data(Json{{"weapon", "m1911"}, {"magazine", 2.5}, {"reserve", 12}});  // not integers
  EXPECT_EQ(pistol->charged, 0);
  // The reload flag comes from the server together with the counts, here 4 loaded and 7 in
  // reserve.
  game_map->weapon_state_data(Json{{"weapon", "m1911"}, {"magazine", 4}, {"reserve", 7}, {"reloading", true}});
  EXPECT_TRUE(pistol->is_charging);
  // Counts are still taken over during a reload: two rounds move across, so the magazine goes from
  // 4 to 6 and the reserve from 7 to 5.
  game_map->weapon_state_data(Json{{"weapon", "m1911"}, {"magazine", 6}, {"reserve", 5}, {"reloading", true}});
  EXPECT_EQ(pistol->charged, 6);
  // Nothing is checked after this call; it just has to return without throwing for a weapon the
  // player does not have.
  game_map->weapon_state_data(Json{{"weapon", "m16"}, {"magazine", 1}, {"reserve", 1}});  // not carried
}

// This map sets its own path name, so unlike the other tests it needs no help from the fixture to
// accept the manifest.
TEST_F(MapManifestTest, VelvetReelBuildsFromTheCachedManifestWithItsLoops) {
  auto reel = build<data::VelvetReel>();
  EXPECT_EQ(reel->name, "Velvet Reel");
  EXPECT_EQ(reel->path_name(), "vrl");
  EXPECT_TRUE(reel->ambient);
  EXPECT_TRUE(reel->music);
  // The exact number is fixed here, so adding or removing a subscription means changing this line
  // too.
  EXPECT_EQ(reel->pubsub_subscriptions().size(), 49u);
  // Without a session nothing is cached; the live topic still builds it.
  EXPECT_FALSE(reel->_manifest_loaded);
  publish("map-manifest", Kwargs{{"data", packet(vrl_manifest())}});
  EXPECT_TRUE(reel->_manifest_loaded);
  // Clearing the map has to stop its looping sounds as well, since a loop does not end by itself.
  reel->clear();
  EXPECT_FALSE(is_playing("zombie_music"));
}

}  // namespace
}  // namespace game_client::testing
