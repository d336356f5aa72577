#include "tessal_core/src/audio/spatial/hrtf/fft.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tessal_core::audio::hrtf {

RealFft::RealFft(std::size_t size) : n_(size), half_(size / 2) {
  if (size < 4 || (size & (size - 1)) != 0) {
    throw std::invalid_argument("RealFft size must be a power of two of at least 4");
  }
  bitrev_.resize(half_);
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < half_) ++bits;
  for (std::size_t i = 0; i < half_; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) {
      if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
    }
    bitrev_[i] = r;
  }
  // Stage with half-width h uses twiddles e^{-2 pi i j / (2h)}, j < h; the
  // tables of all stages total half_ - 1 entries (1 + 2 + ... + half_/2).
  stage_re_.resize(half_);
  stage_im_.resize(half_);
  for (std::size_t h = 1; h < half_; h <<= 1) {
    for (std::size_t j = 0; j < h; ++j) {
      const double a = -std::numbers::pi * static_cast<double>(j) / static_cast<double>(h);
      stage_re_[h - 1 + j] = static_cast<float>(std::cos(a));
      stage_im_[h - 1 + j] = static_cast<float>(std::sin(a));
    }
  }
  post_re_.resize(half_ + 1);
  post_im_.resize(half_ + 1);
  for (std::size_t k = 0; k <= half_; ++k) {
    const double a = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n_);
    post_re_[k] = static_cast<float>(std::cos(a));
    post_im_[k] = static_cast<float>(std::sin(a));
  }
  zr_.resize(half_);
  zi_.resize(half_);
}

void RealFft::complex_fft(float* re, float* im, bool inverse) {
  for (std::size_t i = 0; i < half_; ++i) {
    const std::size_t j = bitrev_[i];
    if (j > i) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  const float sign = inverse ? -1.0f : 1.0f;
  for (std::size_t h = 1; h < half_; h <<= 1) {
    const float* wr = stage_re_.data() + (h - 1);
    const float* wi = stage_im_.data() + (h - 1);
    for (std::size_t base = 0; base < half_; base += 2 * h) {
      float* ar = re + base;
      float* ai = im + base;
      float* br = ar + h;
      float* bi = ai + h;
      for (std::size_t j = 0; j < h; ++j) {
        const float c = wr[j];
        const float s = sign * wi[j];
        const float tr = br[j] * c - bi[j] * s;
        const float ti = br[j] * s + bi[j] * c;
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] += tr;
        ai[j] += ti;
      }
    }
  }
}

void RealFft::forward(const float* in, float* re, float* im) {
  for (std::size_t i = 0; i < half_; ++i) {
    zr_[i] = in[2 * i];
    zi_[i] = in[2 * i + 1];
  }
  complex_fft(zr_.data(), zi_.data(), false);
  // Split Z into the spectra of the even (Fe) and odd (Fo) samples:
  // X[k] = Fe[k] + W^k Fo[k], Fe = (Z[k] + conj Z[h-k]) / 2, Fo = (Z[k] - conj Z[h-k]) / 2i.
  for (std::size_t k = 0; k <= half_; ++k) {
    const std::size_t a = k % half_;
    const std::size_t b = (half_ - k) % half_;
    const float zr = zr_[a], zi = zi_[a];
    const float cr = zr_[b], ci = -zi_[b];
    const float fer = 0.5f * (zr + cr), fei = 0.5f * (zi + ci);
    // (Z - conjZ') / 2i = (di - i dr)/2 ... with d = Z - conjZ': d / (2i) = (d.im, -d.re) / 2
    const float dr = zr - cr, di = zi - ci;
    const float for_ = 0.5f * di, foi = -0.5f * dr;
    const float wr = post_re_[k], wi = post_im_[k];
    re[k] = fer + (wr * for_ - wi * foi);
    im[k] = fei + (wr * foi + wi * for_);
  }
}

void RealFft::inverse(const float* re, const float* im, float* out) {
  // Z[k] = Fe[k] + i Fo[k] with Fe = X[k] + conj X[h-k], Fo = (X[k] - conj X[h-k]) W^-k
  // (factors of 2 left in: the result is scaled by n, like the forward pass).
  for (std::size_t k = 0; k < half_; ++k) {
    const float xr = re[k], xi = (k == 0) ? 0.0f : im[k];
    const std::size_t m = half_ - k;
    const float yr = re[m], yi = (m == half_) ? 0.0f : -im[m];  // conj X[h-k]
    const float fer = xr + yr, fei = xi + yi;
    const float dr = xr - yr, di = xi - yi;
    const float wr = post_re_[k], wi = -post_im_[k];  // W^-k
    const float for_ = dr * wr - di * wi, foi = dr * wi + di * wr;
    zr_[k] = fer - foi;
    zi_[k] = fei + for_;
  }
  complex_fft(zr_.data(), zi_.data(), true);
  for (std::size_t i = 0; i < half_; ++i) {
    out[2 * i] = zr_[i];
    out[2 * i + 1] = zi_[i];
  }
}

}  // namespace tessal_core::audio::hrtf
