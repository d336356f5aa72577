// Reverb presets and map acoustics of SoundManager.
//
// The global reverb is set from the process-wide preset table or from raw
// values. The occlusion of positioned voices by the active map's walls and
// closed doors is computed by the engine from the map's native geometry; the
// manager only keeps the map bound and hands its geometry over every frame.
// Occlusion and the per-voice overrides only adjust what is heard, so their
// failures are swallowed: a misconfigured map costs nothing but its effect.
#include <algorithm>
#include <stdexcept>

#include "tessal/audio/sound_manager.hpp"

namespace tessal::audio {

namespace {

ReverbProperties exactly_twelve(std::span<const double> properties, const char* message) {
  if (properties.size() != kReverbPropertyCount) throw std::invalid_argument(message);
  ReverbProperties values{};
  std::copy(properties.begin(), properties.end(), values.begin());
  return values;
}

}  // namespace

void SoundManager::register_reverb_preset(std::string_view name, std::span<const double> properties) {
  fmod_reverb_presets().set(name,
                            exactly_twelve(properties, "FMOD reverb presets require exactly 12 values"));
}

bool SoundManager::set_reverb_properties(std::span<const double> properties) {
  const ReverbProperties values =
      exactly_twelve(properties, "FMOD reverb properties require exactly 12 values");
  if (!engine_->offers(EngineOperation::kSetReverbProperties)) return false;
  return engine_->set_reverb_properties(values);
}

bool SoundManager::set_reverb_preset(std::string_view name) {
  const auto values = fmod_reverb_presets().find(name);
  if (!values) return false;
  return set_reverb_properties(*values);
}

void SoundManager::update_map_acoustics(const AcousticMap& map) {
  try {
    if (const AcousticGeometry* geometry = map.acoustic_geometry()) update_map_acoustics(*geometry);
  } catch (...) {
    // A map that cannot report its geometry only loses its occlusion.
  }
}

void SoundManager::update_map_acoustics(const AcousticGeometry& geometry) {
  try {
    if (engine_->offers(EngineOperation::kUpdateMapAcoustics)) engine_->update_map_acoustics(geometry);
  } catch (...) {
    // Geometry of another kind, or an engine failure: this frame keeps its old occlusion.
  }
}

void SoundManager::set_active_map(std::shared_ptr<const AcousticMap> map) {
  std::lock_guard lock(mutex_);
  active_map_ = std::move(map);
}

std::shared_ptr<const AcousticMap> SoundManager::active_map() const {
  std::lock_guard lock(mutex_);
  return active_map_;
}

void SoundManager::set_channel_material(const SoundChannel& channel, const std::string& material) {
  set_channel_material(channel.channel_id(), material);
}

void SoundManager::set_channel_material(std::uint64_t channel_id, const std::string& material) {
  if (channel_id == 0) return;
  try {
    if (engine_->offers(EngineOperation::kSetChannelMaterial))
      engine_->set_channel_material(channel_id, material);
  } catch (...) {
    // A per-voice override is best effort.
  }
}

void SoundManager::set_channel_transmission(const SoundChannel& channel, double volume, double alpha) {
  set_channel_transmission(channel.channel_id(), volume, alpha);
}

void SoundManager::set_channel_transmission(std::uint64_t channel_id, double volume, double alpha) {
  if (channel_id == 0) return;
  try {
    if (engine_->offers(EngineOperation::kSetChannelTransmission)) {
      engine_->set_channel_transmission(channel_id, volume, alpha);
    }
  } catch (...) {
    // A per-voice override is best effort.
  }
}

}  // namespace tessal::audio
