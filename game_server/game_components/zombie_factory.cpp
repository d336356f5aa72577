#include "game_server/game_components/zombie_factory.hpp"

#include <spdlog/spdlog.h>

#include <exception>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_ai.hpp"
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

void ZombieFactory::begin_tick() {
  if (route_planner_) route_planner_->begin_tick();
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
  if (!route_planner_) route_planner_ = std::make_shared<RoutePlanner>(map_, map_.clock());
  ZombieAIServices services;
  services.context.clock = &map_.clock();
  services.context.rng = &map_.rng();
  services.bus = &map_.topic_bus();
  services.planner = route_planner_;
  ZombieParameters parameters;
  parameters.health = health;
  create_zombie_ai(zombie, parameters, services);  // attaches its match view as zombie->ai
  const auto agent = zombie->ai;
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

}  // namespace game_server::game_components
