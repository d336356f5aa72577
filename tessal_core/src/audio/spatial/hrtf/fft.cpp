#include "tessal_core/src/audio/spatial/hrtf/fft.hpp"

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace tessal_core::audio::hrtf {

RealFft::RealFft(std::size_t size) : n_(size), half_(size / 2) {
  if (size < 4 || (size & (size - 1)) != 0) {
    throw std::invalid_argument("RealFft size must be a power of two of at least 4");
  }
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < half_) ++bits;
  for (std::size_t i = 0; i < half_; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) {
      if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
    }
    if (r > i) swaps_.emplace_back(i, r);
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

namespace {

// Four floats processed as one; GCC and clang lower this to SSE on x86-64
// (and NEON on ARM) without -ffast-math or target-specific intrinsics.
using v4 = float __attribute__((vector_size(16)));
inline v4 load4(const float* p) {
  v4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, v4 v) { std::memcpy(p, &v, sizeof v); }
inline v4 reversed(v4 v) { return v4{v[3], v[2], v[1], v[0]}; }
inline v4 splat(float f) { return v4{f, f, f, f}; }

}  // namespace

void RealFft::complex_fft(float* re, float* im, bool inverse) {
  for (const auto& [i, j] : swaps_) {
    std::swap(re[i], re[j]);
    std::swap(im[i], im[j]);
  }
  const float sign = inverse ? -1.0f : 1.0f;
  std::size_t h = 1;
  if (half_ >= 4) {
    // The first two radix-2 stages as one radix-4 pass: their twiddles are 1
    // and -i (+i inverse), so it needs no multiplications.
    for (std::size_t b = 0; b < half_; b += 4) {
      const float a0r = re[b] + re[b + 1], a0i = im[b] + im[b + 1];
      const float a1r = re[b] - re[b + 1], a1i = im[b] - im[b + 1];
      const float a2r = re[b + 2] + re[b + 3], a2i = im[b + 2] + im[b + 3];
      const float a3r = re[b + 2] - re[b + 3], a3i = im[b + 2] - im[b + 3];
      const float tr = sign * a3i, ti = -sign * a3r;  // a3 * (-i) forward, a3 * i inverse
      re[b] = a0r + a2r, im[b] = a0i + a2i;
      re[b + 2] = a0r - a2r, im[b + 2] = a0i - a2i;
      re[b + 1] = a1r + tr, im[b + 1] = a1i + ti;
      re[b + 3] = a1r - tr, im[b + 3] = a1i - ti;
    }
    h = 4;
  }
  for (; h < half_; h <<= 1) {
    const float* wr = stage_re_.data() + (h - 1);
    const float* wi = stage_im_.data() + (h - 1);
    for (std::size_t base = 0; base < half_; base += 2 * h) {
      float* ar = re + base;
      float* ai = im + base;
      float* br = ar + h;
      float* bi = ai + h;
      if (h >= 4) {
        const v4 sv = {sign, sign, sign, sign};
        for (std::size_t j = 0; j < h; j += 4) {
          const v4 c = load4(wr + j), s = sv * load4(wi + j);
          const v4 xr = load4(br + j), xi = load4(bi + j);
          const v4 yr = load4(ar + j), yi = load4(ai + j);
          const v4 tr = xr * c - xi * s;
          const v4 ti = xr * s + xi * c;
          store4(br + j, yr - tr);
          store4(bi + j, yi - ti);
          store4(ar + j, yr + tr);
          store4(ai + j, yi + ti);
        }
        continue;
      }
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
  auto bin = [&](std::size_t k, std::size_t a, std::size_t b) {
    const float zr = zr_[a], zi = zi_[a];
    const float cr = zr_[b], ci = -zi_[b];
    const float fer = 0.5f * (zr + cr), fei = 0.5f * (zi + ci);
    const float dr = zr - cr, di = zi - ci;
    const float for_ = 0.5f * di, foi = -0.5f * dr;  // d / 2i
    const float wr = post_re_[k], wi = post_im_[k];
    re[k] = fer + (wr * for_ - wi * foi);
    im[k] = fei + (wr * foi + wi * for_);
  };
  bin(0, 0, 0);
  std::size_t k = 1;
  const v4 half = splat(0.5f);
  for (; k + 4 <= half_; k += 4) {  // the same, four bins at a time
    const v4 zr = load4(&zr_[k]), zi = load4(&zi_[k]);
    const v4 cr = reversed(load4(&zr_[half_ - k - 3])), ci = -reversed(load4(&zi_[half_ - k - 3]));
    const v4 fer = half * (zr + cr), fei = half * (zi + ci);
    const v4 for_ = half * (zi - ci), foi = -half * (zr - cr);
    const v4 wr = load4(&post_re_[k]), wi = load4(&post_im_[k]);
    store4(re + k, fer + (wr * for_ - wi * foi));
    store4(im + k, fei + (wr * foi + wi * for_));
  }
  for (; k < half_; ++k) bin(k, k, half_ - k);
  bin(half_, 0, 0);
}

void RealFft::inverse(const float* re, const float* im, float* out) {
  // Z[k] = Fe[k] + i Fo[k] with Fe = X[k] + conj X[h-k], Fo = (X[k] - conj X[h-k]) W^-k
  // (factors of 2 left in: the result is scaled by n, like the forward pass).
  // The imaginary parts of DC and Nyquist are taken as zero.
  auto bin = [&](std::size_t k) {
    const std::size_t m = half_ - k;
    const float xr = re[k], xi = (k == 0) ? 0.0f : im[k];
    const float yr = re[m], yi = (m == half_) ? 0.0f : -im[m];  // conj X[h-k]
    const float fer = xr + yr, fei = xi + yi;
    const float dr = xr - yr, di = xi - yi;
    const float wr = post_re_[k], wi = -post_im_[k];  // W^-k
    const float for_ = dr * wr - di * wi, foi = dr * wi + di * wr;
    zr_[k] = fer - foi;
    zi_[k] = fei + for_;
  };
  bin(0);
  std::size_t k = 1;
  for (; k + 4 <= half_; k += 4) {  // the same, four bins at a time
    const v4 xr = load4(re + k), xi = load4(im + k);
    const v4 yr = reversed(load4(re + half_ - k - 3)), yi = -reversed(load4(im + half_ - k - 3));
    const v4 fer = xr + yr, fei = xi + yi;
    const v4 dr = xr - yr, di = xi - yi;
    const v4 wr = load4(&post_re_[k]), wi = -load4(&post_im_[k]);
    const v4 for_ = dr * wr - di * wi, foi = dr * wi + di * wr;
    store4(&zr_[k], fer - foi);
    store4(&zi_[k], fei + for_);
  }
  for (; k < half_; ++k) bin(k);
  complex_fft(zr_.data(), zi_.data(), true);
  for (std::size_t i = 0; i < half_; ++i) {
    out[2 * i] = zr_[i];
    out[2 * i + 1] = zi_[i];
  }
}

}  // namespace tessal_core::audio::hrtf
