// What the match reads of a zombie's agent, and of the horde it may belong to.
//
// The agent does all of a zombie's perceiving, moving and attacking; the
// zombie record only holds data. The enemy loop, the heartbeat, the
// performance report and the zombie record's `hurt` read and write these
// fields; each agent kind (the stand-in chaser, the full zombie AI) derives
// from this base and keeps them current. Agents are touched only under the
// match's mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tessal/maps/base.hpp"

namespace game_server::game_components {

class Zombie;
class ZombieAgent;

// A horde of zombie agents; the enemy loop takes a swept zombie out of it.
class ZombieHordeBase {
 public:
  virtual ~ZombieHordeBase() = default;
  virtual void remove_zombie(ZombieAgent& agent) = 0;
};

class ZombieAgent {
 public:
  // Reach of an attack, in map units, unless the agent sets its own.
  static constexpr double kDefaultAttackDistance = 3.0;

  explicit ZombieAgent(const std::shared_ptr<Zombie>& entity);
  virtual ~ZombieAgent() = default;
  ZombieAgent(const ZombieAgent&) = delete;
  ZombieAgent& operator=(const ZombieAgent&) = delete;

  // Advances the agent by `dt` seconds (the enemy loop passes 1/60 s).
  virtual void update(double dt) = 0;
  // The name of the agent's current state ("WANDERING", "PURSUING", ...).
  virtual std::string state_name() const = 0;

  // The zombie this agent plays; null once the record is gone.
  std::shared_ptr<Zombie> entity() const { return entity_.lock(); }

  // The entity it chases, or none.
  std::weak_ptr<tessal::maps::Entity> target;
  double attack_distance = kDefaultAttackDistance;
  // Seconds until it may attack again.
  double current_cooldown = 0.0;
  bool is_attacking = false;
  // Movement notices it has published.
  std::int64_t movement_notifications = 0;
  // Mirrors the zombie record's health (the record's `hurt` writes it);
  // 64-bit like the zombie AI's own health.
  std::int64_t health = 0;
  std::weak_ptr<ZombieHordeBase> horde;

 private:
  std::weak_ptr<Zombie> entity_;
};

}  // namespace game_server::game_components
