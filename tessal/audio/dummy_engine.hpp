// DummyEngine: the silent engine used when no native sound engine is available.
//
// It accepts every call and answers with a fixed value, so the whole game runs,
// without sound, on a machine where the native engine cannot be used: loads
// succeed, every play "starts" channel 1, no channel is ever playing, and the
// spatial backend is "disabled". It offers none of the optional operations
// (status queries, engine info, reverb, map acoustics, materials, transmission,
// voice position, reverb send, close); calling one throws UnsupportedOperation.
// It keeps no state, so any thread may call it.
#pragma once

#include "tessal/audio/sound_engine.hpp"

namespace tessal::audio {

class DummyEngine final : public SoundEngine {
 public:
  // The channel id every play reports.
  static constexpr std::uint64_t kChannelId = 1;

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
  void update_map_acoustics(const AcousticGeometry& geometry) override;
  void close() override;
};

}  // namespace tessal::audio
