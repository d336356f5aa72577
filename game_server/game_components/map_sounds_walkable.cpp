// Sound stimuli and the walkable footprint of a match map.
//
// Stimuli: noises of accepted player actions, kept in emission order and
// pruned from the head only (the zombies' hearing takes the list as it
// comes). A stimulus with a non-finite position or a non-positive or
// non-finite intensity or duration is stored nowhere: it could never expire
// or would poison every distance the hearing computes.
//
// Walkability: the engine's test, narrowed to the authored areas (each
// widened by AREA_EDGE_TOLERANCE); players are further held to the unlocked
// areas. A map without an area table (the lobby, a plain match map) skips
// the area part.
#include <cmath>
#include <string>
#include <vector>

#include "game_server/game_components/map.hpp"

namespace game_server::game_components {
namespace {

bool finite(const Position& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool positive(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

void Map::emit_sound(const Position& position, const std::string& sound_type, double intensity, double duration,
                     std::shared_ptr<tessal::maps::Entity> source) {
  if (!finite(position) || !positive(intensity) || !positive(duration)) return;
  auto lock_guard = lock();
  const double now = clock_.monotonic();
  _prune_sound_stimuli(now);
  sound_stimuli.push_back(SoundStimulus{position, sound_type, intensity, now + duration, std::move(source)});
}

void Map::emit_sound(const Json& position, const std::string& sound_type, double intensity, double duration,
                     std::shared_ptr<tessal::maps::Entity> source) {
  if (!position.is_array() || position.size() != 3) return;
  for (const auto& c : position) {
    if (!c.is_number()) return;
  }
  emit_sound(Position{position[0].get<double>(), position[1].get<double>(), position[2].get<double>()},
             sound_type, intensity, duration, std::move(source));
}

std::vector<SoundStimulus> Map::get_sound_stimuli() {
  auto lock_guard = lock();
  _prune_sound_stimuli(clock_.monotonic());
  return {sound_stimuli.begin(), sound_stimuli.end()};
}

void Map::_prune_sound_stimuli(double now) {
  auto lock_guard = lock();
  while (!sound_stimuli.empty() && sound_stimuli.front().expires_at <= now) sound_stimuli.pop_front();
}

bool Map::inside_area(const WalkableArea& area, const Position& p) const {
  const double t = AREA_EDGE_TOLERANCE;
  return area.min_x - t <= p.x && p.x <= area.max_x + t && area.min_z - t <= p.z && p.z <= area.max_z + t;
}

bool Map::is_valid_position(const Position& position) {
  if (!finite(position)) return false;
  auto lock_guard = lock();
  if (!Map2D::is_valid_position(position)) return false;
  if (!walkable_areas_) return true;
  for (const auto& area : *walkable_areas_) {
    if (inside_area(area, position)) return true;
  }
  return false;
}

bool Map::is_valid_player_position(const Position& position) {
  auto lock_guard = lock();
  if (!is_valid_position(position)) return false;
  if (!walkable_areas_) return true;
  for (const auto& area : *walkable_areas_) {
    if (!inside_area(area, position)) continue;
    for (const auto& unlocked : enabled_areas) {
      if (unlocked == area.id) return true;
    }
  }
  return false;
}

}  // namespace game_server::game_components
