#include "tessal_core/src/audio/spatial/hrtf/convolver.hpp"
#include "tessal_core/src/audio/spatial/hrtf/simd.hpp"

#include <algorithm>
#include <cstring>

namespace tessal_core::audio::hrtf {
namespace {

using namespace simd;

}  // namespace

BinauralConvolver::BinauralConvolver(std::size_t block, std::size_t partitions)
    : block_(block),
      partitions_(std::max<std::size_t>(partitions, 1)),
      bins_(block + 1),
      fft_(2 * block),
      time_(2 * block, 0.0f),
      fdl_re_(partitions_ * bins_, 0.0f),
      fdl_im_(partitions_ * bins_, 0.0f) {}

BinauralConvolver::Scratch& BinauralConvolver::scratch() {
  thread_local Scratch s;
  if (s.acc_re.size() < bins_) {
    s.acc_re.resize(bins_);
    s.acc_im.resize(bins_);
    s.old_l.resize(block_);
    s.old_r.resize(block_);
  }
  return s;
}

void BinauralConvolver::accumulate(const HrtfFilter& f, float* out_l, float* out_r) {
  const std::size_t parts = std::min(partitions_, f.partitions);
  Scratch& sc = scratch();
  for (int ear = 0; ear < 2; ++ear) {
    const float* hre = ear == 0 ? f.left_re.data() : f.right_re.data();
    const float* him = ear == 0 ? f.left_im.data() : f.right_im.data();
    float* ar = sc.acc_re.data();
    float* ai = sc.acc_im.data();
    for (std::size_t q = 0; q < parts; ++q) {
      // Partition q of the filter meets the input spectrum from q blocks ago.
      const std::size_t slot = (head_ + partitions_ - q) % partitions_;
      const float* xr = fdl_re_.data() + slot * bins_;
      const float* xi = fdl_im_.data() + slot * bins_;
      const float* hr = hre + q * bins_;
      const float* hi = him + q * bins_;
      // The first partition sets the sum, later ones add to it.
      std::size_t k = 0;
      if (q == 0) {
        for (; k + 4 <= bins_; k += 4) {
          const v4 a = load4(xr + k), b = load4(xi + k), c = load4(hr + k), d = load4(hi + k);
          store4(ar + k, a * c - b * d);
          store4(ai + k, a * d + b * c);
        }
        for (; k < bins_; ++k) {
          ar[k] = xr[k] * hr[k] - xi[k] * hi[k];
          ai[k] = xr[k] * hi[k] + xi[k] * hr[k];
        }
        continue;
      }
      for (; k + 4 <= bins_; k += 4) {
        const v4 a = load4(xr + k), b = load4(xi + k), c = load4(hr + k), d = load4(hi + k);
        store4(ar + k, load4(ar + k) + (a * c - b * d));
        store4(ai + k, load4(ai + k) + (a * d + b * c));
      }
      for (; k < bins_; ++k) {
        ar[k] += xr[k] * hr[k] - xi[k] * hi[k];
        ai[k] += xr[k] * hi[k] + xi[k] * hr[k];
      }
    }
    if (parts == 0) {
      std::fill_n(ar, bins_, 0.0f);
      std::fill_n(ai, bins_, 0.0f);
    }
    fft_.inverse_tail(ar, ai, block_, ear == 0 ? out_l : out_r);
  }
}

void BinauralConvolver::process(const float* mono, const std::shared_ptr<const HrtfFilter>& filter,
                                float* left, float* right) {
  std::copy(time_.begin() + static_cast<std::ptrdiff_t>(block_), time_.end(), time_.begin());
  std::copy(mono, mono + block_, time_.begin() + static_cast<std::ptrdiff_t>(block_));
  head_ = (head_ + 1) % partitions_;
  fft_.forward(time_.data(), fdl_re_.data() + head_ * bins_, fdl_im_.data() + head_ * bins_);

  if (!filter) {
    std::fill(left, left + block_, 0.0f);
    std::fill(right, right + block_, 0.0f);
    current_.reset();
    return;
  }
  const bool crossfade = current_ && current_ != filter && current_->key != filter->key;
  Scratch& sc = scratch();
  float* old_l = sc.old_l.data();
  float* old_r = sc.old_r.data();
  if (crossfade) accumulate(*current_, old_l, old_r);
  accumulate(*filter, left, right);
  if (crossfade) {
    const float step = 1.0f / static_cast<float>(block_);
    for (std::size_t i = 0; i < block_; ++i) {
      const float f = static_cast<float>(i) * step;
      left[i] = old_l[i] + f * (left[i] - old_l[i]);
      right[i] = old_r[i] + f * (right[i] - old_r[i]);
    }
  }
  current_ = filter;
}

}  // namespace tessal_core::audio::hrtf
