// The map and the sound system: which map's walls occlude the 3D sounds
// (one bound map at a time), the gap a broken window cuts through every face
// of its wall, and the path from a point to the local player.
#include <algorithm>

#include "game_client/game_components/entities/static/window.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"
#include "tessal/audio/native_map_acoustics.hpp"

namespace game_client::game_components::maps {

bool GameMap::open_window_acoustic_geometry(const entities::static_entities::Window& window) {
  const auto near = find_acoustic_segments(window.position, kWindowSearchRadius);
  if (near.empty()) return false;
  double nearest = near.front().second;
  for (const auto& [index, distance] : near) nearest = std::min(nearest, distance);
  const double threshold = std::min(kWindowSearchRadius, nearest + kWindowFaceTolerance);
  std::vector<int> faces;
  for (const auto& [index, distance] : near) {
    if (distance <= threshold) faces.push_back(index);
  }
  return create_acoustic_opening(faces, window.position);
}

void GameMap::activate_audio_map() {
  if (_audio_map_active) return;
  if (!acoustic_binding_) acoustic_binding_ = std::make_shared<tessal::audio::NativeMapAcoustics>(native_map_shared());
  sound_manager->set_active_map(acoustic_binding_);
  _audio_map_active = true;
}

void GameMap::deactivate_audio_map() {
  if (!_audio_map_active) return;
  sound_manager->set_active_map(nullptr);
  _audio_map_active = false;
}

std::vector<Position3D> GameMap::find_path_to_player(const Position3D& start_pos) {
  const auto me = local();
  if (!me) return {};
  return find_path(start_pos, me->position);
}

}  // namespace game_client::game_components::maps
