// The zombie agent's five behaviours: wandering, pursuit, attack, flight
// when injured and following the horde. Each agent owns one instance of
// each; they change state only through the agent's change_state.
//
// Pursuit and horde-following walk routes from the match's route planner. A
// request that waits for the tick's search budget leaves the behaviour
// walking the route it had (or standing, when it had none) and asking again
// on the next tick: waiting is not "no route".
#include <spdlog/spdlog.h>

#include <cmath>

#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_horde.hpp"
#include "tessal/ai/world.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {

using tessal::ai::StateValue;
using tessal::utils::Kwargs;

namespace {

const std::shared_ptr<spdlog::logger>& zombie_ai_behaviors_log() {
  static const auto logger = tessal_core::log::get("game_components.zombie_ai");
  return logger;
}

ZombieAI* agent_of(Entity& entity) { return zombie_ai_of(entity); }

// Wander points are looked for within these radii, nearest last, with
// kRandomTries draws each; flight uses a wider first ring.
constexpr double kWanderRadii[] = {10.0, 5.0, 2.0};
constexpr double kFleeRadii[] = {15.0, 10.0, 5.0, 2.0};
constexpr int kRandomTries = 10;

// A valid point the zombie can walk to in a straight line (no wall on the
// way): its walking goes straight at it.
template <std::size_t N>
std::optional<Position> random_valid_point(ZombieAI& agent, Entity& entity, const double (&radii)[N]) {
  if (entity.map == nullptr) return std::nullopt;
  const Position here = entity.get_position();
  for (const double radius : radii) {
    for (int attempt = 0; attempt < kRandomTries; ++attempt) {
      const double dx = agent.rng().uniform(-radius, radius);
      const double dz = agent.rng().uniform(-radius, radius);
      const Position candidate{here.x + dx, here.y, here.z + dz};
      if (!entity.map->is_valid_position(candidate)) continue;
      if (!tessal::ai::has_direct_path(*entity.map, here, candidate)) continue;
      return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

// ---- Wandering -------------------------------------------------------------------

void ZombieWanderingBehavior::update(Entity& entity, const EntityPtr& target, double dt) {
  ZombieAI* agent = agent_of(entity);
  if (agent == nullptr) return;
  if (target) {
    agent->change_state(ZombieState::PURSUING);
    return;
  }
  wander_time += dt;
  if (!current_target || wander_time >= wander_interval) {
    wander_time = 0.0;
    current_target = get_random_position(entity);
  }
  if (current_target && agent->move_towards_position(*current_target, dt)) current_target.reset();
}

std::optional<Position> ZombieWanderingBehavior::get_random_position(Entity& entity) {
  ZombieAI* agent = agent_of(entity);
  if (agent == nullptr) return std::nullopt;
  // A point across a wall would hold the wanderer pressed against that wall
  // until the next draw, and a wanderer beside a long wall drew one about
  // every other time: it stood for tens of seconds.
  return random_valid_point(*agent, entity, kWanderRadii);
}

// ---- Pursuit ----------------------------------------------------------------------

void ZombiePursueBehavior::update(Entity& entity, const EntityPtr& target, double dt) {
  ZombieAI* agent = agent_of(entity);
  if (agent == nullptr) return;
  if (entity.map == nullptr || !entity.active) return;

  std::optional<Position> destination;
  if (target) {
    destination = target->get_position();
  } else {
    destination = agent->investigation_position;
  }
  if (!destination) {
    agent->change_state(ZombieState::WANDERING);
    return;
  }
  if (target && !entity_is_alive(*target)) {
    agent->target = nullptr;
    agent->change_state(ZombieState::WANDERING);
    return;
  }
  const Position here = entity.get_position();
  if (target && entity.map->calculate_distance(here, *destination) <= agent->attack_distance &&
      agent->can_attack_target(*target)) {
    agent->change_state(ZombieState::ATTACKING);
    return;
  }

  current_path_time += dt;
  if (current_path_time >= path_recalculation_time || path.empty()) {
    std::optional<Route> route = agent->plan_route(here, *destination);
    if (route) {
      current_path_time = 0.0;
      path = std::move(*route);
      path_index = 1;
      if (path.empty()) {
        agent->report_no_path(*destination);
        if (target) agent->target = nullptr;
        agent->investigation_position.reset();
        agent->change_state(ZombieState::WANDERING);
        return;
      }
    }
    // Waiting for the budget: walk on along the old route, if any.
  }
  if (path_index < path.size() && agent->move_towards_position(path[path_index], dt)) ++path_index;
}

void ZombiePursueBehavior::on_enter(Entity& /*entity*/, const EntityPtr& /*target*/, StateValue /*old_state*/) {
  path.clear();
  path_index = 1;
  current_path_time = 0.0;
}

// ---- Attack -------------------------------------------------------------------------

void ZombieAttackBehavior::on_enter(Entity& entity, const EntityPtr& /*target*/, StateValue /*old_state*/) {
  ZombieAI* agent = agent_of(entity);
  if (agent == nullptr) return;
  current_animation_time = 0.0;
  has_dealt_damage = false;
  agent->start_attack();
}

void ZombieAttackBehavior::update(Entity& entity, const EntityPtr& target, double dt) {
  ZombieAI* agent = agent_of(entity);
  if (agent == nullptr) return;
  if (!target || !entity_is_alive(*target)) {
    agent->end_attack();
    agent->change_state(ZombieState::WANDERING);
    return;
  }
  current_animation_time += dt;
  if (!has_dealt_damage && current_animation_time >= attack_animation_time / 2.0) {
    deal_damage(*agent, *target);
    has_dealt_damage = true;
  }
  if (current_animation_time >= attack_animation_time) {
    agent->end_attack();
    if (entity_is_alive(*target)) {
      agent->change_state(ZombieState::PURSUING);
    } else {
      agent->target = nullptr;
      agent->change_state(ZombieState::WANDERING);
    }
  }
}

void ZombieAttackBehavior::on_exit(Entity& entity, const EntityPtr& /*target*/) {
  ZombieAI* agent = agent_of(entity);
  if (agent == nullptr) return;
  agent->end_attack();
}

void ZombieAttackBehavior::deal_damage(ZombieAI& zombie_ai, const Entity& target) {
  const EntityPtr self = zombie_ai.entity();
  if (!self || target.name.empty()) return;
  const auto id = zombie_map_id(*self);
  if (!id) return;
  zombie_ai_behaviors_log()->warn("Zombie {} emitted attack against {} on map={}", self->name, target.name,
                                  map_id_text(*id));
  zombie_ai.topic_bus().publish("server.zombie_attack",
                                Kwargs{{"zombie", self->name}, {"player", target.name}, {"_id", map_id_json(*id)}});
}

// ---- Injured ------------------------------------------------------------------------

void ZombieInjuredBehavior::update(Entity& entity, const EntityPtr& target, double dt) {
  ZombieAI* agent = agent_of(entity);
  if (agent == nullptr) return;
  flee_time += dt;
  if (flee_time >= flee_duration) {
    flee_time = 0.0;
    current_target.reset();
    agent->change_state(target ? ZombieState::PURSUING : ZombieState::WANDERING);
    return;
  }
  if (!current_target) current_target = get_flee_position(entity, target);
  if (current_target && agent->move_towards_position(*current_target, dt)) current_target.reset();
}

std::optional<Position> ZombieInjuredBehavior::get_flee_position(Entity& entity, const EntityPtr& target) {
  if (entity.map == nullptr || !target) return get_random_position(entity);
  const Position here = entity.get_position();
  const Position there = target->get_position();
  double dx = here.x - there.x;
  double dz = here.z - there.z;
  const double distance = std::sqrt(dx * dx + dz * dz);
  if (!(distance > 0)) return get_random_position(entity);
  dx = dx / distance * kFleeDistance;
  dz = dz / distance * kFleeDistance;
  const Position candidate{here.x + dx, here.y, here.z + dz};
  if (entity.map->is_valid_position(candidate) && tessal::ai::has_direct_path(*entity.map, here, candidate)) {
    return candidate;
  }
  return get_random_position(entity);
}

std::optional<Position> ZombieInjuredBehavior::get_random_position(Entity& entity) {
  ZombieAI* agent = agent_of(entity);
  if (agent == nullptr) return std::nullopt;
  // As a wanderer's: a flight straight at a point across a wall ends pressed
  // into the wall (a badly hurt zombie, sent fleeing again and again, stood
  // in a corner for the rest of a match).
  return random_valid_point(*agent, entity, kFleeRadii);
}

// ---- Following the horde ----------------------------------------------------------------

void ZombieFollowHordeBehavior::update(Entity& entity, const EntityPtr& target, double dt) {
  ZombieAI* agent = agent_of(entity);
  if (agent == nullptr || !agent->horde) return;
  if (target && entity.map != nullptr) {
    // The horde's own pursuit test, so the order and this break-off never
    // disagree; the pursuit walks on this tick, not one tick later.
    const double distance = entity.map->calculate_distance(entity.get_position(), target->get_position());
    if (distance > agent->attack_distance && agent->horde->pursues(*agent, target, distance)) {
      agent->change_state(ZombieState::PURSUING);
      if (auto* pursue = agent->behavior<ZombiePursueBehavior>(ZombieState::PURSUING)) {
        pursue->update(entity, target, dt);
      }
      return;
    }
  }
  current_update_time += dt;
  // A follower without a follow position yet (its first following) asks at
  // once rather than standing a refresh interval first.
  if (current_update_time >= update_interval || !current_target) {
    current_update_time = 0.0;
    const auto keep = agent->horde;
    current_target = keep->get_follow_position(*agent);
  }
  if (!current_target || entity.map == nullptr) return;

  path_time += dt;
  if (path_time >= kReplanSeconds || path.empty()) {
    std::optional<Route> route = agent->plan_route(entity.get_position(), *current_target);
    if (route) {
      path_time = 0.0;
      path = std::move(*route);
      path_index = 1;
      if (path.empty()) {
        agent->report_no_path(*current_target);
        agent->change_state(ZombieState::WANDERING);
        if (auto* wander = agent->behavior<ZombieWanderingBehavior>(ZombieState::WANDERING)) {
          wander->update(entity, nullptr, dt);
        }
        return;
      }
    }
  }
  if (path_index < path.size()) {
    if (agent->move_towards_position(path[path_index], dt)) ++path_index;
  } else if (!path.empty()) {
    agent->move_towards_position(*current_target, dt);
  }
}

void ZombieFollowHordeBehavior::on_enter(Entity& /*entity*/, const EntityPtr& /*target*/, StateValue /*old_state*/) {
  path.clear();
  path_index = 1;
  path_time = 0.0;
}

}  // namespace game_server::game_components
