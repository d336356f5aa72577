// The standard AI: a component with the standard sensors and the five
// standard behaviours (idle, patrol, chase, attack, search).
//
// There is no behaviour for ALERT (the state perception enters from IDLE on a
// heard sound), FLEE, STUNNED, DEAD or CUSTOM: in those states a standard
// component only perceives and expires memories until its owner changes the
// state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessal/ai/component.hpp"

namespace tessal::ai {

// Builds the component without linking it to the entity (its behaviours reach
// it only once the entity's `ai` is set). Starts in IDLE; no hook runs.
// Numbers must be finite and not negative (std::invalid_argument otherwise).
std::shared_ptr<AIComponent> create_standard_ai(const EntityPtr& entity, double perception_radius = 10.0,
                                                double attack_distance = 1.5, double movement_speed = 2.0,
                                                int damage = 10, double attack_cooldown = 1.0,
                                                std::optional<std::string> attack_sound = std::nullopt,
                                                std::optional<std::vector<Position>> waypoints = std::nullopt,
                                                AIContext context = {});

// create_standard_ai with the options of `ai_config` over the defaults, then
// sets the entity's `ai` to the new component (dropping any earlier one).
// An entity type that cannot carry a component (not an AIHost) is refused
// with std::invalid_argument.
std::shared_ptr<AIComponent> attach_ai_to_entity(const EntityPtr& entity,
                                                 const std::optional<AIConfig>& ai_config = std::nullopt,
                                                 AIContext context = {});

}  // namespace tessal::ai
