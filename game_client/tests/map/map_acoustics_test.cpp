// The map and the sound system: window openings through every face of a
// wall, one bound map at a time, and the path to the player.
#include <gtest/gtest.h>

#include "game_client/game_components/entities/static/window.hpp"
#include "game_client/tests/map/support/map_fixture.hpp"

namespace game_client::testing {
namespace {

namespace entities = game_components::entities;
using tessal::maps::Position;

class MapAcousticsTest : public MapTest {};

TEST_F(MapAcousticsTest, AWindowOpensEveryFaceWithinTheNearestPlusTolerance) {
  struct Case {
    const char* label;
    std::vector<double> faces;  // distances of parallel walls from the window
    std::size_t opened;
  };
  const std::vector<Case> cases = {
      {"0.4 and 1.3", {0.4, 1.3}, 2},
      {"0.4 and 1.6", {0.4, 1.6}, 1},
      {"0.5 and exactly 1.6", {0.5, 1.6}, 2},
      {"nearest 2.5", {2.5, 2.9}, 2},
      {"none within 3", {3.5}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto map = build<maps::GameMap>(0, 0, 300, 200);
    for (double d : c.faces) map->add_wall({40.0, 0.0, d}, {60.0, 0.0, d}, 2.0, "brick");
    entities::static_entities::Window window({50.0, 0.0, 0.0});
    const auto before = map->acoustic_wall_segments().size();
    EXPECT_EQ(map->open_window_acoustic_geometry(window), c.opened > 0);
    // Each opened face is cut in two.
    EXPECT_EQ(map->acoustic_wall_segments().size(), before + c.opened);
  }
}

TEST_F(MapAcousticsTest, BindingIsOncePerStateAndAPathEndsAtThePlayer) {
  game_map->activate_audio_map();
  const auto bound = manager->engine_manager().active_map();
  ASSERT_NE(bound, nullptr);
  game_map->activate_audio_map();
  EXPECT_EQ(manager->engine_manager().active_map(), bound);
  game_map->deactivate_audio_map();
  EXPECT_EQ(manager->engine_manager().active_map(), nullptr);
  auto other = build<maps::GameMap>(0, 0, 300, 200);
  other->activate_audio_map();
  game_map->deactivate_audio_map();  // unbound already: the sound manager is not touched
  EXPECT_NE(manager->engine_manager().active_map(), nullptr);

  EXPECT_TRUE(game_map->find_path_to_player({1.0, 0.0, 1.0}).empty());
  auto me = create_local(10.0, 10.0);
  game_map->move_entity(me, {20.0, 0.0, 20.0});
  const auto path = game_map->find_path_to_player({1.0, 0.0, 1.0});
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back().x, 20.0);
  EXPECT_EQ(path.back().z, 20.0);
}

}  // namespace
}  // namespace game_client::testing
