/*
 * Runs the two hostile states as a loop: the chase walks until the target is within
 * attack_distance, the attack strikes until it is not, and each hands over through the component's
 * change_state. An update that switches state returns at once, so the new state's behaviour first
 * acts on the next update. Distances come from the entity's map; without one, an attacker falls
 * back to the chase, which then has no path to walk.
 */
#include "tessal/ai/combat.hpp"

#include <stdexcept>

#include "tessal/ai/behaviors.hpp"
#include "tessal/ai/component.hpp"
#include "tessal/ai/path_following.hpp"
#include "tessal/ai/sound.hpp"
#include "tessal/maps/entities.hpp"

namespace tessal::ai {

// ---- Chase ---------------------------------------------------------------------

void ChaseBehavior::update(Entity& entity, const EntityPtr& target, double dt) {
  AIComponent* ai = ai_of(entity);
  if (ai == nullptr) return;
  // An expired memory reads as null here, so a sighting that is too old leads to idle instead of a
  // search with no centre.
  if (!target) {
    const MemoryData* seen = ai->memory.retrieve("last_seen_position");
    const bool remembers = seen != nullptr && find_value<Position>(*seen, "position") != nullptr;
    ai->change_state(remembers ? AIState::SEARCH : AIState::IDLE);
    return;
  }
  Map* map = entity.map;
  const Position target_pos = target->get_position();
  if (map != nullptr && map->calculate_distance(entity.get_position(), target_pos) <= attack_distance) {
    ai->change_state(AIState::ATTACK);
    return;
  }
  current_path_time += dt;
  // With the default 0.5 and a dt of 0.2, the first update asks, the next two reach 0.2 and 0.4,
  // and the fourth reaches 0.6 and asks again.
  if (current_path_time >= path_recalculation_time || !path_requested) {
    current_path_time = 0.0;
    path_requested = true;
    if (map != nullptr) {
      path = map->find_path(entity.get_position(), target_pos);
      move_corners_clear_of_walls(*map, path);
      path_point = choose_path_point(*map, entity.get_position(), path, 1);
    }
  }
  // path[0] is where the entity stood when the path was made.
  if (path.size() < 2) return;
  // A path set from outside may be shorter than the point reached.
  if (path_point == 0 || path_point > path.size()) path_point = 1;
  // For a path of three points, 3 means finished and waits here, while 4 was already reset to 1
  // above.
  if (path_point == path.size()) return;  // walked to its end: wait for the next path
  if (step_clear_of_walls(entity, path[path_point], movement_speed * dt, turn_side) && map != nullptr) {
    path_point = choose_path_point(*map, entity.get_position(), path, path_point + 1);
  }
}

void ChaseBehavior::on_enter(Entity& /*entity*/, const EntityPtr& /*target*/, StateValue /*old_state*/) {
  path.clear();
  current_path_time = 0.0;
  path_requested = false;
  path_point = 1;
  turn_side = 0;
}

// ---- Attack --------------------------------------------------------------------

void AttackBehavior::update(Entity& entity, const EntityPtr& target, double dt) {
  AIComponent* ai = ai_of(entity);
  if (ai == nullptr) return;
  if (!target) {
    ai->change_state(AIState::IDLE);
    return;
  }
  Map* map = entity.map;
  const bool in_reach = map != nullptr && map->calculate_distance(entity.get_position(),
                                                                  target->get_position()) <= attack_distance;
  if (!in_reach) {
    ai->change_state(AIState::CHASE);
    return;
  }
  // With a cooldown of 1.0 and a dt of 0.25, four updates count down to 0 and the fifth strikes,
  // 1.25 seconds after the last attack.
  if (current_cooldown > 0.0) {
    current_cooldown -= dt;
    return;
  }
  perform_attack(entity, *target);
  current_cooldown = attack_cooldown;
}

void AttackBehavior::on_enter(Entity& /*entity*/, const EntityPtr& /*target*/, StateValue /*old_state*/) {
  current_cooldown = 0.0;
}

void AttackBehavior::perform_attack(Entity& entity, Entity& target) {
  if (attack_sound && !attack_sound->empty() && entity.map != nullptr) {
    if (const std::shared_ptr<AttackSoundPlayer> sounds = get_attack_sound_player()) {
      try {
        sounds->play3d(*attack_sound, entity.get_position(), kSoundGroup);
      } catch (const std::runtime_error&) {
        // A failing sound system must not cost the attack; the attack is the
        // game, the sound only its decoration.
      }
    }
  }
  // A target that is not a LivingEntity takes no damage, yet the caller still starts the cooldown.
  if (auto* living = dynamic_cast<maps::LivingEntity*>(&target)) living->take_damage(damage);
}

}  // namespace tessal::ai
