// NativeEngine: the sound layer's engine interface over tessal_core's
// NativeSoundEngine. Map acoustics take the native map (NativeMapGeometry).
//
// The adapter narrows the layer's doubles to the engine's 32-bit volumes and
// forwards every call; the native engine offers every optional operation and
// serialises its own calls, so the adapter adds no lock.
//
// Files: the native engine is built with no sound folders of its own, so it
// never opens a file by itself. Every file reaches it as bytes: the adapter
// reads the file that load_sound names (bounded in size) and hands the bytes
// to load_sound_from_memory. The sound layer decides which files may be read:
// explicit loads by the program's own code, and plays of names inside the
// sound folders (SoundCache).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tessal/audio/sound_engine.hpp"
#include "tessal_core/src/audio/native_sound_engine.hpp"

namespace tessal::audio {

class NativeEngine final : public SoundEngine {
 public:
  // Largest sound file read for a load: a quarter of an hour of 48 kHz
  // stereo audio as Ogg is far below this; anything larger is not a sound.
  static constexpr std::uintmax_t kMaxSoundFileBytes = std::uintmax_t{256} << 20;

  // A new native engine on the given output (the sound device by default).
  explicit NativeEngine(const std::optional<std::string>& spatial_backend,
                        tessal_core::SoundOutputKind output = tessal_core::SoundOutputKind::device);

  tessal_core::NativeSoundEngine& native() { return *engine_; }

  bool offers(EngineOperation operation) const override;
  std::string get_spatial_backend() override;
  void set_spatial_backend(const std::string& backend) override;
  bool is_fmod_loaded() override;
  bool is_steamaudio_loaded() override;
  std::map<std::string, std::string> get_engine_info() override;
  bool load_sound(const std::string& key, const std::string& filename) override;
  bool load_sound_from_memory(const std::string& key, std::span<const std::uint8_t> bytes) override;
  std::uint64_t play_sound(const std::string& filename, std::optional<double> volume,
                           std::optional<bool> looping) override;
  std::uint64_t play_3d(const std::string& filename, double x, double y, double z,
                        std::optional<double> volume, std::optional<bool> looping,
                        std::optional<bool> use_binaural, std::optional<double> max_distance) override;
  void stop_channel(std::uint64_t channel_id) override;
  bool is_channel_playing(std::uint64_t channel_id) override;
  void set_channel_position(std::uint64_t channel_id, double x, double y, double z) override;
  void set_channel_volume(std::uint64_t channel_id, double volume) override;
  void set_channel_pitch(std::uint64_t channel_id, double pitch) override;
  bool set_channel_reverb_wet(std::uint64_t channel_id, double wet) override;
  void set_channel_material(std::uint64_t channel_id, const std::string& material) override;
  void set_channel_transmission(std::uint64_t channel_id, double volume, double alpha) override;
  void set_listener_position(double x, double y, double z, double forward_x, double forward_y,
                             double forward_z, double up_x, double up_y, double up_z) override;
  bool set_reverb_properties(std::span<const double> properties) override;
  void update() override;
  // Traces through a NativeMapGeometry; std::invalid_argument for any other kind.
  void update_map_acoustics(const AcousticGeometry& geometry) override;
  void close() override;

 private:
  std::unique_ptr<tessal_core::NativeSoundEngine> engine_;
};

}  // namespace tessal::audio
