// The standard hostile behaviours: chase and attack.
//
// ChaseBehavior follows the target along the map's paths, asking for a new
// path every path_recalculation_time seconds and at once on entering the
// state. An empty answer (no route) is asked again only after that time, like
// any other: a chaser without a route must not search the map every tick,
// and hands over to the attack when the target is within attack_distance.
// Between two requests it walks the last path with its body clear of walls
// (tessal/ai/path_following.hpp): corners where no body may stand moved
// beside the wall, straight across to the farthest point it can walk to,
// sliding round what refuses a step; at the path's end it waits. Without a
// target it searches when it still remembers where the target was last seen,
// else it goes idle.
//
// AttackBehavior strikes at once on entering, then every attack_cooldown plus
// one update while the target stays in reach (both reach tests are
// inclusive, so chase and attack do not alternate at exactly that distance).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tessal/ai/interfaces.hpp"

namespace tessal::ai {

struct ChaseFields {
  double movement_speed = 2.0;
  double attack_distance = 1.5;
  double path_recalculation_time = 0.5;  // seconds between two path requests
  double current_path_time = 0.0;
  std::vector<Position> path{};  // the map's last path, its near corners moved clear of walls
  bool path_requested = false;   // asked since entering the state
  std::size_t path_point = 1;    // index in `path` of the point walked to; path.size() at the end
  int turn_side = 0;             // where the last refused step turned (see step_clear_of_walls)
};

class ChaseBehavior final : public AIBehavior, public ChaseFields {
 public:
  explicit ChaseBehavior(ChaseFields fields = {}) : ChaseFields(std::move(fields)) {}
  void update(Entity& entity, const EntityPtr& target, double dt) override;
  // Drops the old path so that the first update asks for one.
  void on_enter(Entity& entity, const EntityPtr& target, StateValue old_state) override;
};

struct AttackFields {
  double attack_cooldown = 1.0;  // pause after each attack, seconds
  double current_cooldown = 0.0;
  int damage = 10;
  double attack_distance = 1.5;
  std::optional<std::string> attack_sound{};  // played at the attacker on each attack
};

class AttackBehavior final : public AIBehavior, public AttackFields {
 public:
  // The sound group attack sounds play in.
  static constexpr const char* kSoundGroup = "environment";

  explicit AttackBehavior(AttackFields fields = {}) : AttackFields(std::move(fields)) {}
  void update(Entity& entity, const EntityPtr& target, double dt) override;
  // Resets the cooldown: the first attack of every stay comes at once.
  void on_enter(Entity& entity, const EntityPtr& target, StateValue old_state) override;
  // One attack: the sound (when set and an attack sound player is set), then the
  // damage (when the target can take it).
  void perform_attack(Entity& entity, Entity& target);
};

}  // namespace tessal::ai
