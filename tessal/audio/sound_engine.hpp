// The sound engine as the engine's sound layer sees it.
//
// SoundManager and SoundChannel talk to a sound engine only through this
// interface: the native engine of tessal_core behind an adapter, the silent
// DummyEngine when no native engine can be used, or a recording fake in tests.
// It holds exactly the engine operations the sound layer calls, with the
// native engine's names and meanings:
//
// - channel ids are unsigned 64-bit numbers handed out from 1 upwards; 0 means
//   that no voice started;
// - sound-level failures (no mixer, a file that cannot be opened) are results
//   (false, channel id 0), never exceptions; only wrongly formed arguments
//   throw;
// - some engines lack some operations. `offers` says which optional operation
//   an engine has; calling one it does not offer throws UnsupportedOperation.
//   The manager and the handles ask `offers` first and fall back to a fixed
//   answer, so the game runs the same, silently, over the DummyEngine.
//
// Thread safety: an engine may be called from several threads (the loader
// thread loads while the main thread plays); every implementation serialises
// its own state.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessal::audio {

// Native geometry an engine can trace audio rays through. Each engine
// recognises its own kind of geometry and refuses any other with
// std::invalid_argument.
class AcousticGeometry {
 public:
  virtual ~AcousticGeometry() = default;
};

// Operations an engine may lack. Everything not listed here is offered by
// every engine.
enum class EngineOperation {
  kClose,
  kIsFmodLoaded,
  kIsSteamaudioLoaded,
  kGetEngineInfo,
  kSetReverbProperties,
  kUpdateMapAcoustics,
  kSetChannelMaterial,
  kSetChannelTransmission,
  kSetChannelPosition,
  kSetChannelReverbWet,
};

// Thrown when an operation the engine does not offer is called anyway.
class UnsupportedOperation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class SoundEngine {
 public:
  virtual ~SoundEngine() = default;

  virtual bool offers(EngineOperation operation) const = 0;

  // Spatial backend: "steamaudio", "fmod_native" or "disabled".
  virtual std::string get_spatial_backend() = 0;
  virtual void set_spatial_backend(const std::string& backend) = 0;

  // Optional status queries.
  virtual bool is_fmod_loaded() = 0;
  virtual bool is_steamaudio_loaded() = 0;
  // Keys "fmod_loaded" and "steamaudio_loaded" ("true"/"false") and "spatial_backend".
  virtual std::map<std::string, std::string> get_engine_info() = 0;

  // Keeps the sound under `key`; false when it cannot be opened.
  virtual bool load_sound(const std::string& key, const std::string& filename) = 0;
  virtual bool load_sound_from_memory(const std::string& key, std::span<const std::uint8_t> bytes) = 0;

  // Start a voice; the new channel id, or 0 when no voice started.
  virtual std::uint64_t play_sound(const std::string& filename, std::optional<double> volume,
                                   std::optional<bool> looping) = 0;
  virtual std::uint64_t play_3d(const std::string& filename, double x, double y, double z,
                                std::optional<double> volume, std::optional<bool> looping,
                                std::optional<bool> use_binaural, std::optional<double> max_distance) = 0;

  // Per-voice operations; ids the engine does not track are ignored.
  virtual void stop_channel(std::uint64_t channel_id) = 0;
  virtual bool is_channel_playing(std::uint64_t channel_id) = 0;
  virtual void set_channel_position(std::uint64_t channel_id, double x, double y, double z) = 0;
  virtual void set_channel_volume(std::uint64_t channel_id, double volume) = 0;
  virtual void set_channel_pitch(std::uint64_t channel_id, double pitch) = 0;
  virtual bool set_channel_reverb_wet(std::uint64_t channel_id, double wet) = 0;
  virtual void set_channel_material(std::uint64_t channel_id, const std::string& material) = 0;
  virtual void set_channel_transmission(std::uint64_t channel_id, double volume, double alpha) = 0;

  virtual void set_listener_position(double x, double y, double z, double forward_x, double forward_y,
                                     double forward_z, double up_x, double up_y, double up_z) = 0;

  // Global reverb: exactly 12 values in the reverb property order.
  virtual bool set_reverb_properties(std::span<const double> properties) = 0;

  // Advances the mixer and forgets voices that have ended.
  virtual void update() = 0;
  // Occlusion of positioned voices by the geometry's walls.
  virtual void update_map_acoustics(const AcousticGeometry& geometry) = 0;
  // Stops every voice and releases the mixer; the engine stays callable.
  virtual void close() = 0;
};

}  // namespace tessal::audio
