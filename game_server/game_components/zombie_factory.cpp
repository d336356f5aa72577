#include "game_server/game_components/zombie_factory.hpp"

#include <spdlog/spdlog.h>

#include <cmath>
#include <exception>
#include <limits>

#include "game_server/game_components/map.hpp"
#include "tessal/ai/behaviors.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = tessal_core::log::get("game_components.zombie_factory");
  return logger;
}

}  // namespace

ZombieFactory::ZombieFactory(Map& game_map) : map_(game_map) {}

std::shared_ptr<ZombieFactory> create_zombie_factory(Map& game_map) {
  return std::make_shared<ZombieFactory>(game_map);
}

void ZombieFactory::update(double elapsed) {
  const auto agents = zombie_ais;  // an agent's update may add or sweep zombies
  for (const auto& agent : agents) {
    if (!agent) continue;
    const auto entity = agent->entity();
    if (!entity || !entity->is_alive || !entity->active) continue;
    try {
      agent->update(elapsed);
    } catch (const std::exception& e) {
      log()->error("Error updating zombie {}: {}", entity->name, e.what());
    }
  }
}

std::shared_ptr<Zombie> ZombieFactory::create_zombie(const tessal::maps::Position& position, int health,
                                                     double vel) {
  auto lock_guard = map_.lock();
  auto zombie = std::make_shared<Zombie>(health, vel, map_.id, &map_);
  zombie->position = position;
  zombie->name = "zombie_" + std::to_string(map_.next_zombie_number());
  zombie->has_powerup =
      map_.round >= map_.powerup_drop_start_round && map_.rng().random() < map_.powerup_drop_chance;
  zombie->powerup_consumed = false;
  auto agent = std::make_shared<ChaserAgent>(zombie, map_);
  zombie->ai = agent;
  map_.add_entity(zombie);
  zombie_entities.push_back(zombie);
  zombie_ais.push_back(agent);
  const auto& p = zombie->position;
  map_.topic_bus().publish("server.new-object",
                           tessal::utils::Kwargs{{"obj", zombie},
                                                 {"location", Json::array({p.x, p.y, p.z})},
                                                 {"_id", map_id_json(map_.id)}});
  return zombie;
}

void ZombieFactory::kill_zombie(Zombie& zombie) {
  if (zombie.is_alive) zombie.take_damage(zombie.health);
  zombie.active = false;
  if (zombie.ai) zombie.ai->health = zombie.health;
}

// ---- The stand-in chaser ------------------------------------------------------------

ChaserAgent::ChaserAgent(const std::shared_ptr<Zombie>& entity, Map& map) : ZombieAgent(entity), map_(map) {}

void ChaserAgent::update(double dt) {
  const auto self = entity();
  if (!self || !self->is_alive) return;
  if (current_cooldown > 0) current_cooldown = std::max(0.0, current_cooldown - dt);
  is_attacking = false;

  // The nearest living player of the match.
  std::shared_ptr<Player> nearest;
  double best = std::numeric_limits<double>::infinity();
  for (const auto& channel : map_.players) {
    const auto record = channel ? channel->player : nullptr;
    if (!record || !record->is_alive) continue;
    const double d = map_.calculate_distance(self->position, record->position);
    if (d < best) {
      best = d;
      nearest = record;
    }
  }
  target = nearest;
  if (!nearest) {
    state_ = "WANDERING";
    return;
  }
  if (best <= attack_distance) {
    state_ = "ATTACKING";
    if (current_cooldown <= 0) {
      is_attacking = true;
      current_cooldown = kAttackCooldown;
      map_.topic_bus().publish("server.zombie_attack",
                               tessal::utils::Kwargs{{"zombie", self->name},
                                                     {"player", nearest->name},
                                                     {"_id", map_id_json(map_.id)}});
    }
    return;
  }
  state_ = "PURSUING";
  // The engine's movement step, then the map's spatial index is told.
  const auto from = self->position;
  tessal::ai::move_towards(*self, nearest->position, kBaseSpeed * self->time_speed * dt);
  const auto to = self->position;
  if (to.x == from.x && to.y == from.y && to.z == from.z) return;
  self->position = from;
  map_.update_entity_position(self, to);
  self->position = to;
  ++movement_notifications;
  map_.topic_bus().publish("server.moved_object",
                           tessal::utils::Kwargs{{"obj", self}, {"_id", map_id_json(map_.id)}});
}

}  // namespace game_server::game_components
