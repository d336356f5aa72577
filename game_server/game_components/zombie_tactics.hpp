// The horde tactics manager.
//
// The zombie factory keeps one manager per horde and hands it the horde once
// per enemy-loop tick, right after the horde's own update. This manager holds
// no tactic yet, so it applies none: the horde's own orders drive its
// members. The tactics and targeting strategies arrive with the horde
// tactics work, behind the same two names.
#pragma once

#include <memory>

namespace game_server::game_components {

class ZombieHorde;

class TacticsManager {
 public:
  // Chooses and applies the horde's tactics for one tick (none yet).
  void update(ZombieHorde& horde, double dt);
};

std::shared_ptr<TacticsManager> create_tactics_manager();

}  // namespace game_server::game_components
