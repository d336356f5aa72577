#include "game_server/game_components/safezone.hpp"

namespace game_server::game_components {

SafeZone::SafeZone(MapServices services) : Map(kSize, kSize, services) {
  id = kLobbyId;
  type = "safe";
  zombies_allowed = false;
  create_round = false;
  round = 0;
  running = true;
  // The lobby has no mystery box.
  box_weapons.clear();
  weapon_ammo.clear();
}

}  // namespace game_server::game_components
