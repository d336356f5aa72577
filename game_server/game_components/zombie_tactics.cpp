#include "game_server/game_components/zombie_tactics.hpp"

namespace game_server::game_components {

void TacticsManager::update(ZombieHorde& horde, double dt) {
  (void)horde;
  (void)dt;
}

std::shared_ptr<TacticsManager> create_tactics_manager() { return std::make_shared<TacticsManager>(); }

}  // namespace game_server::game_components
