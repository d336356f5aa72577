// The zombie factory of a match: creates the zombies and advances them.
//
// This is the stand-in the match map runs on until the zombie factory and
// zombie AI code replace its insides: each zombie gets a chasing agent
// (`ChaserAgent`) that walks straight at the nearest living player with the
// engine's movement step and attacks in reach. The surface (the two lists,
// update, create_zombie, kill_zombie) is the one the match relies on.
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

class ZombieFactory {
 public:
  static constexpr int kDefaultZombieHealth = 60;

  explicit ZombieFactory(Map& game_map);
  virtual ~ZombieFactory() = default;
  ZombieFactory(const ZombieFactory&) = delete;
  ZombieFactory& operator=(const ZombieFactory&) = delete;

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
};

// The stand-in agent: chases the nearest living player and, in reach with
// its cooldown over, publishes "server.zombie_attack".
class ChaserAgent : public ZombieAgent {
 public:
  // Map units per second at vel 1.0 (a zombie's vel scales it).
  static constexpr double kBaseSpeed = 3.0;
  // Seconds between two attacks of one zombie (the server core spaces hits
  // on one player by 1.1 s anyway).
  static constexpr double kAttackCooldown = 1.1;

  ChaserAgent(const std::shared_ptr<Zombie>& entity, Map& map);
  void update(double dt) override;
  std::string state_name() const override { return state_; }

 private:
  Map& map_;
  std::string state_ = "WANDERING";
};

std::shared_ptr<ZombieFactory> create_zombie_factory(Map& game_map);

}  // namespace game_server::game_components
