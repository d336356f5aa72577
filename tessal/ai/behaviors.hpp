// The standard calm behaviours: idle, patrol and search, and the movement step
// that patrol, search and chase share.
//
// Behaviours are handed only the entity, the target and the time step; they
// find their component through the entity's `ai` reference and switch states
// through it. An entity without a component makes them do nothing at all.
//
// Each behaviour's fields are public: settings and running state (timers,
// indexes) alike. They persist while other states are current and are reset
// only where on_enter says so. Construction takes the fields as one aggregate:
// PatrolBehavior({.waypoints = route, .movement_speed = 2.0}).
#pragma once

#include <cstddef>
#include <vector>

#include "tessal/ai/interfaces.hpp"

namespace tessal::ai {

// One step of length `speed` from the entity towards `target_pos`; true when
// the entity has arrived. An entity that moves itself (SelfMovingEntity)
// is asked instead. Without a map nothing moves. A step closer than `speed`
// lands on the target and reports arrival; a longer one moves along the
// straight line (height included) only when the map accepts the new position
// and otherwise stays put. A step that lands exactly on the target reports
// false; the next one reports the arrival.
bool move_towards(Entity& entity, const Position& target_pos, double speed);

struct IdleFields {
  double idle_time = 3.0;     // seconds between two decisions
  double current_time = 0.0;  // seconds since the last decision
};

// Stands still; every idle_time it may start a patrol (30% chance, when a
// patrol behaviour is installed). Hands over to the chase whenever there is a
// target.
class IdleBehavior final : public AIBehavior, public IdleFields {
 public:
  // Chance that an expired idle timer starts a patrol.
  static constexpr double kPatrolChance = 0.3;

  explicit IdleBehavior(IdleFields fields = {}) : IdleFields(fields) {}
  void update(Entity& entity, const EntityPtr& target, double dt) override;
  void on_enter(Entity& entity, const EntityPtr& target, StateValue old_state) override;
  // The decision taken when the idle timer expires; draws from the component's generator.
  void decide_next_action(Entity& entity, AIComponent& ai);
};

struct PatrolFields {
  std::vector<Position> waypoints{};  // visited in order, cyclically
  std::size_t current_waypoint = 0;
  double wait_time = 1.0;  // pause at each waypoint, seconds
  double current_wait = 0.0;
  double movement_speed = 1.0;
};

// Walks the waypoints in a loop with a pause at each. An index left beyond the
// end of a changed waypoint list restarts at the first waypoint.
class PatrolBehavior final : public AIBehavior, public PatrolFields {
 public:
  explicit PatrolBehavior(PatrolFields fields = {}) : PatrolFields(std::move(fields)) {}
  void update(Entity& entity, const EntityPtr& target, double dt) override;
  // Resumes towards the waypoint it was approaching, without a pause.
  void on_enter(Entity& entity, const EntityPtr& target, StateValue old_state) override;
};

struct SearchFields {
  double search_duration = 5.0;
  double remaining_time = 5.0;
  double movement_speed = 1.5;
  double search_radius = 3.0;  // distance of the outermost search point
  std::vector<Position> search_points{};
  std::size_t current_point = 0;
};

// Searches around the last place the target was seen, for search_duration,
// then goes idle. The points are the centre and an outward spiral.
class SearchBehavior final : public AIBehavior, public SearchFields {
 public:
  // The spiral: this many points, this many radians apart.
  static constexpr int kSpiralPoints = 8;
  static constexpr double kSpiralStepRadians = 2.5;

  explicit SearchBehavior(SearchFields fields = {}) : SearchFields(std::move(fields)) {}
  void update(Entity& entity, const EntityPtr& target, double dt) override;
  void on_enter(Entity& entity, const EntityPtr& target, StateValue old_state) override;
  void on_exit(Entity& entity, const EntityPtr& target) override;
  // Replaces search_points by the centre and the spiral points the map
  // accepts; leaves them unchanged for an entity without a map.
  void generate_search_points(Entity& entity, const Position& center);
};

}  // namespace tessal::ai
