// The engine's sound layer as the rest of the system sees it.
//
// One SoundManager per process, created on first use of any function here
// (with the native engine when the build has one, else silently over the
// DummyEngine); every function forwards to it unchanged, with the manager's
// parameters, defaults and errors. setup() only switches the spatial backend
// and may be called any number of times; it never creates a second manager.
//
// The programs call update() once per frame from the game loop, after the
// scene update and the update hooks, and close() explicitly at shutdown, after
// everything that plays sounds has stopped. Nothing closes the manager at
// process exit by itself. After close() every function still works and starts
// no voice on the native engine.
#pragma once

#include "tessal/audio/dummy_engine.hpp"
#include "tessal/audio/engine_factory.hpp"
#include "tessal/audio/reverb_presets.hpp"
#include "tessal/audio/sound_channel.hpp"
#include "tessal/audio/sound_manager.hpp"

namespace tessal::audio {

// Switches the backend when a non-empty name is given and makes update() the
// game loop's sound step (install_sound_step); the shared manager.
SoundManager& setup(const std::optional<std::string>& spatial_backend = std::nullopt);
// The shared manager; never fails.
SoundManager& get_sound_manager();
// The shared manager's engine and a copy of its cache.
std::shared_ptr<SoundEngine> engine();
std::map<std::string, std::string> cache();

// The per-frame sound step.
void update();
// Makes update() the game loop's sound step: the loop asks for it before its
// first frame; if the shared manager cannot be created then (std::runtime_error)
// the loop runs without sound. Call once at start-up.
void install_sound_step();

SoundChannelPtr play(std::string_view sound_name, const PlayOptions& options = {});
SoundChannelPtr play_sound(std::string_view sound_name, const PlayOptions& options = {});
SoundChannelPtr play3d(std::string_view sound_name, const Position3D& position = {0.0, 0.0, 0.0},
                       const Play3dOptions& options = {});
SoundChannelPtr play3d(std::string_view sound_name, std::span<const double> position,
                       const Play3dOptions& options = {});
SoundChannelPtr play_3d(std::string_view sound_name, const Position3D& position = {0.0, 0.0, 0.0},
                        const Play3dOptions& options = {});
SoundChannelPtr play_url(std::string_view url, const PlayOptions& options = {});

bool load_sound(const std::string& filename, const std::optional<std::string>& key = std::nullopt,
                bool lazy_loading = false);
bool load_sound(std::span<const std::uint8_t> data, const std::optional<std::string>& key = std::nullopt,
                bool lazy_loading = false);

void set_listener_position(const ListenerOrientation& orientation = {});
void set_listener_position(double x, double y, const ListenerOrientation& orientation = {});
void set_listener_position(double x, double y, double z, const ListenerOrientation& orientation = {});
void set_listener_position(std::span<const double> position, const ListenerOrientation& orientation = {});

void set_active_map(std::shared_ptr<const AcousticMap> map);
void update_map_acoustics(const AcousticMap& map);
void update_map_acoustics(const AcousticGeometry& geometry);
void set_channel_material(const SoundChannel& channel, const std::string& material);
void set_channel_material(std::uint64_t channel_id, const std::string& material);
void set_channel_transmission(const SoundChannel& channel, double volume, double alpha);
void set_channel_transmission(std::uint64_t channel_id, double volume, double alpha);

std::string get_spatial_backend();
void set_spatial_backend(const std::string& backend);
bool is_fmod_loaded();
bool is_steamaudio_loaded();
EngineInfo get_engine_info();

// Closes the shared manager (see SoundManager::close). Call once at shutdown.
void close();

}  // namespace tessal::audio
