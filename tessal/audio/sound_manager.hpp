// SoundManager: the engine's sound facade.
//
// Game code plays 2D and 3D sounds by name through the manager and gets a
// shared SoundChannel handle for each voice; the manager places the listener,
// loads sounds, keeps a voice budget per limited channel group, applies reverb
// presets, keeps the active map's occlusion in step and pumps the engine once
// per frame (update(), called by the game loop after the scene update).
// Coordinates reach the engine unchanged.
//
// The manager owns its engine: the native engine when the build has one,
// otherwise the silent DummyEngine, so every call still works without sound.
// Engine operations are treated as optional: when the engine lacks one the
// manager falls back to a fixed answer. Plays, loads and configuration pass
// engine failures on; closing, map occlusion and per-voice material and
// transmission swallow them.
//
// One shared manager per process (get_instance); constructing the class
// directly builds an independent manager with its own engine (tests, tools).
//
// Threads: load_sound, load_sound_from_memory and cache() may run on the
// resource loader's thread while the main thread plays; the cache is its own
// locked object (SoundCache) and loads never wait for the manager's lock.
// Everything else normally runs on the main thread, but worker threads that
// play a sound are safe too: the manager's lists are guarded by one mutex,
// never held while the cache works. Lock order: manager, handle, cache, engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessal/audio/acoustic_map.hpp"
#include "tessal/audio/reverb_presets.hpp"
#include "tessal/audio/sound_cache.hpp"
#include "tessal/audio/sound_channel.hpp"
#include "tessal/audio/sound_engine.hpp"

namespace tessal::audio {

using SoundChannelPtr = std::shared_ptr<SoundChannel>;

// Options of a 2D play.
struct PlayOptions {
  double volume = 1.0;
  bool looping = false;
  bool head_relative = false;  // no effect on a 2D play
  // The manager keeps the handle until its voice is found ended or stopped,
  // so a play whose handle nobody holds still sounds to its end.
  bool local_function = false;
  double reverb_wet = 0.0;
  std::optional<std::string> channel_group{};
};

// Options of a 3D play.
struct Play3dOptions {
  double volume = 1.0;
  bool looping = false;
  // Offset the position by the listener's position at the time of the call.
  bool head_relative = false;
  bool local_function = false;
  std::optional<double> max_distance{};
  double reverb_wet = 0.12;
  std::optional<std::string> channel_group{};
  std::optional<bool> use_binaural{};
};

// Listener orientation; each missing component takes its default (forward
// (0, 0, 1), up (0, 1, 0)). A sequence `forward` / `up` replaces all three of
// its components, missing elements taking the defaults.
struct ListenerOrientation {
  std::optional<double> forward_x{};
  std::optional<double> forward_y{};
  std::optional<double> forward_z{};
  std::optional<double> up_x{};
  std::optional<double> up_y{};
  std::optional<double> up_z{};
  std::optional<std::vector<double>> forward{};
  std::optional<std::vector<double>> up{};
};

struct EngineInfo {
  bool fmod_loaded = false;
  bool steamaudio_loaded = false;
  std::string spatial_backend = "disabled";
  bool operator==(const EngineInfo&) const = default;
};

class SoundManager {
 public:
  // The shared manager, created on first use with the engine's default backend.
  static SoundManager& get_instance();
  // Ignores its arguments: the shared manager.
  template <typename... Ignored>
  static SoundManager& setup_instance(Ignored&&...) {
    return get_instance();
  }

  // A new, independent manager with a new engine of the build's kind.
  explicit SoundManager(const std::optional<std::string>& spatial_backend = std::nullopt);
  // A manager over the given engine (a fake in tests, an adapter).
  explicit SoundManager(std::shared_ptr<SoundEngine> engine);
  // Closes, ignoring failures.
  ~SoundManager();

  SoundManager(const SoundManager&) = delete;
  SoundManager& operator=(const SoundManager&) = delete;

  // Switches the backend when a non-empty name is given; returns *this.
  SoundManager& setup(const std::optional<std::string>& spatial_backend = std::nullopt);

  std::shared_ptr<SoundEngine> engine() const { return engine_; }

  // Status.
  std::string get_spatial_backend();
  void set_spatial_backend(const std::string& backend);
  bool is_fmod_loaded();
  bool is_steamaudio_loaded();
  EngineInfo get_engine_info();

  // Loading (safe from the loader thread). Only successful loads are recorded.
  // File form: the identifier is `key` whenever one is given (even empty),
  // else the file name.
  bool load_sound(const std::string& filename, const std::optional<std::string>& key = std::nullopt,
                  bool lazy_loading = false);
  // Buffer form: the identifier is a non-empty `key`, else "sound_bytes".
  bool load_sound(std::span<const std::uint8_t> data, const std::optional<std::string>& key = std::nullopt,
                  bool lazy_loading = false);
  bool load_sound_from_memory(const std::string& key, std::span<const std::uint8_t> data);

  // What may be played: identifier -> where it was loaded from.
  std::map<std::string, std::string> cache() const { return library_->snapshot(); }
  SoundCache& sound_cache() { return *library_; }
  // Folders whose files may be played by name without an explicit load.
  void set_sound_folders(std::vector<std::filesystem::path> folders);

