// A recording sound engine for the sound layer's tests.
//
// It records every call as one line of text ("play_sound x 1 0"), hands out
// channel ids from 1 upwards, keeps a voice playing until it is stopped or a
// test ends it, and can be told to refuse loads, start no voice, lack optional
// operations or throw. Its map acoustics trace a straight ray from the
// listener to every positioned voice through a FakeGeometry's walls, like the
// native engine does, so tests can watch occlusion change frame by frame.
// Thread-safe: the threads test loads and plays on two threads.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tessal/audio/acoustic_map.hpp"
#include "tessal/audio/sound_engine.hpp"

namespace tessal::audio::testing {

struct Wall {
  double x1, z1, x2, z2;
};

// Walls in the ground plane (x, z); each wall lets `transmission` of the level through.
class FakeGeometry : public AcousticGeometry {
 public:
  int add_wall(const Wall& wall);
  void remove_wall(int id);
  std::map<int, Wall> walls() const;

 private:
  mutable std::mutex mutex_;
  std::map<int, Wall> walls_;
  int next_id_ = 1;
};

// A map holding optional geometry, as an engine map does.
class FakeMap : public AcousticMap {
 public:
  explicit FakeMap(const AcousticGeometry* geometry) : geometry_(geometry) {}
  const AcousticGeometry* acoustic_geometry() const override { return geometry_; }

 private:
  const AcousticGeometry* geometry_;
};

class FakeEngine : public SoundEngine {
 public:
  // The volume and low-pass coefficient a voice behind one wall gets.
  static constexpr double kWallVolume = 0.25;
  static constexpr double kWallAlpha = 0.08;

  struct Voice {
    std::string name;
    bool is_3d = false;
    std::array<double, 3> position{};
    double volume = 1.0;
    bool looping = false;
    double occlusion_volume = 1.0;
    double occlusion_alpha = 1.0;
  };

  // Configuration.
  void lack(EngineOperation operation);
  void refuse_loads_of(const std::string& key);
  void start_no_voices(bool value);
  void throw_on(const std::string& operation);
  void set_engine_info(std::map<std::string, std::string> info);
  // Ends a voice as if its sound reached its end.
  void finish(std::uint64_t channel_id);

  // Inspection.
  std::vector<std::string> calls() const;
  std::vector<std::string> calls_named(const std::string& operation) const;
  void clear_calls();
  std::set<std::uint64_t> playing() const;
  Voice voice(std::uint64_t channel_id) const;
  std::set<std::string> loaded() const;
  std::vector<std::vector<double>> reverb_calls() const;

  // SoundEngine.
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

 private:
  void record(const std::string& line);                  // mutex held
  void maybe_throw(const std::string& operation) const;  // mutex held

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::set<EngineOperation> lacking_;
  std::set<std::string> refused_loads_;
  std::set<std::string> throwing_;
  std::set<std::string> loaded_;
  std::map<std::uint64_t, Voice> voices_;
  std::set<std::uint64_t> playing_;
  std::vector<std::vector<double>> reverb_calls_;
  std::map<std::string, std::string> info_{
      {"fmod_loaded", "true"}, {"steamaudio_loaded", "true"}, {"spatial_backend", "steamaudio"}};
  std::string backend_ = "steamaudio";
  std::array<double, 3> listener_{};
  std::uint64_t next_id_ = 1;
  bool no_voices_ = false;
  bool open_ = true;
};

}  // namespace tessal::audio::testing
