// Vision and hearing.
//
// VisionSensor sees the entities of the map that carry one of its target
// tags, lie within its radius (3D distance, the radius itself included),
// inside its field of view when the sensing entity has a facing, and in line
// of sight when the map knows its walls. Its target is the first seen entity
// tagged "player" in examination order, not the nearest. The tests run
// cheapest first, so the wall query runs only for candidates that passed the
// others.
//
// HearingSensor answers, for one sound event, whether it reaches the entity:
// within hearing_radius x the type's loudness multiplier x intensity, and not
// behind a wall. Its periodic reading reports nothing; owners ask
// can_hear_sound for each noise.
//
// Both keep no state between calls besides their public settings, which
// owners may change at any time. Not thread-safe (they read the map).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tessal/ai/interfaces.hpp"

namespace tessal::ai {

class VisionSensor final : public AISensor {
 public:
  explicit VisionSensor(double perception_radius = 10.0, double field_of_view = 120.0);

  // {"visible_entities": EntityList, "visible_target": EntityPtr or absent,
  //  "last_seen_position": Position or absent}; a new result on every call.
  SensorData sense(Entity& entity) override;
  // Whether `target` lies inside the view cone of `entity` (always, for an
  // entity without a facing). Angles on the ground plane, the bound inclusive.
  bool is_in_field_of_view(const Entity& entity, const Entity& target) const;
  // The fixed rule for the visible target: the entity carries "player".
  static bool is_primary_target(const Entity& entity);

  double perception_radius;
  double field_of_view;  // the full opening angle, degrees
  std::vector<std::string> target_tags{"player"};
};

class HearingSensor final : public AISensor {
 public:
  using SoundTypes = std::map<std::string, double, std::less<>>;
  // The loudness multipliers every sensor starts with (a copy each).
  static const SoundTypes& standard_sound_types();

  explicit HearingSensor(double hearing_radius = 15.0);

  // {"heard_sounds": empty DictList, "loudest_sound": absent}, always.
  SensorData sense(Entity& entity) override;
  // True when the sound reaches the entity. A type missing from sound_types
  // has the multiplier 1.0.
  bool can_hear_sound(const Entity& entity, const Position& sound_position, std::string_view sound_type,
                      double intensity = 1.0) const;

  double hearing_radius;
  SoundTypes sound_types;
};

}  // namespace tessal::ai
