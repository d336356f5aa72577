#include "tessal_core/src/audio/spatial/hrtf/convolver.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tessal_core/src/audio/spatial/hrtf/simd.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace tessal_core::audio::hrtf {
namespace {

using namespace simd;

// Outputs computed together in the filter loop: four vectors share each tap.
constexpr std::size_t kLane = 16;
static_assert(BinauralConvolver::kBlock % (BinauralConvolver::kCoefficientSteps * kLane) == 0);

// y[n] = sum_k h[k] u[n - k] for n in [from, to); u[-kHrirTaps + 1 .. to) valid.
void fir(const float* u, const float* h, float* y, std::size_t from, std::size_t to) {
  for (std::size_t n = from; n < to; n += kLane) {
    v4 a0 = splat(0), a1 = splat(0), a2 = splat(0), a3 = splat(0);
    const float* p = u + n;
    for (std::size_t k = 0; k < kHrirTaps; ++k, --p) {
      const v4 hk = splat(h[k]);
      a0 += hk * load4(p);
      a1 += hk * load4(p + 4);
      a2 += hk * load4(p + 8);
      a3 += hk * load4(p + 12);
    }
    store4(y + n, a0);
    store4(y + n + 4, a1);
    store4(y + n + 8, a2);
    store4(y + n + 12, a3);
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same filter eight outputs to a vector, for processors with AVX (chosen
// at run time). Each output is summed in the same order with the same IEEE
// single-precision operations as fir(), so the result is identical, only
// twice as fast. No FMA: fused operations would round differently.
__attribute__((target("avx"))) void fir_avx(const float* u, const float* h, float* y, std::size_t from,
                                            std::size_t to) {
  using v8 = float __attribute__((vector_size(32)));
  constexpr std::size_t kWide = 32;
  static_assert(BinauralConvolver::kBlock % (BinauralConvolver::kCoefficientSteps * kWide) == 0);
  for (std::size_t n = from; n < to; n += kWide) {
    v8 a0{}, a1{}, a2{}, a3{};
    const float* p = u + n;
    for (std::size_t k = 0; k < kHrirTaps; ++k, --p) {
      const v8 hk = v8{} + h[k];
      v8 x0, x1, x2, x3;
      std::memcpy(&x0, p, sizeof x0);
      std::memcpy(&x1, p + 8, sizeof x1);
      std::memcpy(&x2, p + 16, sizeof x2);
      std::memcpy(&x3, p + 24, sizeof x3);
      a0 += hk * x0;
      a1 += hk * x1;
      a2 += hk * x2;
      a3 += hk * x3;
    }
    std::memcpy(y + n, &a0, sizeof a0);
    std::memcpy(y + n + 8, &a1, sizeof a1);
    std::memcpy(y + n + 16, &a2, sizeof a2);
    std::memcpy(y + n + 24, &a3, sizeof a3);
  }
}

// The filter with fused multiply-adds, for processors that have them (AVX2
// and FMA): one instruction a tap instead of two, which is what the filter's
// cost is made of. A fused product is rounded once instead of twice, so its
// outputs differ from fir()'s in the last bits of single precision (about
// 1e-7 of the signal, some 140 dB down): inaudible, and the render stays a
// deterministic function of its input on one machine. Each of the 32 outputs
// keeps two sums (even and odd taps) so that eight chains of additions are
// in flight and the units never wait on one another; the two are added at
// the end.
__attribute__((target("avx2,fma"))) void fir_fma(const float* u, const float* h, float* y, std::size_t from,
                                                 std::size_t to) {
  constexpr std::size_t kWide = 32;
  static_assert(BinauralConvolver::kBlock % (BinauralConvolver::kCoefficientSteps * kWide) == 0);
  static_assert(kHrirTaps % 2 == 0);
  for (std::size_t n = from; n < to; n += kWide) {
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
    __m256 b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps(), b2 = _mm256_setzero_ps(), b3 = _mm256_setzero_ps();
    const float* p = u + n;
    for (std::size_t k = 0; k < kHrirTaps; k += 2, p -= 2) {
      const __m256 hk = _mm256_broadcast_ss(h + k);
      a0 = _mm256_fmadd_ps(hk, _mm256_loadu_ps(p), a0);
      a1 = _mm256_fmadd_ps(hk, _mm256_loadu_ps(p + 8), a1);
      a2 = _mm256_fmadd_ps(hk, _mm256_loadu_ps(p + 16), a2);
      a3 = _mm256_fmadd_ps(hk, _mm256_loadu_ps(p + 24), a3);
      const __m256 hj = _mm256_broadcast_ss(h + k + 1);
      b0 = _mm256_fmadd_ps(hj, _mm256_loadu_ps(p - 1), b0);
      b1 = _mm256_fmadd_ps(hj, _mm256_loadu_ps(p + 7), b1);
      b2 = _mm256_fmadd_ps(hj, _mm256_loadu_ps(p + 15), b2);
      b3 = _mm256_fmadd_ps(hj, _mm256_loadu_ps(p + 23), b3);
    }
    _mm256_storeu_ps(y + n, _mm256_add_ps(a0, b0));
    _mm256_storeu_ps(y + n + 8, _mm256_add_ps(a1, b1));
    _mm256_storeu_ps(y + n + 16, _mm256_add_ps(a2, b2));
    _mm256_storeu_ps(y + n + 24, _mm256_add_ps(a3, b3));
  }
}

// The same fused filter sixteen outputs to a vector, for processors with
// AVX-512: one load of the input then feeds sixteen products instead of
// eight, and the loads were what held the filter back. The taps are summed in
// four interleaved runs (k mod 4), so eight chains of additions are in flight.
__attribute__((target("avx512f"))) void fir_avx512(const float* u, const float* h, float* y, std::size_t from,
                                                   std::size_t to) {
  constexpr std::size_t kWide = 32;
  static_assert(BinauralConvolver::kBlock % (BinauralConvolver::kCoefficientSteps * kWide) == 0);
  static_assert(kHrirTaps % 4 == 0);
  for (std::size_t n = from; n < to; n += kWide) {
    __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps(), b0 = _mm512_setzero_ps(), b1 = _mm512_setzero_ps();
    __m512 c0 = _mm512_setzero_ps(), c1 = _mm512_setzero_ps(), d0 = _mm512_setzero_ps(), d1 = _mm512_setzero_ps();
    const float* p = u + n;
    for (std::size_t k = 0; k < kHrirTaps; k += 4, p -= 4) {
      const __m512 h0 = _mm512_set1_ps(h[k]), h1 = _mm512_set1_ps(h[k + 1]);
      const __m512 h2 = _mm512_set1_ps(h[k + 2]), h3 = _mm512_set1_ps(h[k + 3]);
      a0 = _mm512_fmadd_ps(h0, _mm512_loadu_ps(p), a0);
      a1 = _mm512_fmadd_ps(h0, _mm512_loadu_ps(p + 16), a1);
      b0 = _mm512_fmadd_ps(h1, _mm512_loadu_ps(p - 1), b0);
      b1 = _mm512_fmadd_ps(h1, _mm512_loadu_ps(p + 15), b1);
      c0 = _mm512_fmadd_ps(h2, _mm512_loadu_ps(p - 2), c0);
      c1 = _mm512_fmadd_ps(h2, _mm512_loadu_ps(p + 14), c1);
      d0 = _mm512_fmadd_ps(h3, _mm512_loadu_ps(p - 3), d0);
      d1 = _mm512_fmadd_ps(h3, _mm512_loadu_ps(p + 13), d1);
    }
    _mm512_storeu_ps(y + n, _mm512_add_ps(_mm512_add_ps(a0, b0), _mm512_add_ps(c0, d0)));
    _mm512_storeu_ps(y + n + 16, _mm512_add_ps(_mm512_add_ps(a1, b1), _mm512_add_ps(c1, d1)));
  }
}

using FirFn = void (*)(const float*, const float*, float*, std::size_t, std::size_t);
FirFn choose_fir() {
  if (__builtin_cpu_supports("avx512f")) return &fir_avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return &fir_fma;
  return __builtin_cpu_supports("avx") ? &fir_avx : &fir;
}
#else
using FirFn = void (*)(const float*, const float*, float*, std::size_t, std::size_t);
FirFn choose_fir() { return &fir; }
#endif

// The filter for this processor, chosen once.
const FirFn filter_block = choose_fir();

int whole_delay(float d) {
  if (!std::isfinite(d)) return 0;
  return std::clamp(static_cast<int>(std::lround(d)), 0, static_cast<int>(kMaxHrirDelay));
}

}  // namespace

BinauralConvolver::BinauralConvolver() = default;

void BinauralConvolver::process(const float* mono, const HrirResponse& response, float* left, float* right) {
  std::copy(input_.begin() + kBlock, input_.end(), input_.begin());
  std::copy(mono, mono + kBlock, input_.begin() + kHistory);
  if (!primed_) {
    current_ = response;
    current_delay_ = {whole_delay(response.delay_left), whole_delay(response.delay_right)};
    primed_ = true;
  }
  const std::array<int, 2> delay{whole_delay(response.delay_left), whole_delay(response.delay_right)};
  const bool taps_changed = response.left != current_.left || response.right != current_.right;
  const float* x = input_.data() + kHistory;
  const float step = 1.0f / static_cast<float>(kBlock);

  // Steps are measured against the louder ear's filter: the quieter ear's
  // output is that much quieter, and so are its steps.
  float louder = 0;
  if (taps_changed) {
    for (const auto* t : {&current_.left, &current_.right}) {
      float size = 0;
      for (float v : *t) size += std::fabs(v);
      louder = std::max(louder, size);
    }
  }
  for (int ear = 0; ear < 2; ++ear) {
    auto& line = delayed_[static_cast<std::size_t>(ear)];
    std::copy(line.end() - (kHrirTaps - 1), line.end(), line.begin());
    float* u = line.data() + kHrirTaps - 1;
    const int from = current_delay_[static_cast<std::size_t>(ear)], to = delay[static_cast<std::size_t>(ear)];
    if (from == to) {
      std::copy(x - to, x - to + kBlock, u);
    } else {
      // A new interaural delay: crossfade the two delayed signals across the block.
      for (std::size_t n = 0; n < kBlock; ++n) {
        const float t = static_cast<float>(n + 1) * step;
        const float a = x[static_cast<std::ptrdiff_t>(n) - from], b = x[static_cast<std::ptrdiff_t>(n) - to];
        u[n] = a + t * (b - a);
      }
    }
    const auto& old_taps = ear == 0 ? current_.left : current_.right;
    const auto& new_taps = ear == 0 ? response.left : response.right;
    float* out = ear == 0 ? left : right;
    if (!taps_changed) {
      filter_block(u, new_taps.data(), out, 0, kBlock);
      continue;
    }
    float change = 0;
    for (std::size_t k = 0; k < kHrirTaps; ++k) change += std::fabs(new_taps[k] - old_taps[k]);
    if (!(change <= kMaxStepShare * static_cast<float>(kCoefficientSteps) * louder)) {
      // A large jump: both filters, outputs crossfaded.
      filter_block(u, old_taps.data(), old_out_.data(), 0, kBlock);
      filter_block(u, new_taps.data(), out, 0, kBlock);
      for (std::size_t n = 0; n < kBlock; ++n) {
        const float t = static_cast<float>(n + 1) * step;
        out[n] = old_out_[n] + t * (out[n] - old_out_[n]);
      }
      continue;
    }
    constexpr std::size_t kSpan = kBlock / kCoefficientSteps;
    std::array<float, kHrirTaps> taps;
    for (std::size_t s = 0; s < kCoefficientSteps; ++s) {
      const float t = static_cast<float>(s + 1) / static_cast<float>(kCoefficientSteps);
      for (std::size_t k = 0; k < kHrirTaps; ++k) taps[k] = old_taps[k] + t * (new_taps[k] - old_taps[k]);
      filter_block(u, taps.data(), out, s * kSpan, (s + 1) * kSpan);
    }
  }
  current_ = response;
  current_delay_ = delay;
}

}  // namespace tessal_core::audio::hrtf
