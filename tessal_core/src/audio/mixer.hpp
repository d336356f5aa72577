// Our mixer: voices, volume, pitch, looping, pause, the mixer's own 3D panning,
// a global reverb send and a DSP hook per voice. 48 kHz stereo float, rendered
// in fixed blocks of 1024 frames (the DSP hook always sees whole blocks).
//
// Threads. The mixer thread is whoever calls render(): the SDL audio callback
// for the device output, or the caller of the offline output. Every other call
// comes from the caller's thread. The two meet only through
//  - VoiceControl: per-voice parameters as relaxed atomics (volume, pitch,
//    send, pause, position, stop request) that the mixer reads once per block,
//    and the `finished` flag that only the mixer writes;
//  - a short lock around the queue of new voices, the queue of retired voices
//    and pending global settings (reverb, listener), taken once per block.
// Retired voices (and their DSP objects) are destroyed on the caller's thread
// by reap(), so the mixer thread frees nothing.
//
// Stopping. A stop never cuts a voice mid-wave (that is a click): the mixer
// fades it out over kStopFadeFrames with a raised cosine and, for a voice
// with a DSP, renders one more block of silence through the DSP so that its
// filter tail rings out. The voice's slot is handed back the moment stop() is
// called, so a new voice can start at once even when kMaxVoices are playing;
// the fading voice lives on outside the budget for at most two blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "tessal_core/src/audio/reverb.hpp"
#include "tessal_core/src/audio/sound_data.hpp"

namespace tessal_core::audio {

inline constexpr int kSampleRate = 48000;
inline constexpr std::size_t kBlockFrames = 1024;
inline constexpr int kOutputChannels = 2;
// The pitch (a playback-rate multiplier, 1 = original) a voice can usefully
// take: six octaves either way. Above kMaxPitch a voice would skip most of a
// sound per block, so a higher pitch is clamped to it. Below kMinPitch the
// voice crawls (a 1 kHz tone falls under 16 Hz, below hearing, and a
// one-second sound holds its slot for over a minute; at 1e-30 a step no longer
// moves the read position at all, so the voice holds one sample, a constant
// offset, and its slot for good): such a pitch is refused like a non-positive one.
inline constexpr float kMinPitch = 1.0f / 64.0f;
inline constexpr float kMaxPitch = 64.0f;
// Most voices alive at once, as the mixer is opened; plays beyond it fail.
inline constexpr std::size_t kMaxVoices = 512;
// Stopped voices still fading out (or ringing out through their DSP) are
// outside the budget; together with the live ones they never exceed this, so
// every list the mixer thread fills can be reserved up front.
inline constexpr std::size_t kMaxVoiceObjects = 2 * kMaxVoices;
// Fade-out of a stopped voice: about 5 ms, short enough to sound immediate,
// long enough that a raised-cosine fade adds no step larger than the signal's own.
inline constexpr std::size_t kStopFadeFrames = 256;
// Volume and reverb-send bounds (+20 dB). Above this no asset is meant to be
// amplified; an absurd value (1e30) would otherwise saturate the mix and,
// through the shared reverb, every voice for many seconds.
inline constexpr float kMaxVoiceVolume = 10.0f;
inline constexpr float kMaxReverbSend = 10.0f;

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

// A per-voice effect at the head of the voice's chain (after its volume).
class VoiceDsp {
 public:
  virtual ~VoiceDsp() = default;
  // Mixer thread, once per block while the voice plays. `in` holds `frames`
  // interleaved frames of `in_channels`; `out` receives `frames` interleaved
  // frames of `out_channels`.
  virtual void process(const float* in, int in_channels, float* out, int out_channels,
                       std::size_t frames) = 0;
};

// How a voice without a DSP reaches the two output channels.
enum class Positioning : std::uint8_t {
  flat,      // mono to both channels at full level, stereo as is
  mixer_3d,  // mono mix panned and attenuated from its position and the listener
};

// Caller-side handle of one voice. All setters are safe from any thread.
class VoiceControl {
 public:
  void set_volume(float v) { volume_.store(v, std::memory_order_relaxed); }
  void set_pitch(float p) { pitch_.store(p, std::memory_order_relaxed); }
  void set_reverb_send(float s) { send_.store(s, std::memory_order_relaxed); }
  void set_paused(bool p) { paused_.store(p, std::memory_order_relaxed); }
  void set_position(Vec3 p);
  // Linear fall-off from 1 at `min_d` to 0 at `max_d` instead of the default inverse one.
  void set_linear_rolloff(float min_d, float max_d);
  // Fades the voice out and hands its slot back at once.
  void stop() {
    stop_.store(true, std::memory_order_release);
    release_slot();
  }

