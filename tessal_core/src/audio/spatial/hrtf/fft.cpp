#include "tessal_core/src/audio/spatial/hrtf/fft.hpp"
#include "tessal_core/src/audio/spatial/hrtf/simd.hpp"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace tessal_core::audio::hrtf {

std::shared_ptr<const RealFft::Plan> RealFft::make_plan(std::size_t size) {
  const std::size_t half_ = size / 2;
  const std::size_t n_ = size;
  auto plan = std::make_shared<Plan>();
  plan->bitrev.resize(half_);
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < half_) ++bits;
  for (std::size_t i = 0; i < half_; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) {
      if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
    }
    plan->bitrev[i] = r;
  }
  // Stage with half-width h uses twiddles e^{-2 pi i j / (2h)}, j < h; the
  // tables of all stages total half_ - 1 entries (1 + 2 + ... + half_/2).
  plan->stage_re.resize(half_);
  plan->stage_im.resize(half_);
  for (std::size_t h = 1; h < half_; h <<= 1) {
    for (std::size_t j = 0; j < h; ++j) {
      const double a = -std::numbers::pi * static_cast<double>(j) / static_cast<double>(h);
      plan->stage_re[h - 1 + j] = static_cast<float>(std::cos(a));
      plan->stage_im[h - 1 + j] = static_cast<float>(std::sin(a));
    }
  }
  plan->post_re.resize(half_ + 1);
  plan->post_im.resize(half_ + 1);
  for (std::size_t k = 0; k <= half_; ++k) {
    const double a = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n_);
    plan->post_re[k] = static_cast<float>(std::cos(a));
    plan->post_im[k] = static_cast<float>(std::sin(a));
  }
  return plan;
}

RealFft::RealFft(std::size_t size) : n_(size), half_(size / 2) {
  if (size < 4 || (size & (size - 1)) != 0) {
    throw std::invalid_argument("RealFft size must be a power of two of at least 4");
  }
  // Every transform of one size shares its tables: one binaural voice each
  // would otherwise carry ~24 KiB of identical twiddles through the cache.
  static std::mutex mutex;
  static std::map<std::size_t, std::shared_ptr<const Plan>> plans;
  std::lock_guard lock(mutex);
  auto& plan = plans[size];
  if (!plan) plan = make_plan(size);
  plan_ = plan;
}

float* RealFft::scratch() {
  // Per thread: transforms on one thread never overlap, and the mixer thread
  // allocates this once.
  thread_local std::vector<float> buffer;
  if (buffer.size() < 4 * half_) buffer.resize(4 * half_);
  return buffer.data();
}

namespace {

using namespace simd;

}  // namespace

