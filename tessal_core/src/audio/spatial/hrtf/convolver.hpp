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
// All memory is per voice and allocated in the constructor; the mixer thread
// allocates nothing here.
#pragma once

#include <array>
#include <cstddef>

#include "tessal_core/src/audio/spatial/hrtf/hrtf_set.hpp"

namespace tessal_core::audio::hrtf {

class BinauralConvolver {
 public:
  static constexpr std::size_t kBlock = 1024;
  // A changed response is reached in this many equal steps across a block.
  static constexpr std::size_t kCoefficientSteps = 32;
  // Largest change of a filter per step (L1 norm, relative to the louder ear's filter).
  static constexpr float kMaxStepShare = 0.01f;

  BinauralConvolver();

  // Renders one block of kBlock mono samples into left and right through
  // `response`; a response different from the previous block's is stepped to.
  void process(const float* mono, const HrirResponse& response, float* left, float* right);

 private:
  static constexpr std::size_t kHistory = kMaxHrirDelay + 1;
  // Delayed samples kept before each ear's block: the filter reads kHrirTaps - 1
  // of them; a whole number of 64-byte vectors keeps the block aligned, so the
  // AVX-512 filter reads aligned vectors only (delayed_ is 64-byte aligned,
  // which new, make_shared and the stack all honour).
  static constexpr std::size_t kFilterHistory = (kHrirTaps + 15) / 16 * 16;
  static_assert(kFilterHistory >= kHrirTaps - 1 && (kFilterHistory + kBlock) % 16 == 0);
  // Input history: [kHistory earlier samples | current block].
  std::array<float, kHistory + kBlock> input_{};
  // Per ear: [kFilterHistory earlier delayed samples | current block delayed].
  alignas(64) std::array<std::array<float, kFilterHistory + kBlock>, 2> delayed_{};
  std::array<float, kBlock> old_out_{};  // the old filter's output while crossfading
  HrirResponse current_{};
  std::array<int, 2> current_delay_{};
  bool primed_ = false;  // false until the first block: start on the response asked
};

}  // namespace tessal_core::audio::hrtf
