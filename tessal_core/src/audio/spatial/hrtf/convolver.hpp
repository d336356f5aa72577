// Binaural convolution of one mono voice: uniformly partitioned overlap-save.
//
// Each block of `block` input samples is transformed once (FFT of 2 * block,
// the previous block in front) into a frequency-domain delay line; the output
// for each ear is the inverse transform of the sum over partitions of delayed
// input spectra times filter partitions, of which the last `block` samples are
// valid (overlap-save). With the KEMAR set at 48 kHz (558 taps, 1024-frame
// blocks) there is one partition, so a block costs one forward and two
// inverse transforms of 2048 real points.
//
// A change of filter crossfades: that block is also rendered with the old
// filter and the two outputs are blended linearly across the block, so a
// moving source never clicks. The delay line is shared by both, so the switch
// is seamless.
//
// Per-voice memory (input history and spectra) is allocated in the
// constructor; block scratch is per thread and allocated on its first use, so
// a steady mixer thread allocates nothing. Used only by the mixer thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "tessal_core/src/audio/spatial/hrtf/fft.hpp"
#include "tessal_core/src/audio/spatial/hrtf/hrtf_set.hpp"

namespace tessal_core::audio::hrtf {

class BinauralConvolver {
 public:
  BinauralConvolver(std::size_t block, std::size_t partitions);

  // Renders one block of `block()` mono samples into left and right through
  // `filter`. A filter different from the previous call's is crossfaded in.
  void process(const float* mono, const std::shared_ptr<const HrtfFilter>& filter, float* left, float* right);

  std::size_t block() const { return block_; }

 private:
  // Scratch for one block (per thread, shared by every voice the thread renders).
  struct Scratch {
    std::vector<float> acc_re, acc_im, old_l, old_r;
  };
  Scratch& scratch();
  void accumulate(const HrtfFilter& f, float* out_l, float* out_r);

  std::size_t block_;
  std::size_t partitions_;
  std::size_t bins_;
  RealFft fft_;
  std::vector<float> time_;             // [previous block | current block]
  std::vector<float> fdl_re_, fdl_im_;  // partitions x bins, ring
  std::size_t head_ = 0;                // ring slot of the newest spectrum
  std::shared_ptr<const HrtfFilter> current_;
};

}  // namespace tessal_core::audio::hrtf