  // False once stopped or once the mixer has played it to its end.
  bool is_playing() const {
    return !stop_.load(std::memory_order_acquire) && !finished_.load(std::memory_order_acquire);
  }
  bool finished() const { return finished_.load(std::memory_order_acquire); }

 private:
  friend class Mixer;
  // Gives the voice's place in the budget back, once (stop or natural end).
  void release_slot() {
    if (slots_ && !slot_released_.exchange(true, std::memory_order_acq_rel))
      slots_->fetch_sub(1, std::memory_order_acq_rel);
  }
  std::shared_ptr<std::atomic<std::size_t>> slots_;  // the mixer's live-voice count
  std::atomic<bool> slot_released_{false};
  std::atomic<float> volume_{1.0f};
  std::atomic<float> pitch_{1.0f};
  std::atomic<float> send_{1.0f};
  std::atomic<bool> paused_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<float> px_{0}, py_{0}, pz_{0};
  std::atomic<bool> linear_{false};
  std::atomic<float> min_d_{1.0f}, max_d_{10000.0f};
};

struct PlayRequest {
  std::shared_ptr<const SoundData> sound;
  bool looping = false;
  Positioning positioning = Positioning::flat;
  std::unique_ptr<VoiceDsp> dsp;  // optional; replaces the positioning
  // Starts paused, so the caller can set it up completely before it is heard.
  bool start_paused = false;
};

class Mixer {
 public:
  Mixer();
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // Starts a voice at the next block. Set up the returned control (volume,
  // position, ...) before the next block for the voice's first block to use it
  // (the offline output renders only when asked; the device may render at any
  // time, as with any mixer). Null when the sound is empty or kMaxVoices are alive.
  std::shared_ptr<VoiceControl> play(PlayRequest request);

  // The listener of the mixer's own 3D panning (the caller's coordinates:
  // right is up x forward, so +x is right with forward +z and up +y).
  void set_listener(Vec3 position, Vec3 forward, Vec3 up);

  // Global reverb; false (and nothing changes) when the values are invalid.
  bool set_reverb_properties(const ReverbProperties& p);

  // Mixer thread: renders `frames` interleaved stereo frames.
  void render(float* out, std::size_t frames);

  // Caller's thread: destroys voices that ended or were stopped.
  void reap();

  // Voices started and not yet reaped (includes finished ones waiting for reap()).
  std::size_t voice_count();

 private:
  struct Voice;
  void render_block();
  void mix_voice(Voice& v);
  // Takes the retired voices out under the lock; the caller destroys them unlocked.
  std::vector<std::unique_ptr<Voice>> take_retired();

  std::mutex mutex_;  // guards the four fields below; held briefly
  std::vector<std::unique_ptr<Voice>> incoming_;
  std::vector<std::unique_ptr<Voice>> retired_;
  bool reverb_dirty_ = false;
  ReverbProperties pending_reverb_ = kReverbOff;
  std::size_t alive_ = 0;  // voices not yet reaped
  std::shared_ptr<std::atomic<std::size_t>> slots_ = std::make_shared<std::atomic<std::size_t>>(0);

  std::atomic<float> listener_[9] = {0, 0, 0, 0, 0, 1, 0, 1, 0};

  // Mixer-thread state.
  std::vector<std::unique_ptr<Voice>> active_;
  std::vector<std::unique_ptr<Voice>> to_retire_;
  FdnReverb reverb_;
  std::vector<float> block_;               // rendered block, interleaved stereo
  std::vector<float> send_bus_;            // reverb input, interleaved stereo
  std::vector<float> voice_out_;           // one voice's stereo output
  std::vector<float> voice_in_;            // one voice's source block (up to stereo)
  std::size_t block_used_ = kBlockFrames;  // frames of block_ already handed out
};

}  // namespace tessal_core::audio
