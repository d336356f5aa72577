// VelvetReel, the battle map, as the match map's core builds it until the
// lobby's map registry brings the real scene (with its voice lines): the
// name and id, the cached manifest, the ambience and the music. The lobby's
// VelvetReel replaces this file pair.
#pragma once

#include "game_client/game_components/maps/base/game_map.hpp"

namespace game_client::game_components::maps {

class VelvetReel : public GameMap {
 public:
  explicit VelvetReel(GameMapServices services = {}) : GameMap(0, 0, 300, 200, std::move(services)) {}
  void setup_scene() override;
};

}  // namespace game_client::game_components::maps
