// The zombie factory of a match: creates the zombies and advances them.
//
// Its spawning is a stand-in until the real zombie factory replaces it (a
// record of the given health and vel, no kinds; the agent takes only the
// health, its other parameters are the AI's defaults); each zombie gets the full
// zombie AI (`create_zombie_ai`) on the match's clock, generator and bus, and
// one route planner per factory, so every zombie of the match shares one
// route budget. The surface (the two lists, begin_tick, update,
// create_zombie, kill_zombie) is the one the match relies on.
//
// Threads: used only under the match's mutex (the enemy loop, handlers).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game_server/game_components/players.hpp"
#include "game_server/game_components/zombie_agent.hpp"
#include "tessal/maps/types.hpp"

namespace game_server::game_components {

class Map;
class RoutePlanner;

class ZombieFactory {
 public:
  static constexpr int kDefaultZombieHealth = 60;

  explicit ZombieFactory(Map& game_map);
  virtual ~ZombieFactory() = default;
  ZombieFactory(const ZombieFactory&) = delete;
  ZombieFactory& operator=(const ZombieFactory&) = delete;

  // Starts an enemy-loop tick for the route planner (its budget is per tick).
  virtual void begin_tick();
  // Advances every live agent by `elapsed` seconds; a failing agent is
  // logged and the others go on (nothing reaches the caller).
  virtual void update(double elapsed);
  // A zombie "zombie_<n>" (n from the match's counter) at `position` with an
  // agent, maybe carrying a power-up (from the match's drop round and
  // chance), added to the match map, announced with "server.new-object",
  // and tracked in both lists.
  virtual std::shared_ptr<Zombie> create_zombie(const tessal::maps::Position& position,
                                                int health = kDefaultZombieHealth,
                                                double vel = Zombie::kDefaultVel);
  // Ends a zombie without a killer: it dies and is marked inactive; the enemy
  // loop sweeps it.
  virtual void kill_zombie(Zombie& zombie);

  std::vector<std::shared_ptr<ZombieAgent>> zombie_ais;
  std::vector<std::shared_ptr<Zombie>> zombie_entities;

 protected:
  Map& map_;
  // Made with the first zombie; shared by all of the factory's agents.
  std::shared_ptr<RoutePlanner> route_planner_;
};

std::shared_ptr<ZombieFactory> create_zombie_factory(Map& game_map);

}  // namespace game_server::game_components
