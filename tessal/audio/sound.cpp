/*
 * Free functions that hand their arguments to the one shared SoundManager, so callers need no
 * manager reference of their own. Arguments are not checked here, and results and exceptions come
 * straight back. The per-frame step takes another path: install_sound_step() registers a provider,
 * the game loop asks it for a step, and that step calls the manager's update(). setup() does this
 * registration too, after the manager's own setup.
 */
#include "tessal/audio/sound.hpp"

#include "tessal/core/game_controller.hpp"

namespace tessal::audio {

SoundManager& setup(const std::optional<std::string>& spatial_backend) {
  SoundManager& manager = get_sound_manager().setup(spatial_backend);
  // A program that sets up sound gets the per-frame sound step in its loop.
  install_sound_step();
  return manager;
}

// The other functions fetch the manager through here instead of keeping a pointer, so whichever
// needs it first creates it and no start-up order is required among them.
SoundManager& get_sound_manager() { return SoundManager::get_instance(); }

std::shared_ptr<SoundEngine> engine() { return get_sound_manager().engine(); }

std::map<std::string, std::string> cache() { return get_sound_manager().cache(); }

void update() { get_sound_manager().update(); }

void install_sound_step() {
  // The manager is fetched inside the provider, not at registration, so installing the step
  // creates no manager by itself and a creation error surfaces when the loop asks for the step.
  core::set_sound_step_provider([] {
    SoundManager& manager = get_sound_manager();
    // The capture refers to the manager object, not to the local name, so the step stays usable
    // after the provider has returned.
    return core::SoundStep([&manager] { manager.update(); });
  });
}

// The returned handle stops its voice when the last holder drops it, so ignoring the result leaves
// the sound to whatever references the manager keeps.
SoundChannelPtr play(std::string_view sound_name, const PlayOptions& options) {
  return get_sound_manager().play(sound_name, options);
}

SoundChannelPtr play_sound(std::string_view sound_name, const PlayOptions& options) {
  return get_sound_manager().play_sound(sound_name, options);
}

SoundChannelPtr play3d(std::string_view sound_name, const Position3D& position,
                       const Play3dOptions& options) {
  return get_sound_manager().play3d(sound_name, position, options);
}

SoundChannelPtr play3d(std::string_view sound_name, std::span<const double> position,
                       const Play3dOptions& options) {
  return get_sound_manager().play3d(sound_name, position, options);
}

SoundChannelPtr play_3d(std::string_view sound_name, const Position3D& position,
                        const Play3dOptions& options) {
  return get_sound_manager().play_3d(sound_name, position, options);
}

SoundChannelPtr play_url(std::string_view url, const PlayOptions& options) {
  return get_sound_manager().play_url(url, options);
}

bool load_sound(const std::string& filename, const std::optional<std::string>& key, bool lazy_loading) {
  return get_sound_manager().load_sound(filename, key, lazy_loading);
}

bool load_sound(std::span<const std::uint8_t> data, const std::optional<std::string>& key,
                bool lazy_loading) {
  return get_sound_manager().load_sound(data, key, lazy_loading);
}

void set_listener_position(const ListenerOrientation& orientation) {
  get_sound_manager().set_listener_position(orientation);
}

void set_listener_position(double x, double y, const ListenerOrientation& orientation) {
  get_sound_manager().set_listener_position(x, y, orientation);
}

void set_listener_position(double x, double y, double z, const ListenerOrientation& orientation) {
  get_sound_manager().set_listener_position(x, y, z, orientation);
}

void set_listener_position(std::span<const double> position, const ListenerOrientation& orientation) {
  get_sound_manager().set_listener_position(position, orientation);
}

void set_active_map(std::shared_ptr<const AcousticMap> map) {
  get_sound_manager().set_active_map(std::move(map));
}

void update_map_acoustics(const AcousticMap& map) { get_sound_manager().update_map_acoustics(map); }

void update_map_acoustics(const AcousticGeometry& geometry) {
  get_sound_manager().update_map_acoustics(geometry);
}

void set_channel_material(const SoundChannel& channel, const std::string& material) {
  get_sound_manager().set_channel_material(channel, material);
}

// An id names one voice, not a handle: after pause() and play() the handle has a new id, and a
// number stored earlier no longer refers to its voice.
void set_channel_material(std::uint64_t channel_id, const std::string& material) {
  get_sound_manager().set_channel_material(channel_id, material);
}

void set_channel_transmission(const SoundChannel& channel, double volume, double alpha) {
  get_sound_manager().set_channel_transmission(channel, volume, alpha);
}

void set_channel_transmission(std::uint64_t channel_id, double volume, double alpha) {
  get_sound_manager().set_channel_transmission(channel_id, volume, alpha);
}

std::string get_spatial_backend() { return get_sound_manager().get_spatial_backend(); }

void set_spatial_backend(const std::string& backend) { get_sound_manager().set_spatial_backend(backend); }

bool is_fmod_loaded() { return get_sound_manager().is_fmod_loaded(); }

bool is_steamaudio_loaded() { return get_sound_manager().is_steamaudio_loaded(); }

EngineInfo get_engine_info() { return get_sound_manager().get_engine_info(); }

// The manager object itself stays, so the reference held by an installed sound step remains valid.
void close() { get_sound_manager().close(); }

}  // namespace tessal::audio
