// Binaural rendering of one mono voice: an onset delay per ear, then a short
// minimum-phase filter per ear (HrtfSet's responses), in the time domain.
//
// Keeping the interaural delay apart from the filter is what makes a moving
// source cheap: a new direction only changes kHrirTaps coefficients and two
// delays. When they change between blocks, each ear's delayed signal
// crossfades linearly from the old delay to the new one, and the filter:
//  - for a small change (a source turning a few degrees a block, the common
//    case) steps from the old coefficients to the new in kCoefficientSteps
//    equal steps across the block; each step changes the filter by at most
//    kMaxStepShare of the louder ear's filter, far below anything audible,
//    and costs no more than the static filter;
//  - for a larger jump, runs both filters and crossfades their outputs
//    linearly across the block (twice the work, but rare).
// A block whose response did not change costs exactly the static filter.
//
// What a voice keeps is allocated with it and a block's scratch is on the
// stack: the mixer thread allocates nothing here. An ear whose delay holds
// filters the kept input in place; only a changing delay builds a delayed
// line. The filter runs in the best instruction-set form the processor has
// (simd.hpp), or in the one asked for.
#pragma once

#include <array>
#include <cstddef>

#include "tessal_core/src/audio/spatial/hrtf/hrtf_set.hpp"
#include "tessal_core/src/audio/spatial/hrtf/simd.hpp"

namespace tessal_core::audio::hrtf {

class BinauralConvolver {
 public:
  static constexpr std::size_t kBlock = 1024;
  // A changed response is reached in this many equal steps across a block.
  static constexpr std::size_t kCoefficientSteps = 32;
  // Largest change of a filter per step (L1 norm, relative to the louder ear's filter).
  static constexpr float kMaxStepShare = 0.01f;

  // `form` must be one the processor runs (simd::available).
  explicit BinauralConvolver(simd::Form form = simd::best_form());

  // Renders one block of kBlock mono samples into left and right through
  // `response`; a response different from the previous block's is stepped to.
  void process(const float* mono, const HrirResponse& response, float* left, float* right);

  // The same in two steps, for a caller that produces the block itself: where
  // the next kBlock mono samples go (written before render), then the render.
  float* next_block();
  void render(const HrirResponse& response, float* left, float* right);

 private:
  // Delayed samples before each ear's block: the filter reads kHrirTaps - 1
  // of them; a whole number of 64-byte vectors keeps the block aligned in the
  // block's delayed line (on the stack, 64-byte aligned), so the AVX-512
  // filter reads aligned vectors only.
  static constexpr std::size_t kFilterHistory = (kHrirTaps + 15) / 16 * 16;
  static_assert(kFilterHistory >= kHrirTaps - 1 && (kFilterHistory + kBlock) % 16 == 0);
  // Input kept before the block: the longest delay plus the filter's history,
  // so an ear whose delay holds filters the input in place.
  static constexpr std::size_t kInputHistory = kMaxHrirDelay + 1 + kFilterHistory;
  // Input: [kInputHistory earlier samples | current block].
  alignas(64) std::array<float, kInputHistory + kBlock> input_{};
  // Per ear: the last kFilterHistory samples of its delayed signal when its
  // last block crossfaded two delays (the input does not hold them then).
  std::array<std::array<float, kFilterHistory>, 2> crossfade_tail_{};
  std::array<bool, 2> crossfaded_{};
  HrirResponse current_{};
  std::array<int, 2> current_delay_{};
  bool primed_ = false;  // false until the first block: start on the response asked
  // The filter of this form: y[n] for n in [from, to) (multiples of 32) over
  // u[n - kHrirTaps + 1 .. n], and the stepped filter of a whole block.
  void (*fir_)(const float* u, const float* h, float* y, std::size_t from, std::size_t to);
  void (*stepped_)(const float* u, const float* from, const float* to, float* y);
  // u[n] = a[n] + (n + 1) / kBlock (b[n] - a[n]) across the block.
  void (*crossfade_)(const float* a, const float* b, float* u);
  // The form's filter reads only aligned vectors: every ear goes through a delayed line.
  bool aligned_input_ = false;
};

}  // namespace tessal_core::audio::hrtf
