#include "tessal/ai/sensors.hpp"

#include <cmath>
#include <string>

#include "tessal/maps/angles.hpp"
#include "tessal/utils/pycompat.hpp"

namespace tessal::ai {

namespace {
// The tag of the entities that vision takes as its target.
const std::string& player_tag() {
  static const std::string kPlayer = "player";
  return kPlayer;
}
}  // namespace

VisionSensor::VisionSensor(double perception_radius, double field_of_view)
    : perception_radius(perception_radius), field_of_view(field_of_view) {}

SensorData VisionSensor::sense(Entity& entity) {
  EntityList visible;
  AIValue visible_target;
  AIValue last_seen;

  if (Map* map = entity.map) {
    const Position here = entity.get_position();
    // Candidates in tag order, then map order; an entity with two of the tags
    // is examined (and listed) twice, and inactive entities count.
    for (const std::string& tag : target_tags) {
      const maps::SharedEntityList tagged = map->get_entities_by_tag(tag);
      for (const EntityPtr& candidate : *tagged) {
        if (!candidate || candidate.get() == &entity) continue;
        const Position there = candidate->get_position();
        if (map->calculate_distance(here, there) > perception_radius) continue;
        if (!is_in_field_of_view(entity, *candidate)) continue;
        if (!has_direct_path(*map, here, there)) continue;
        visible.push_back(candidate);
        if (visible_target.absent() && is_primary_target(*candidate)) {
          visible_target = candidate;
          last_seen = there;
        }
      }
    }
  }

  SensorData result;
  result.emplace("visible_entities", std::move(visible));
  result.emplace("visible_target", std::move(visible_target));
  result.emplace("last_seen_position", std::move(last_seen));
  return result;
}

bool VisionSensor::is_in_field_of_view(const Entity& entity, const Entity& target) const {
  const std::optional<double> rotation = rotation_of(entity);
  if (!rotation) return true;
  const Position from = entity.get_position();
  const Position to = target.get_position();
  const double dx = to.x - from.x;
  const double dz = to.z - from.z;
  // Bearing 0 along +z, 90 along +x; atan2(0, 0) is 0.
  const double bearing = maps::to_degrees(std::atan2(dx, dz));
  // Floor modulo keeps the difference in [0, 180] for any rotation, negative
  // or beyond 360; a truncating remainder would not.
  const double difference = std::fabs(utils::floor_mod(bearing - *rotation + 180.0, 360.0) - 180.0);
  return difference <= field_of_view / 2.0;
}

bool VisionSensor::is_primary_target(const Entity& entity) { return entity.has_tag(player_tag()); }

const HearingSensor::SoundTypes& HearingSensor::standard_sound_types() {
  // How far each kind of noise carries, relative to a voice.
  static const SoundTypes kStandard{
      {"footstep", 0.5},
      {"gunshot", 3.0},
      {"explosion", 5.0},
      {"voice", 1.0},
  };
  return kStandard;
}

HearingSensor::HearingSensor(double hearing_radius)
    : hearing_radius(hearing_radius), sound_types(standard_sound_types()) {}

SensorData HearingSensor::sense(Entity& /*entity*/) {
  SensorData result;
  result.emplace("heard_sounds", AIValue{DictList{}});
  result.emplace("loudest_sound", AIValue{});
  return result;
}

bool HearingSensor::can_hear_sound(const Entity& entity, const Position& sound_position,
                                   std::string_view sound_type, double intensity) const {
  Map* map = entity.map;
  if (map == nullptr) return false;
  auto it = sound_types.find(sound_type);
  const double multiplier = it == sound_types.end() ? 1.0 : it->second;
  const double effective_radius = hearing_radius * multiplier * intensity;
  const Position here = entity.get_position();
  if (map->calculate_distance(here, sound_position) > effective_radius) return false;
  return has_direct_path(*map, here, sound_position);
}

}  // namespace tessal::ai
