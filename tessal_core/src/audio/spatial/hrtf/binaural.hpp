// The binaural path of a 3D voice: a per-voice DSP on the mixer thread.
//
// Each block the DSP mixes the voice down to mono, applies the voice's
// transmission (a volume and a one-pole low-pass, ramped linearly from the
// previous block's values to the targets), convolves it with the HRTF pair for
// the source's direction as heard by the listener, scales it by the distance
// gain (ramped the same way) and clamps every sample to +-0.95.
//
// Listener space: positions and directions reach this layer with their x
// negated (the caller's frame has +x to the right with forward +z and up +y;
// the listener space is right-handed). The listener record is one per process,
// shared by every engine, written by the caller's thread and read by the
// mixer threads as relaxed atomics: a block may see a vector half updated and
// the next block corrects it.
//
// The mixer thread never allocates, locks or calls libmysofa here: the HRTF
// set's tables are built at load (hrtf_set.hpp), what a voice keeps from block
// to block is a member of its state, and a block's scratch is on the stack.
//
// BinauralChannelState is shared by the engine (which writes the source
// position and the transmission targets, as atomics) and the voice's DSP
// (which alone touches everything else). Reference counting keeps it alive
// for whichever lets go last, so stopping a voice never frees state that the
// mixer still reads.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "tessal_core/src/audio/mixer.hpp"
#include "tessal_core/src/audio/spatial/hrtf/convolver.hpp"
#include "tessal_core/src/audio/spatial/hrtf/hrtf_set.hpp"

namespace tessal_core::audio::hrtf {

// Distance below which a binaural voice plays at full level; beyond it the
// level falls as 1/distance (gain min(2.5 / d, 1)).
inline constexpr float kFullLevelDistance = 2.5f;
// Output samples of a binaural voice are clamped to this magnitude.
inline constexpr float kBinauralClamp = 0.95f;

struct ListenerSnapshot {
  Vec3 position, ahead, up;
};

// The process-wide binaural listener, in listener space.
class ListenerState {
 public:
  static ListenerState& instance();
  void store(Vec3 position, Vec3 ahead, Vec3 up);
  ListenerSnapshot load() const;

 private:
  ListenerState() = default;
  std::atomic<float> v_[9] = {0, 0, 0, 0, 0, 1, 0, 1, 0};
};

// Gain for a source at `source` heard at `listener` (both listener space):
// 0 at or beyond `max_distance` when that is above 0; 1 up to 2.5; else 2.5 / d.
// A non-finite distance (NaN positions) gives 0: silence rather than noise.
float distance_gain(Vec3 source, Vec3 listener, float max_distance);

// Direction of `source` as heard by the listener, in SOFA coordinates
// (x ahead, y left, z up), not normalised. Degenerate input gives ahead.
Vec3 relative_direction(Vec3 source, const ListenerSnapshot& listener);

class BinauralChannelState {
 public:
  // The filter and the output stage run in `form`, which must be one the
  // processor runs (simd::available).
  BinauralChannelState(std::shared_ptr<HrtfSet> hrtf, Vec3 source, float max_distance, float initial_gain,
                       simd::Form form = simd::best_form());

  // Caller's thread.
  void set_source_position(Vec3 p);
  Vec3 source_position() const;
  void set_targets(float volume, float alpha);
  float target_volume() const { return target_volume_.load(std::memory_order_relaxed); }
  float target_alpha() const { return target_alpha_.load(std::memory_order_relaxed); }
  float max_distance() const { return max_distance_; }

  // Mixer thread: one block (see the file note).
  void process(const float* in, int in_channels, float* out, int out_channels, std::size_t frames);

 private:
  std::shared_ptr<HrtfSet> hrtf_;
  std::atomic<float> sx_, sy_, sz_;
  std::atomic<float> target_volume_{1.0f};
  std::atomic<float> target_alpha_{1.0f};
  const float max_distance_;

  // Mixer-thread state, all allocated with the state.
  float current_gain_;
  float current_volume_ = 1.0f;
  float current_alpha_ = 1.0f;
  float filter_memory_ = 0.0f;
  BinauralConvolver convolver_;
  // Each ear times the distance gain, ramped, clamped and interleaved.
  void (*stereo_output_)(const float* left, const float* right, float* out, float from_gain, float to_gain);
  HrirResponse response_;
  Vec3 response_direction_{};
  bool have_response_ = false;
};

// The DSP hook that runs a state on the mixer thread.
class BinauralDsp final : public VoiceDsp {
 public:
  explicit BinauralDsp(std::shared_ptr<BinauralChannelState> state) : state_(std::move(state)) {}
  void process(const float* in, int in_channels, float* out, int out_channels, std::size_t frames) override {
    state_->process(in, in_channels, out, out_channels, frames);
  }

 private:
  std::shared_ptr<BinauralChannelState> state_;
};

// A new state for a source at `source` (listener space) with the distance gain
// it has now; `max_distance` below 0 counts as 0 (no cut-off). Null without a set.
std::shared_ptr<BinauralChannelState> create_binaural_channel(std::shared_ptr<HrtfSet> hrtf, Vec3 source,
                                                              std::optional<float> max_distance);

}  // namespace tessal_core::audio::hrtf
