// The lobby: a 50 by 50 map with id 1 that is always running, where zombies
// are not allowed and no round ever starts. Its round check and enemy loop do
// nothing. The lobby's own rules (its areas, exits and spawn point) are added
// by the map-definition code.
#pragma once

#include "game_server/game_components/map.hpp"

namespace game_server::game_components {

class SafeZone : public Map {
 public:
  static constexpr double kSize = 50.0;

  explicit SafeZone(MapServices services = {});

  void check_objects() override {}
  void execution_for_enemies() override {}
};

}  // namespace game_server::game_components
