// NativeSoundEngine: the sound engine of tessal_core.
//
// It owns a mixer (our own, audio/mixer.hpp) with its output, a cache of
// decoded sounds and a table of playing voices addressed by channel ids
// (unsigned 64-bit, from 1, never reused; 0 means "no voice"). It plays sounds
// flat (2D) or in 3D, where the 3D voice is rendered by one of three spatial
// backends:
//   "steamaudio"  - binaural: our HRTF renderer (audio/spatial/hrtf) with
//                   distance gain, transmission (occlusion) and map acoustics;
//   "fmod_native" - the mixer's own 3D panning and distance roll-off;
//   "disabled"    - flat, no positioning.
// (The backend names are the ones the engine's sound layer selects by.)
//
// Failures never throw (apart from construction when the HRTF set cannot be
// loaded for the binaural backend): they show as channel id 0, false or no
// effect, some with one diagnostic line on standard error prefixed
// "[tessal_core Error] " or "[tessal_core Warning] ".
//
// Sound names: a name is a key of the sound cache or a file under one of the
// configured sound folders (relative, without "..", or absolute inside a
// folder). Anything else plays nothing; no other path is ever opened.
//
// Threads: every method may be called from any thread; calls are serialised
// by the engine's lock. The mixer thread (device callback or offline render)
// meets callers only through the mixer's hand-over (mixer.hpp) and the
// atomics of the listener and the binaural voices.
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
#include <unordered_map>
#include <vector>

#include "tessal_core/src/audio/acoustic_map.hpp"
#include "tessal_core/src/audio/materials.hpp"
#include "tessal_core/src/audio/mixer.hpp"
#include "tessal_core/src/audio/outputs.hpp"
#include "tessal_core/src/audio/sound_data.hpp"
#include "tessal_core/src/audio/spatial/hrtf/binaural.hpp"

namespace tessal_core {

class NativeMap2D;

enum class SpatialBackend : std::uint8_t { steamaudio = 0, fmod_native = 1, disabled = 2 };

// "fmod", "native", "fmod_native" -> fmod_native; "none", "disabled", "2d" ->
// disabled; any other text -> steamaudio. Matched after lower-casing.
SpatialBackend parse_spatial_backend(std::string_view text);
std::string_view spatial_backend_name(SpatialBackend backend);

enum class SoundOutputKind : std::uint8_t {
  device,   // the sound device through SDL2 audio
  offline,  // rendered on demand through offline_output()
};

struct SoundEngineSettings {
  SoundOutputKind output = SoundOutputKind::device;
  // SOFA HRTF set used by the binaural backend.
  std::string hrtf_path = "/usr/share/libmysofa/default.sofa";
  // Folders that sound file names are looked up in.
  std::vector<std::filesystem::path> sound_folders = {"."};
};

class NativeSoundEngine {
 public:
  using ChannelId = std::uint64_t;

  // `spatial_backend` absent counts as "steamaudio". Throws std::runtime_error
  // when the binaural backend is chosen and the HRTF set cannot be loaded.
  explicit NativeSoundEngine(std::optional<std::string> spatial_backend = std::nullopt,
                             SoundEngineSettings settings = {});
  // Runs close() (and so pauses at least 100 ms), then frees everything.
  ~NativeSoundEngine();
  NativeSoundEngine(const NativeSoundEngine&) = delete;
  NativeSoundEngine& operator=(const NativeSoundEngine&) = delete;

  std::string get_spatial_backend() const;
  // Applies to voices started afterwards and to later map acoustics updates.
  void set_spatial_backend(std::string_view backend);
  bool is_fmod_loaded() const;        // the mixer is open
  bool is_steamaudio_loaded() const;  // the binaural renderer is available
  // "fmod_loaded", "steamaudio_loaded" ("true"/"false") and "spatial_backend".
  std::map<std::string, std::string> get_engine_info() const;

  // Stops every voice, forgets voices and sounds and closes the mixer; pauses
  // at least 100 ms so the mixer thread is done with everything. Repeatable.
  void close();

  bool load_sound(std::string_view key, std::string_view filename);
  bool load_sound_from_memory(std::string_view key, std::span<const std::uint8_t> bytes);

  ChannelId play_sound(std::string_view filename, std::optional<float> volume = std::nullopt,
                       std::optional<bool> looping = std::nullopt);
  ChannelId play_3d(std::string_view filename, double x, double y, double z,
                    std::optional<float> volume = std::nullopt, std::optional<bool> looping = std::nullopt,
                    std::optional<bool> use_binaural = std::nullopt,
                    std::optional<float> max_distance = std::nullopt);

  // Each missing component takes its default: forward (0, 0, 1), up (0, 1, 0).
  void set_listener_position(double x, double y, double z, std::optional<double> forward_x = std::nullopt,
                             std::optional<double> forward_y = std::nullopt,
                             std::optional<double> forward_z = std::nullopt,
                             std::optional<double> up_x = std::nullopt,
                             std::optional<double> up_y = std::nullopt,
                             std::optional<double> up_z = std::nullopt);
  void set_channel_position(ChannelId id, double x, double y, double z);
  void set_channel_material(ChannelId id, std::string_view material);
  void set_channel_transmission(ChannelId id, float volume, float alpha);
  bool set_reverb_properties(std::span<const double> properties);
  void set_channel_volume(ChannelId id, float volume);
  bool set_channel_reverb_wet(ChannelId id, float wet);
  void set_channel_pitch(ChannelId id, float pitch);
  void stop_channel(ChannelId id);
  bool is_channel_playing(ChannelId id) const;
  // Occludes every binaural voice by the audio ray from the listener to it on
  // the map's plane (x, z); only with the "steamaudio" backend.
  void update_map_acoustics(const audio::AcousticMap& map);
  void update_map_acoustics(const NativeMap2D& map);
  // Forgets voices that ended; frees what the mixer retired.
  void update();

  // The offline output (engines built with SoundOutputKind::offline, while
  // open); null otherwise. Valid until close(); render from one thread at a time.
  audio::OfflineOutput* offline_output();
  // A binaural voice's transmission targets (volume, low-pass alpha).
  std::optional<audio::Transmission> channel_transmission(ChannelId id) const;
  // A binaural voice's source position as the renderer holds it.
  std::optional<audio::Vec3> channel_binaural_position(ChannelId id) const;

 private:
  std::shared_ptr<const audio::SoundData> find_or_load(std::string_view name, int& result);
  std::optional<std::filesystem::path> resolve_sound_file(std::string_view name) const;
  void stop_locked(ChannelId id);
  void close_locked();

  mutable std::mutex mutex_;
  SoundEngineSettings settings_;
  std::unordered_map<std::string, std::shared_ptr<const audio::SoundData>> sound_cache_;
  std::unordered_map<ChannelId, std::shared_ptr<audio::VoiceControl>> channel_table_;
  std::unordered_map<ChannelId, std::shared_ptr<audio::hrtf::BinauralChannelState>> binaural_table_;
  std::unique_ptr<audio::Mixer> mixer_;
  std::unique_ptr<audio::DeviceOutput> device_;
  std::unique_ptr<audio::OfflineOutput> offline_;
  std::shared_ptr<audio::hrtf::HrtfSet> hrtf_;
  ChannelId next_channel_id_ = 1;
  bool steamaudio_loaded_ = false;
  SpatialBackend spatial_backend_ = SpatialBackend::steamaudio;
};

}  // namespace tessal_core
