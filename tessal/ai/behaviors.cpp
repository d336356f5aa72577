#include "tessal/ai/behaviors.hpp"

#include <cmath>
#include <numbers>

#include "tessal/ai/component.hpp"
#include "tessal/utils/pycompat.hpp"

namespace tessal::ai {

bool move_towards(Entity& entity, const Position& target_pos, double speed) {
  if (auto* self_moving = dynamic_cast<SelfMovingEntity*>(&entity)) {
    return self_moving->move_towards(target_pos, speed);
  }
  Map* map = entity.map;
  if (map == nullptr) return false;
  const Position from = entity.get_position();
  double dx = target_pos.x - from.x;
  double dy = target_pos.y - from.y;
  double dz = target_pos.z - from.z;
  const double distance = map->calculate_distance(from, target_pos);
  if (distance < speed) {
    entity.set_position(target_pos);
    return true;
  }
  if (distance > 0.0) {
    dx /= distance;
    dy /= distance;
    dz /= distance;
  }
  const Position next{from.x + dx * speed, from.y + dy * speed, from.z + dz * speed};
  if (map->is_valid_position(next)) entity.set_position(next);
  return false;
}

// ---- Idle ----------------------------------------------------------------------

void IdleBehavior::update(Entity& entity, const EntityPtr& target, double dt) {
  AIComponent* ai = ai_of(entity);
  if (ai == nullptr) return;
  current_time += dt;
  if (current_time >= idle_time) {
    current_time = 0.0;  // time beyond idle_time is dropped
    decide_next_action(entity, *ai);
  }
  // After the decision: a target wins even over a patrol started just now.
  if (target) ai->change_state(AIState::CHASE);
}

void IdleBehavior::on_enter(Entity& /*entity*/, const EntityPtr& /*target*/, StateValue /*old_state*/) {
  current_time = 0.0;
}

void IdleBehavior::decide_next_action(Entity& /*entity*/, AIComponent& ai) {
  // Drawn at every decision, also when no patrol is installed.
  const double draw = ai.rng().random();
  if (draw < kPatrolChance && ai.behaviors.contains(AIState::PATROL)) ai.change_state(AIState::PATROL);
}

// ---- Patrol --------------------------------------------------------------------

void PatrolBehavior::update(Entity& entity, const EntityPtr& target, double dt) {
  AIComponent* ai = ai_of(entity);
  if (ai == nullptr) return;
  if (target) {
    ai->change_state(AIState::CHASE);
    return;
  }
  if (waypoints.empty()) {
    ai->change_state(AIState::IDLE);
    return;
  }
  if (current_waypoint >= waypoints.size()) current_waypoint = 0;
  const Position waypoint = waypoints[current_waypoint];
  if (current_wait > 0.0) {
    current_wait -= dt;  // no movement while pausing, also in the update the pause ends
    return;
  }
  if (move_towards(entity, waypoint, movement_speed * dt)) {
    current_wait = wait_time;
    current_waypoint = (current_waypoint + 1) % waypoints.size();
  }
}

void PatrolBehavior::on_enter(Entity& /*entity*/, const EntityPtr& /*target*/, StateValue /*old_state*/) {
  current_wait = 0.0;
}

// ---- Search --------------------------------------------------------------------

void SearchBehavior::update(Entity& entity, const EntityPtr& target, double dt) {
  AIComponent* ai = ai_of(entity);
  if (ai == nullptr) return;
  if (target) {
    ai->change_state(AIState::CHASE);
    return;
  }
  remaining_time -= dt;
  if (remaining_time <= 0.0) {
    ai->change_state(AIState::IDLE);
    return;
  }
  if (search_points.empty()) return;
  // A new search may have fewer points than the one before: an index past
  // the end restarts at the centre instead of reading beyond the list.
  if (current_point >= search_points.size()) current_point = 0;
  if (move_towards(entity, search_points[current_point], movement_speed * dt)) {
    current_point = (current_point + 1) % search_points.size();
  }
}

void SearchBehavior::on_enter(Entity& entity, const EntityPtr& /*target*/, StateValue /*old_state*/) {
  AIComponent* ai = ai_of(entity);
  if (ai == nullptr) return;
  remaining_time = search_duration;
  search_points.clear();
  if (const MemoryData* seen = ai->memory.retrieve("last_seen_position")) {
    if (const Position* center = find_value<Position>(*seen, "position")) {
      // Copied: generating the points does not touch the memory, but the
      // payload's lifetime is the memory's business.
      const Position c = *center;
      generate_search_points(entity, c);
    }
  }
}

void SearchBehavior::on_exit(Entity& /*entity*/, const EntityPtr& /*target*/) { search_points.clear(); }

void SearchBehavior::generate_search_points(Entity& entity, const Position& center) {
  Map* map = entity.map;
  if (map == nullptr) return;
  std::vector<Position> points{center};  // the centre is not tested against the map
  for (int i = 1; i <= kSpiralPoints; ++i) {
    const double angle = utils::floor_mod(kSpiralStepRadians * i, 2.0 * std::numbers::pi);
    const double distance = search_radius * i / kSpiralPoints;
    const Position point{center.x + std::cos(angle) * distance, center.y,
                         center.z + std::sin(angle) * distance};
    if (map->is_valid_position(point)) points.push_back(point);
  }
  search_points = std::move(points);
}

}  // namespace tessal::ai