void RealFft::complex_fft(const float* src_re, const float* src_im, std::size_t stride, float* re, float* im,
                          bool inverse) {
  const float sign = inverse ? -1.0f : 1.0f;
  const std::size_t* rev = plan_->bitrev.data();
  std::size_t h = 1;
  if (half_ < 4) {
    for (std::size_t i = 0; i < half_; ++i) {
      re[i] = src_re[rev[i] * stride];
      im[i] = src_im[rev[i] * stride];
    }
  } else {
    // The first two radix-2 stages as one radix-4 pass, gathering the input in
    // bit-reversed order as it goes: their twiddles are 1 and -i (+i
    // inverse), so it needs no multiplications.
    for (std::size_t b = 0; b < half_; b += 4) {
      const std::size_t p0 = rev[b] * stride, p1 = rev[b + 1] * stride;
      const std::size_t p2 = rev[b + 2] * stride, p3 = rev[b + 3] * stride;
      const float a0r = src_re[p0] + src_re[p1], a0i = src_im[p0] + src_im[p1];
      const float a1r = src_re[p0] - src_re[p1], a1i = src_im[p0] - src_im[p1];
      const float a2r = src_re[p2] + src_re[p3], a2i = src_im[p2] + src_im[p3];
      const float a3r = src_re[p2] - src_re[p3], a3i = src_im[p2] - src_im[p3];
      const float tr = sign * a3i, ti = -sign * a3r;  // a3 * (-i) forward, a3 * i inverse
      re[b] = a0r + a2r, im[b] = a0i + a2i;
      re[b + 2] = a0r - a2r, im[b + 2] = a0i - a2i;
      re[b + 1] = a1r + tr, im[b + 1] = a1i + ti;
      re[b + 3] = a1r - tr, im[b + 3] = a1i - ti;
    }
    h = 4;
  }
  const v4 sv = splat(sign);
  // Two radix-2 stages (h and 2h) per pass over the data, four lanes at a time.
  for (; h >= 4 && 4 * h <= half_; h <<= 2) {
    const float* w1r = plan_->stage_re.data() + (h - 1);
    const float* w1i = plan_->stage_im.data() + (h - 1);
    const float* w2r = plan_->stage_re.data() + (2 * h - 1);
    const float* w2i = plan_->stage_im.data() + (2 * h - 1);
    for (std::size_t base = 0; base < half_; base += 4 * h) {
      float* r0 = re + base;
      float* i0 = im + base;
      for (std::size_t j = 0; j < h; j += 4) {
        const v4 c1 = load4(w1r + j), s1 = sv * load4(w1i + j);
        const v4 c2 = load4(w2r + j), s2 = sv * load4(w2i + j);
        const v4 ar = load4(r0 + j), ai = load4(i0 + j);
        const v4 br = load4(r0 + h + j), bi = load4(i0 + h + j);
        const v4 cr = load4(r0 + 2 * h + j), ci = load4(i0 + 2 * h + j);
        const v4 dr = load4(r0 + 3 * h + j), di = load4(i0 + 3 * h + j);
        // Stage h: (a, b) and (c, d) with twiddle w1.
        const v4 t1r = br * c1 - bi * s1, t1i = br * s1 + bi * c1;
        const v4 t2r = dr * c1 - di * s1, t2i = dr * s1 + di * c1;
        const v4 a1r = ar + t1r, a1i = ai + t1i, b1r = ar - t1r, b1i = ai - t1i;
        const v4 c1r = cr + t2r, c1i = ci + t2i, d1r = cr - t2r, d1i = ci - t2i;
        // Stage 2h: (a, c) with w2 and (b, d) with w2 * (-i) (+i inverse).
        const v4 ur = c1r * c2 - c1i * s2, ui = c1r * s2 + c1i * c2;
        const v4 pr = d1r * c2 - d1i * s2, pi = d1r * s2 + d1i * c2;
        const v4 vr = sv * pi, vi = -sv * pr;
        store4(r0 + j, a1r + ur), store4(i0 + j, a1i + ui);
        store4(r0 + 2 * h + j, a1r - ur), store4(i0 + 2 * h + j, a1i - ui);
        store4(r0 + h + j, b1r + vr), store4(i0 + h + j, b1i + vi);
        store4(r0 + 3 * h + j, b1r - vr), store4(i0 + 3 * h + j, b1i - vi);
      }
    }
  }
  // A remaining single radix-2 stage (and every stage of the smallest sizes).
  for (; h < half_; h <<= 1) {
    const float* wr = plan_->stage_re.data() + (h - 1);
    const float* wi = plan_->stage_im.data() + (h - 1);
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
  float* zr = scratch();
  float* zi = zr + half_;
  complex_fft(in, in + 1, 2, zr, zi, false);  // even samples real, odd imaginary
  // Split Z into the spectra of the even (Fe) and odd (Fo) samples:
  // X[k] = Fe[k] + W^k Fo[k], Fe = (Z[k] + conj Z[h-k]) / 2, Fo = (Z[k] - conj Z[h-k]) / 2i.
  auto bin = [&](std::size_t k, std::size_t a, std::size_t b) {
    const float ar = zr[a], ai = zi[a];
    const float cr = zr[b], ci = -zi[b];
    const float fer = 0.5f * (ar + cr), fei = 0.5f * (ai + ci);
    const float dr = ar - cr, di = ai - ci;
    const float for_ = 0.5f * di, foi = -0.5f * dr;  // d / 2i
    const float wr = plan_->post_re[k], wi = plan_->post_im[k];
    re[k] = fer + (wr * for_ - wi * foi);
    im[k] = fei + (wr * foi + wi * for_);
  };
  bin(0, 0, 0);
  std::size_t k = 1;
  const v4 half = splat(0.5f);
  for (; k + 4 <= half_; k += 4) {  // the same, four bins at a time
    const v4 ar = load4(&zr[k]), ai = load4(&zi[k]);
    const v4 cr = reversed(load4(&zr[half_ - k - 3])), ci = -reversed(load4(&zi[half_ - k - 3]));
    const v4 fer = half * (ar + cr), fei = half * (ai + ci);
    const v4 for_ = half * (ai - ci), foi = -half * (ar - cr);
    const v4 wr = load4(&plan_->post_re[k]), wi = load4(&plan_->post_im[k]);
    store4(re + k, fer + (wr * for_ - wi * foi));
    store4(im + k, fei + (wr * foi + wi * for_));
  }
  for (; k < half_; ++k) bin(k, k, half_ - k);
  bin(half_, 0, 0);
}

void RealFft::inverse(const float* re, const float* im, float* out) { inverse_tail(re, im, 0, out); }

void RealFft::inverse_tail(const float* re, const float* im, std::size_t first, float* out) {
  float* zr = scratch();
  float* zi = zr + half_;
  float* sr = zi + half_;
  float* si = sr + half_;
  // Z[k] = Fe[k] + i Fo[k] with Fe = X[k] + conj X[h-k], Fo = (X[k] - conj X[h-k]) W^-k
  // (factors of 2 left in: the result is scaled by n, like the forward pass).
  // The imaginary parts of DC and Nyquist are taken as zero.
  auto bin = [&](std::size_t k) {
    const std::size_t m = half_ - k;
    const float xr = re[k], xi = (k == 0) ? 0.0f : im[k];
    const float yr = re[m], yi = (m == half_) ? 0.0f : -im[m];  // conj X[h-k]
    const float fer = xr + yr, fei = xi + yi;
    const float dr = xr - yr, di = xi - yi;
    const float wr = plan_->post_re[k], wi = -plan_->post_im[k];  // W^-k
    const float for_ = dr * wr - di * wi, foi = dr * wi + di * wr;
    zr[k] = fer - foi;
    zi[k] = fei + for_;
  };
  bin(0);
  std::size_t k = 1;
  for (; k + 4 <= half_; k += 4) {  // the same, four bins at a time
    const v4 xr = load4(re + k), xi = load4(im + k);
    const v4 yr = reversed(load4(re + half_ - k - 3)), yi = -reversed(load4(im + half_ - k - 3));
    const v4 fer = xr + yr, fei = xi + yi;
    const v4 dr = xr - yr, di = xi - yi;
    const v4 wr = load4(&plan_->post_re[k]), wi = -load4(&plan_->post_im[k]);
    const v4 for_ = dr * wr - di * wi, foi = dr * wi + di * wr;
    store4(&zr[k], fer - foi);
    store4(&zi[k], fei + for_);
  }
  for (; k < half_; ++k) bin(k);
  complex_fft(zr, zi, 1, sr, si, true);
  for (std::size_t i = first / 2; i < half_; ++i) {
    out[2 * i - first] = sr[i];
    out[2 * i + 1 - first] = si[i];
  }
}

}  // namespace tessal_core::audio::hrtf
