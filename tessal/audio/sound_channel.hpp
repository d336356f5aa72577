// SoundChannel: the handle of one playing voice.
//
// The sound manager creates one handle for every sound it starts and hands it
// out as a std::shared_ptr; the manager's own lists (kept plays, voice-budget
// groups) hold further references to the same handle. The handle owns its
// voice: when the last holder lets go, the destructor stops it. Channel id 0
// means the handle has no voice.
//
// The engine cannot pause a voice, so the handle remembers what it needs to
// start its sound again (name, 2D or 3D, position, volume, looping, reverb
// send): pausing releases the voice and play() starts a new one from the
// beginning under a new id.
//
// Engine calls are guarded: an exception from a per-voice call is swallowed,
// since these calls only adjust or tidy up. Only the two restarts (play() and
// a change of looping) let engine failures through. A handle stays harmless
// after its engine was closed: the engine ignores ids it no longer tracks.
//
// Thread safety: the manager's per-frame pruning reads a handle on the main
// thread while its holder may use it elsewhere, so each handle guards its
// fields with its own mutex, held for the short engine call it makes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace tessal::audio {

class SoundCache;
class SoundEngine;

// A position (x, y, z) in the engine's own frame.
using Position3D = std::array<double, 3>;

class SoundChannel {
 public:
  // Stores its arguments and calls nothing. `library`, when given, is the
  // manager's sound cache: a restart then plays only a name it allows.
  SoundChannel(std::shared_ptr<SoundEngine> engine, std::uint64_t channel_id, std::string sound_name = {},
               bool is_3d = false, Position3D position = {0.0, 0.0, 0.0}, bool looping = false,
               double reverb_wet = 0.0, std::optional<std::string> channel_group = std::nullopt,
               std::shared_ptr<SoundCache> library = nullptr);
  // Stops the voice; never throws.
  ~SoundChannel();

  SoundChannel(const SoundChannel&) = delete;
  SoundChannel& operator=(const SoundChannel&) = delete;

  std::uint64_t channel_id() const;
  std::optional<std::string> channel_group() const;
  bool is_3d() const;

  // Asks the engine; a voice found ended releases the handle (id 0).
  bool is_playing();

  std::string sound_name() const;
  // Used by the next restart; the playing voice is not touched.
  void set_sound_name(std::string name);

  Position3D position() const;
  // Stores the position and, on a bound 3D handle, moves the voice.
  void set_position(const Position3D& position);
  // Sequence form: fewer than two values are ignored; z defaults to 0.0 and
  // values after the third are ignored.
  void set_position(std::span<const double> values);

  double volume() const;
  // Stores and sends the volume, unclamped.
  void set_volume(double value);

  bool looping() const;
  // A change stops the voice (if any) and starts the sound again with the new
  // flag, even on a stopped handle; the restart's failures reach the caller.
  void set_looping(bool value);

  // Stored reverb send level.
  double reverb_wet() const;
  // Stores max(0, value) (NaN stores 0) and sends it to the voice.
  void set_reverb_wet(double value);

  void set_pitch(double value);
  void set_material(const std::string& material);
  void set_transmission(double volume, double alpha);

  // Stops the voice and unbinds the handle.
  void stop();
  // The engine cannot pause: the same as stop().
  void pause();
  // Starts the sound again from the beginning when the handle has no voice.
  void play();

 private:
  bool bound() const { return channel_id_ != 0 && engine_ != nullptr; }
  void stop_locked();
  void restart_locked();
  void send_reverb_wet_locked(double value);

  mutable std::mutex mutex_;
  std::shared_ptr<SoundEngine> engine_;
  std::uint64_t channel_id_;
  double volume_ = 1.0;
  bool looping_;
  std::string sound_name_;
  bool is_3d_;
  Position3D position_;
  double reverb_wet_;
  std::optional<std::string> channel_group_;
  std::shared_ptr<SoundCache> library_;
};

// Second name of the handle class.
using Sound3D = SoundChannel;

}  // namespace tessal::audio
