// A sound engine that passes every call to a real one and writes down what
// was played: one record per start, volume change and stop, stamped with the
// harness's frame number. The headless harness puts it in front of the
// native engine on the offline output.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tessal/audio/sound_engine.hpp"

namespace game_client::testing {

struct SoundRecord {
  // listener: the listener's pose in that frame (position in x, y, z; facing in fx, fy, fz).
  enum class Kind { play, volume, stop, listener };
  std::uint64_t frame = 0;
  Kind kind = Kind::play;
  std::uint64_t channel = 0;
  std::string name;
  double volume = 1.0;
  bool looping = false;
  bool is_3d = false;
  double x = 0.0, y = 0.0, z = 0.0;
  double fx = 0.0, fy = 0.0, fz = 1.0;
  // A 3D start: the source's bearing from the listener's facing on the ground
  // (degrees clockwise, 90 = to the right) and its ground distance.
  std::optional<double> bearing;
  std::optional<double> distance;
  // When the call was made, in ms of the run's clock (not the frame's start:
  // a frame's own work can move a call well within it).
  std::optional<double> ms;
};

// The bearing of (x, z) from the listener's facing on the ground, in
// degrees clockwise [0, 360) (90 = to the right).
double bearing_from(const SoundRecord& listener, double x, double z);

class ObservingEngine final : public tessal::audio::SoundEngine {
 public:
  explicit ObservingEngine(std::shared_ptr<tessal::audio::SoundEngine> inner) : inner_(std::move(inner)) {}

  void set_frame(std::uint64_t frame) { frame_.store(frame); }
  // Stamps each call with this clock (ms); set before the first call.
  void set_stamp(std::function<double()> now_ms) {
    std::lock_guard lock(mutex_);
    stamp_ = std::move(now_ms);
  }
  std::vector<SoundRecord> records() const;
  // The records from index `first` on (none when there are not that many):
  // a wait that has read the first ones copies only what came after.
  std::vector<SoundRecord> records_from(std::size_t first) const;
  // The listener's last pose, none before the first.
  std::optional<SoundRecord> listener() const;
  // The last 3D start whose name matches `pattern` whole, if any.
  std::optional<SoundRecord> last_3d_play(const std::regex& pattern) const;
  // Channels started and neither stopped nor found ended.
  std::vector<std::uint64_t> live_channels();
  tessal::audio::SoundEngine& inner() { return *inner_; }

  bool offers(tessal::audio::EngineOperation operation) const override { return inner_->offers(operation); }
  std::string get_spatial_backend() override { return inner_->get_spatial_backend(); }
  void set_spatial_backend(const std::string& backend) override { inner_->set_spatial_backend(backend); }
  bool is_fmod_loaded() override { return inner_->is_fmod_loaded(); }
  bool is_steamaudio_loaded() override { return inner_->is_steamaudio_loaded(); }
  std::map<std::string, std::string> get_engine_info() override { return inner_->get_engine_info(); }
  bool load_sound(const std::string& key, const std::string& filename) override {
    return inner_->load_sound(key, filename);
  }
  bool load_sound_from_memory(const std::string& key, std::span<const std::uint8_t> bytes) override {
    return inner_->load_sound_from_memory(key, bytes);
  }
  std::uint64_t play_sound(const std::string& filename, std::optional<double> volume,
                           std::optional<bool> looping) override;
  std::uint64_t play_3d(const std::string& filename, double x, double y, double z, std::optional<double> volume,
                        std::optional<bool> looping, std::optional<bool> use_binaural,
                        std::optional<double> max_distance) override;
  void stop_channel(std::uint64_t channel_id) override;
  bool is_channel_playing(std::uint64_t channel_id) override { return inner_->is_channel_playing(channel_id); }
  void set_channel_position(std::uint64_t id, double x, double y, double z) override {
    inner_->set_channel_position(id, x, y, z);
  }
  void set_channel_volume(std::uint64_t channel_id, double volume) override;
  void set_channel_pitch(std::uint64_t id, double pitch) override { inner_->set_channel_pitch(id, pitch); }
  bool set_channel_reverb_wet(std::uint64_t id, double wet) override { return inner_->set_channel_reverb_wet(id, wet); }
  void set_channel_material(std::uint64_t id, const std::string& material) override {
    inner_->set_channel_material(id, material);
  }
  void set_channel_transmission(std::uint64_t id, double volume, double alpha) override {
    inner_->set_channel_transmission(id, volume, alpha);
  }
  // Passed on; the pose is kept for the bearings and logged once per frame.
  void set_listener_position(double x, double y, double z, double fx, double fy, double fz, double ux, double uy,
                             double uz) override;
  bool set_reverb_properties(std::span<const double> properties) override {
    return inner_->set_reverb_properties(properties);
  }
  void update() override { inner_->update(); }
  void update_map_acoustics(const tessal::audio::AcousticGeometry& geometry) override {
    inner_->update_map_acoustics(geometry);
  }
  void close() override { inner_->close(); }

 private:
  void record(SoundRecord record);

  std::shared_ptr<tessal::audio::SoundEngine> inner_;
  std::atomic<std::uint64_t> frame_{0};
  std::function<double()> stamp_;
  mutable std::mutex mutex_;
  std::vector<SoundRecord> records_;
  std::map<std::uint64_t, std::string> live_;
  std::optional<SoundRecord> listener_;  // the last pose
};

}  // namespace game_client::testing
