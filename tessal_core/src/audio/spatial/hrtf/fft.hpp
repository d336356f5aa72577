// Real-input FFT: the preparation of the HRTF set's minimum-phase filters at
// load (hrtf_set.cpp) and the spectral measurements of the audio tests.
//
// A real transform of size N runs as one complex transform of size N/2 plus a
// twiddle pass (the classic "pack even/odd samples" trick), which halves the
// work of a plain complex transform. Data is kept split (separate real and
// imaginary arrays) so the butterfly loops vectorise without -ffast-math and
// without std::complex's slow NaN-checking multiply. bench_audio measures it
// against kissfft, the packaged FFT, on 2048 and 4096 points: it is measurably
// faster there (about 2.4 times), so it stays.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace tessal_core::audio::hrtf {

class RealFft {
 public:
  // `size` must be a power of two, at least 4; throws std::invalid_argument otherwise.
  explicit RealFft(std::size_t size);

  std::size_t size() const { return n_; }
  // Number of spectrum bins: size / 2 + 1 (DC to Nyquist).
  std::size_t bins() const { return n_ / 2 + 1; }

  // Forward transform of `size` real samples into `bins()` complex bins.
  // Unnormalised. Safe to use from several threads (scratch space is per thread).
  void forward(const float* in, float* re, float* im);

  // Inverse of `forward`, unnormalised: inverse(forward(x)) == size * x.
  // Only bins 0..size/2 are read; the imaginary parts of DC and Nyquist are ignored.
  void inverse(const float* re, const float* im, float* out);
  // The same, writing only samples [first, size) to out[0 .. size - first);
  // `first` must be even. (Overlap-save keeps only the tail of each block.)
  void inverse_tail(const float* re, const float* im, std::size_t first, float* out);

 private:
  // Complex transform of half_ points read from src (element i at src[i *
  // stride]) into re/im in natural order.
  void complex_fft(const float* src_re, const float* src_im, std::size_t stride, float* re, float* im,
                   bool inverse);

  std::size_t n_;     // real transform size
  std::size_t half_;  // complex transform size
  struct Plan {
    std::vector<std::size_t> bitrev;        // bit-reversal permutation of the complex transform
    std::vector<float> stage_re, stage_im;  // per-stage twiddles, stages laid out back to back
    std::vector<float> post_re, post_im;    // e^{-2 pi i k / n} for the real/complex split
  };
  static std::shared_ptr<const Plan> make_plan(std::size_t size);
  float* scratch();

  std::shared_ptr<const Plan> plan_;  // shared by every transform of this size
};

}  // namespace tessal_core::audio::hrtf
