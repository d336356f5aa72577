// HRTF filters from a SOFA file, ready for partitioned FFT convolution.
//
// libmysofa reads the set (resampled to the mixer rate) and interpolates an
// impulse response pair for any direction. A lookup costs a few microseconds
// and the FFT of the pair a few more, so filters are cached per direction:
// directions are snapped to a grid of kDirectionStepDegrees in azimuth and
// elevation, which is finer than the measured set (about 5-10 degrees apart), so
// snapping adds no audible error while the cache stays small. The convolver
// crossfades whenever the snapped direction changes, so stepping from one grid
// cell to the next never clicks.
//
// One HrtfSet per file path per process (`open` shares it); lookups are
// thread-safe (a short lock around the cache; the mixer threads of several
// engines may share a set).
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tessal_core/src/audio/spatial/hrtf/fft.hpp"

struct MYSOFA_EASY;

namespace tessal_core::audio::hrtf {

// A left/right filter pair in the frequency domain, split into `partitions`
// blocks of `block` samples each (uniformly partitioned convolution). Bin p of
// partition q is at [q * (block + 1) + p]. Spectra already carry the 1/(2*block)
// normalisation of the inverse transform.
struct HrtfFilter {
  int key = -1;
  std::size_t partitions = 0;
  std::vector<float> left_re, left_im, right_re, right_im;
};

class HrtfSet {
 public:
  // The SOFA file read for the mixer's `sample_rate` and convolved in blocks of
  // `block` frames. The set is shared per (path, rate, block) in this process;
  // a path that failed to load fails again (with the same message) without
  // another attempt. Returns null and sets `error` on failure.
  static std::shared_ptr<HrtfSet> open(const std::string& path, int sample_rate, std::size_t block,
                                       std::string& error);

  ~HrtfSet();
  HrtfSet(const HrtfSet&) = delete;
  HrtfSet& operator=(const HrtfSet&) = delete;

  // Grid key of a direction in SOFA coordinates (x ahead, y left, z up). Any
  // vector works; a zero or non-finite vector counts as straight ahead.
  static int direction_key(float x, float y, float z);

  // The filter for grid cell `key` (from direction_key); never null.
  std::shared_ptr<const HrtfFilter> filter(int key);

  std::size_t block() const { return block_; }
  std::size_t partitions() const { return partitions_; }
  std::size_t ir_length() const { return ir_length_; }

 private:
  HrtfSet() = default;
  std::shared_ptr<const HrtfFilter> build(int key);

  MYSOFA_EASY* easy_ = nullptr;
  std::size_t block_ = 0;
  int sample_rate_ = 0;
  std::size_t ir_length_ = 0;  // taps per ear from the file
  std::size_t partitions_ = 0;
  std::mutex mutex_;
  std::unordered_map<int, std::shared_ptr<const HrtfFilter>> cache_;
  std::unique_ptr<RealFft> fft_;
  std::vector<float> ir_l_, ir_r_, padded_, scratch_re_, scratch_im_;
};

}  // namespace tessal_core::audio::hrtf