  // Playing. Always returns a handle; channel id 0 when no voice started (the
  // engine failed, or the name is neither loaded nor a file in the folders).
  SoundChannelPtr play(std::string_view sound_name, const PlayOptions& options = {});
  SoundChannelPtr play_sound(std::string_view sound_name, const PlayOptions& options = {}) {
    return play(sound_name, options);
  }
  SoundChannelPtr play3d(std::string_view sound_name, const Position3D& position = {0.0, 0.0, 0.0},
                         const Play3dOptions& options = {});
  // Sequence form: missing elements are 0.0, elements after the third ignored.
  SoundChannelPtr play3d(std::string_view sound_name, std::span<const double> position,
                         const Play3dOptions& options = {});
  SoundChannelPtr play_3d(std::string_view sound_name, const Position3D& position = {0.0, 0.0, 0.0},
                          const Play3dOptions& options = {}) {
    return play3d(sound_name, position, options);
  }
  // Plays `url` as a sound name: only a loaded identifier or a file in the
  // sound folders plays; nothing is fetched.
  SoundChannelPtr play_url(std::string_view url, const PlayOptions& options = {}) {
    return play(url, options);
  }

  // Listener. No position: the origin; two numbers: (x, y, 0).
  void set_listener_position(const ListenerOrientation& orientation = {});
  void set_listener_position(double x, double y, const ListenerOrientation& orientation = {});
  void set_listener_position(double x, double y, double z, const ListenerOrientation& orientation = {});
  // Sequence form: z is 0.0 when missing; fewer than two elements throw
  // std::out_of_range before anything changes.
  void set_listener_position(std::span<const double> position, const ListenerOrientation& orientation = {});
  Position3D listener_position() const;

  // Voice budgets.
  // Limits the group to `max_channels` voices (std::invalid_argument
  // "max_channels must be at least 1" below 1); a lowered limit stops the
  // oldest surplus voices at once.
  void add_channel_group(std::string_view name, int max_channels);
  std::map<std::string, int> channel_group_limits() const;
  // Tracked voices of each limited group, oldest first.
  std::map<std::string, std::vector<SoundChannelPtr>> channel_groups() const;
  // Handles kept for local_function plays, oldest first.
  std::vector<SoundChannelPtr> playing_sounds() const;

  // Reverb.
  // Stores a preset in the process-wide table under the upper-cased name
  // (std::invalid_argument "FMOD reverb presets require exactly 12 values").
  void register_reverb_preset(std::string_view name, std::span<const double> properties);
  // Whether the engine applied them (std::invalid_argument "FMOD reverb
  // properties require exactly 12 values"); false when the engine has no reverb.
  bool set_reverb_properties(std::span<const double> properties);
  // False for an unknown name (any case), else set_reverb_properties' answer.
  bool set_reverb_preset(std::string_view name);

  // Map acoustics; never throw.
  void update_map_acoustics(const AcousticMap& map);
  void update_map_acoustics(const AcousticGeometry& geometry);
  // The map whose acoustics update() refreshes each frame; nullptr unbinds.
  void set_active_map(std::shared_ptr<const AcousticMap> map);
  std::shared_ptr<const AcousticMap> active_map() const;
  // Per-voice overrides; do nothing for channel id 0, never throw.
  void set_channel_material(const SoundChannel& channel, const std::string& material);
  void set_channel_material(std::uint64_t channel_id, const std::string& material);
  void set_channel_transmission(const SoundChannel& channel, double volume, double alpha);
  void set_channel_transmission(std::uint64_t channel_id, double volume, double alpha);

  // Once per frame: the active map's occlusion, the engine's update, pruning
  // of the limited groups, dropping of kept handles whose voice is gone.
  // Kept handles are asked about their voice a few per frame in turn
  // (kKeptChecksPerUpdate), so a handle is dropped soon after its voice ends
  // and the cost of an update does not grow over a long match.
  void update();
  // Kept handles whose voice is asked about per update: at 60 frames a
  // second every kept handle is looked at several times a second even with
  // hundreds of voices playing, for a bounded handful of engine queries.
  static constexpr std::size_t kKeptChecksPerUpdate = 64;
  // Stops the kept voices, forgets the tracked ones and the cache, closes the
  // engine. The manager stays usable (plays then start no voice on a native
  // engine); limits, listener and active map are kept. Never throws.
  void close();
  void shutdown() { close(); }

 private:
  SoundChannelPtr start_voice(const std::string& name, bool is_3d, const Position3D& position, double volume,
                              bool looping, bool local_function, double reverb_wet,
                              const std::optional<std::string>& channel_group,
                              const std::optional<bool>& use_binaural,
                              const std::optional<double>& max_distance);
  void prune_channel_group_locked(const std::string& name);
  void drop_finished_kept_locked();
  void reserve_channel_group_locked(const std::optional<std::string>& name);
  void register_channel_group_locked(const SoundChannelPtr& channel);
  void set_listener_locked(const Position3D& position, const ListenerOrientation& orientation);

  const std::shared_ptr<SoundEngine> engine_;
  const std::shared_ptr<SoundCache> library_;

  mutable std::mutex mutex_;
  std::vector<SoundChannelPtr> playing_sounds_;
  std::size_t kept_cursor_ = 0;  // next kept handle whose voice update() asks about
  Position3D listener_position_{0.0, 0.0, 0.0};
  std::map<std::string, int> channel_group_limits_;
  std::map<std::string, std::vector<SoundChannelPtr>> channel_groups_;
  std::shared_ptr<const AcousticMap> active_map_;
};

}  // namespace tessal::audio
