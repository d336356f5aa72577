/*
 * Builds the standard AI: a component with a vision and a hearing sensor and one behaviour each
 * for idling, patrolling, chasing, attacking and searching. create_standard_ai() checks the
 * numbers and assembles the component; attach_ai_to_entity() fills in defaults for unset settings,
 * calls it and stores the result on the entity.
 */
#include "tessal/ai/assembly.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "tessal/ai/behaviors.hpp"
#include "tessal/ai/combat.hpp"
#include "tessal/ai/sensors.hpp"

namespace tessal::ai {

namespace {

// Options often come from data files; a NaN speed or radius would spread NaN
// positions through the map, so they are refused here with their name.
void require_non_negative(double value, const char* name) {
  // A test for value < 0.0 alone would let NaN through, since every ordered comparison with NaN is
  // false. isfinite() refuses NaN and both infinities; zero passes.
  if (!std::isfinite(value) || value < 0.0) {
    throw std::invalid_argument(std::string(name) + " must be a finite number >= 0");
  }
}

}  // namespace

// Does not call set_ai() itself; a caller that uses this directly must hand the component to the
// entity. The checks come first, so a refused value throws before a sensor or behaviour is made.
std::shared_ptr<AIComponent> create_standard_ai(const EntityPtr& entity, double perception_radius,
                                                double attack_distance, double movement_speed, int damage,
                                                double attack_cooldown,
                                                std::optional<std::string> attack_sound,
                                                std::optional<std::vector<Position>> waypoints,
                                                AIContext context) {
  require_non_negative(perception_radius, "perception_radius");
  require_non_negative(attack_distance, "attack_distance");
  require_non_negative(movement_speed, "movement_speed");
  require_non_negative(attack_cooldown, "attack_cooldown");
  if (damage < 0) throw std::invalid_argument("damage must be >= 0");

  AIComponent::Options options;
  options.perception_radius = perception_radius;
  options.context = context;
  // The same radius goes into the options and the vision sensor; keep the two equal when changing
  // either.
  options.sensors.set("vision", std::make_shared<VisionSensor>(perception_radius));
  options.sensors.set("hearing", std::make_shared<HearingSensor>());

  // No waypoints means an empty route, and PATROL still gets a behaviour. The parameter is held by
  // value, so moving out of it leaves the caller's own list alone.
  std::vector<Position> route = waypoints ? std::move(*waypoints) : std::vector<Position>{};
  options.behaviors.emplace(AIState::IDLE, std::make_shared<IdleBehavior>());
  options.behaviors.emplace(
      AIState::PATROL, std::make_shared<PatrolBehavior>(
                           PatrolFields{.waypoints = std::move(route), .movement_speed = movement_speed}));
  options.behaviors.emplace(AIState::CHASE, std::make_shared<ChaseBehavior>(ChaseFields{
                                                .movement_speed = movement_speed,
                                                .attack_distance = attack_distance,
                                            }));
  // attack_distance is the same value that ChaseBehavior gets above, so chasing and attacking work
  // with one reach.
  options.behaviors.emplace(AIState::ATTACK, std::make_shared<AttackBehavior>(AttackFields{
                                                 .attack_cooldown = attack_cooldown,
                                                 .damage = damage,
                                                 .attack_distance = attack_distance,
                                                 .attack_sound = std::move(attack_sound),
                                             }));
  options.behaviors.emplace(AIState::SEARCH,
                            std::make_shared<SearchBehavior>(SearchFields{.movement_speed = movement_speed}));
  return std::make_shared<AIComponent>(entity, std::move(options));
}

std::shared_ptr<AIComponent> attach_ai_to_entity(const EntityPtr& entity,
                                                 const std::optional<AIConfig>& ai_config,
                                                 AIContext context) {
  // dynamic_cast gives null for a null pointer as well as for an entity that is not an AIHost, so
  // both end in the same exception before a component is built.
  auto* host = dynamic_cast<AIHost*>(entity.get());
  if (host == nullptr) throw std::invalid_argument("entity cannot carry an AI component");
  const AIConfig config = ai_config.value_or(AIConfig{});
  // Defaults replace only fields that are unset: a damage of 0 stays 0. A config with just damage
  // 25 gives radius 10, attack distance 1.5, speed 2, damage 25 and cooldown 1.
  auto component = create_standard_ai(
      entity, config.perception_radius.value_or(10.0), config.attack_distance.value_or(1.5),
      config.movement_speed.value_or(2.0), config.damage.value_or(10), config.attack_cooldown.value_or(1.0),
      config.attack_sound, config.waypoints, context);
  // Reached only once the component exists, so a setting refused above throws before set_ai() is
  // called on the entity.
  host->set_ai(component);
  return component;
}

}  // namespace tessal::ai
