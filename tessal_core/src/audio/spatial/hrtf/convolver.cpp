#include "tessal_core/src/audio/spatial/hrtf/convolver.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "tessal_core/src/audio/spatial/hrtf/simd.hpp"

#ifdef TESSAL_HRTF_X86_FORMS
#include <immintrin.h>
#endif

namespace tessal_core::audio::hrtf {
namespace {

using namespace simd;

// Outputs computed together in the filter loop: four vectors share each tap.
constexpr std::size_t kLane = 16;
static_assert(BinauralConvolver::kBlock % (BinauralConvolver::kCoefficientSteps * kLane) == 0);

using FirFn = void (*)(const float* u, const float* h, float* y, std::size_t from, std::size_t to);
using SteppedFn = void (*)(const float* u, const float* from, const float* to, float* y);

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

#ifdef TESSAL_HRTF_X86_FORMS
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

// The filter with fused multiply-adds, for processors with AVX2 and FMA: one
// instruction a tap instead of two. A fused product is rounded once instead
// of twice, so its outputs differ from fir()'s in the last bits of single
// precision (about 1e-7 of the signal, some 140 dB down): inaudible, and the
// render stays a deterministic function of its input on one machine.
//
// Loading the shifted input window afresh for every tap made the loads, not
// the multiply-adds, the limit (one load per multiply-add, a third of them
// split across cache lines). So each loaded vector serves several taps: for
// 32 outputs y[n + 8j + i] (j < 4, i < 8), tap k = 8q + r reads the window
// u[n + 8(j - q) - r ..], and for a fixed r the windows of consecutive q
// overlap in all but one vector. Per residue r the code loads kOutVectors
// windows, then one more for each following q, and every window feeds up to
// kOutVectors multiply-adds. Taps of even and odd q go to separate sums, so
// eight chains of additions are in flight; the two are added at the end.
constexpr int kOutVectors = 4;                             // 32 outputs at a time
constexpr int kTapRows = static_cast<int>(kHrirTaps) / 8;  // q = 0 .. kTapRows - 1
static_assert(kHrirTaps % 8 == 0);
constexpr int kWindows = kTapRows + kOutVectors - 1;  // window d + kTapRows - 1, d = j - q

template <int R, int Q, int... J>
__attribute__((target("avx2,fma"), always_inline)) inline void fma_tap_row(const float* h,
                                                                           __m256 (&sums)[2 * kOutVectors],
                                                                           const __m256 (&window)[kWindows],
                                                                           std::integer_sequence<int, J...>) {
  const __m256 hk = _mm256_broadcast_ss(h + 8 * Q + R);
  ((sums[(Q % 2) * kOutVectors + J] =
        _mm256_fmadd_ps(hk, window[J - Q + kTapRows - 1], sums[(Q % 2) * kOutVectors + J])),
   ...);
}

// Row q of residue r: the one window no earlier row loaded, then its taps.
template <int R, int Q>
__attribute__((target("avx2,fma"), always_inline)) inline void fma_row(const float* p, const float* h,
                                                                       __m256 (&sums)[2 * kOutVectors],
                                                                       __m256 (&window)[kWindows]) {
  if constexpr (Q > 0) window[kTapRows - 1 - Q] = _mm256_loadu_ps(p - R - 8 * Q);
  fma_tap_row<R, Q>(h, sums, window, std::make_integer_sequence<int, kOutVectors>{});
}

template <int R, int... Q>
__attribute__((target("avx2,fma"), always_inline)) inline void fma_residue(const float* p, const float* h,
                                                                           __m256 (&sums)[2 * kOutVectors],
                                                                           std::integer_sequence<int, Q...>) {
  __m256 window[kWindows];
  for (int j = 0; j < kOutVectors; ++j) window[kTapRows - 1 + j] = _mm256_loadu_ps(p - R + 8 * j);
  (fma_row<R, Q>(p, h, sums, window), ...);
}

template <int... R>
__attribute__((target("avx2,fma"), always_inline)) inline void fma_residues(
    const float* p, const float* h, __m256 (&sums)[2 * kOutVectors], std::integer_sequence<int, R...>) {
  (fma_residue<R>(p, h, sums, std::make_integer_sequence<int, kTapRows>{}), ...);
}

// The 32 outputs y[n .. n + 32).
__attribute__((target("avx2,fma"), always_inline)) inline void fma_group(const float* u, const float* h,
                                                                         float* y, std::size_t n) {
  // The taps are read at fixed offsets from h; without this GCC works out
  // all 96 addresses once before the caller's loop and keeps them on the stack.
  asm("" : "+r"(h));
  __m256 sums[2 * kOutVectors];
  for (auto& s : sums) s = _mm256_setzero_ps();
  fma_residues(u + n, h, sums, std::make_integer_sequence<int, 8>{});
  for (int j = 0; j < kOutVectors; ++j)
    _mm256_storeu_ps(y + n + 8 * j, _mm256_add_ps(sums[j], sums[kOutVectors + j]));
}

constexpr std::size_t kFmaGroup = 8 * kOutVectors;
static_assert(BinauralConvolver::kBlock % (BinauralConvolver::kCoefficientSteps * kFmaGroup) == 0);

__attribute__((target("avx2,fma"))) void fir_fma(const float* u, const float* h, float* y, std::size_t from,
                                                 std::size_t to) {
  for (std::size_t n = from; n < to; n += kFmaGroup) fma_group(u, h, y, n);
}

// The same fused filter sixteen outputs to a vector, for processors with
// AVX-512. Unaligned loads of sixteen inputs mostly straddle two cache lines
// and cost two loads each, which is what held the filter back; so the input
// is read only in aligned vectors (`u + from` is 64-byte aligned, see
// kFilterHistory) and the sixteen shifted windows between two neighbouring
// vectors are cut out with one valignd each. Two groups of sixteen outputs
// share every window they both need. The taps are summed in four interleaved
// runs (k mod 4), so eight chains of additions are in flight; each output's
// sums are the same as with loads, so the result is the same.
//
// window<R>(older, newer): the sixteen samples starting R before `newer`.
template <int R>
__attribute__((target("avx512f"), always_inline)) inline __m512 window(__m512 older, __m512 newer) {
  if constexpr (R == 0) {
    return newer;
  } else {
    // The zero-masked form with every lane kept is the plain valignd; the
    // plain intrinsic trips a false -Wuninitialized in GCC 12's headers.
    return _mm512_castsi512_ps(
        _mm512_maskz_alignr_epi32(0xFFFF, _mm512_castps_si512(newer), _mm512_castps_si512(older), 16 - R));
  }
}

// Tap 16 q + R for both groups: the first group's window ends in `mid`, the
// second's in `newer`.
template <int R>
__attribute__((target("avx512f"), always_inline)) inline void tap_pair(const float* h, std::size_t q,
                                                                       __m512 older, __m512 mid, __m512 newer,
                                                                       __m512* first, __m512* second) {
  const __m512 hk = _mm512_set1_ps(h[16 * q + R]);
  first[R % 4] = _mm512_fmadd_ps(hk, window<R>(older, mid), first[R % 4]);
  second[R % 4] = _mm512_fmadd_ps(hk, window<R>(mid, newer), second[R % 4]);
}

template <int... R>
__attribute__((target("avx512f"), always_inline)) inline void sixteen_taps(const float* h, std::size_t q,
                                                                           __m512 older, __m512 mid,
                                                                           __m512 newer, __m512* first,
                                                                           __m512* second,
                                                                           std::integer_sequence<int, R...>) {
  (tap_pair<R>(h, q, older, mid, newer, first, second), ...);
}

__attribute__((target("avx512f"))) void fir_avx512(const float* u, const float* h, float* y, std::size_t from,
                                                   std::size_t to) {
  constexpr std::size_t kWide = 32;
  static_assert(BinauralConvolver::kBlock % (BinauralConvolver::kCoefficientSteps * kWide) == 0);
  static_assert(kHrirTaps % 16 == 0);
  for (std::size_t n = from; n < to; n += kWide) {
    __m512 first[4], second[4];
    for (std::size_t c = 0; c < 4; ++c) first[c] = second[c] = _mm512_setzero_ps();
    const float* p = u + n;
    __m512 newer = _mm512_load_ps(p + 16), mid = _mm512_load_ps(p);
    for (std::size_t q = 0; q < kHrirTaps / 16; ++q) {
      const __m512 older = _mm512_load_ps(p - 16 * (q + 1));
      sixteen_taps(h, q, older, mid, newer, first, second, std::make_integer_sequence<int, 16>{});
      newer = mid;
      mid = older;
    }
    _mm512_storeu_ps(y + n,
                     _mm512_add_ps(_mm512_add_ps(first[0], first[1]), _mm512_add_ps(first[2], first[3])));
    _mm512_storeu_ps(y + n + 16,
                     _mm512_add_ps(_mm512_add_ps(second[0], second[1]), _mm512_add_ps(second[2], second[3])));
  }
}

#endif  // TESSAL_HRTF_X86_FORMS

constexpr std::size_t kSpan = BinauralConvolver::kBlock / BinauralConvolver::kCoefficientSteps;

// Coefficient s of kCoefficientSteps on the way from the old filter to the new.
float step_share(std::size_t s) {
  return static_cast<float>(s + 1) / static_cast<float>(BinauralConvolver::kCoefficientSteps);
}

// A whole block whose filter steps from `from` to `to`: span s (kSpan
// outputs) runs with from + t_s * (to - from), t_s = (s + 1) / steps.
template <FirFn Fir>
void fir_stepped(const float* u, const float* from, const float* to, float* y) {
  std::array<float, kHrirTaps> change, taps;
  for (std::size_t k = 0; k < kHrirTaps; ++k) change[k] = to[k] - from[k];
  for (std::size_t s = 0; s < BinauralConvolver::kCoefficientSteps; ++s) {
    const float t = step_share(s);
    for (std::size_t k = 0; k < kHrirTaps; ++k) taps[k] = from[k] + t * change[k];
    Fir(u, taps.data(), y, s * kSpan, (s + 1) * kSpan);
  }
}

#ifdef TESSAL_HRTF_X86_FORMS
// The same with AVX2 and FMA: each step's coefficients are worked out eight
// at a time (a separate multiply and add, as above, so they are the same
// numbers) a step ahead of the filter's span that uses them, into the other
// of two buffers: the span then never waits for its own coefficients, which
// cost a turning voice a tenth of its filter's time when it did.
__attribute__((target("avx2,fma"))) void fir_stepped_fma(const float* u, const float* from, const float* to,
                                                         float* y) {
  constexpr std::size_t kVectors = kHrirTaps / 8;
  constexpr std::size_t kSteps = BinauralConvolver::kCoefficientSteps;
  static_assert(kSpan == kFmaGroup);
  alignas(32) float change[kHrirTaps], taps[2][kHrirTaps];
  for (std::size_t i = 0; i < kVectors; ++i)
    _mm256_store_ps(change + 8 * i,
                    _mm256_sub_ps(_mm256_loadu_ps(to + 8 * i), _mm256_loadu_ps(from + 8 * i)));
  for (std::size_t s = 0; s <= kSteps; ++s) {
    if (s < kSteps) {
      const __m256 t = _mm256_set1_ps(step_share(s));
      for (std::size_t i = 0; i < kVectors; ++i)
        _mm256_store_ps(taps[s % 2] + 8 * i, _mm256_add_ps(_mm256_loadu_ps(from + 8 * i),
                                                           _mm256_mul_ps(t, _mm256_load_ps(change + 8 * i))));
    }
    if (s > 0) fma_group(u, taps[(s - 1) % 2], y, (s - 1) * kSpan);
  }
}

// The same with AVX-512: the step's coefficients are worked out sixteen at a
// time from the change held in registers and the filter is called directly.
// Worked out four at a time, with the change recomputed every step, they cost
// a turning voice about a tenth of its filter's time.
__attribute__((target("avx512f"))) void fir_stepped_avx512(const float* u, const float* from, const float* to,
                                                           float* y) {
  constexpr std::size_t kVectors = kHrirTaps / 16;
  static_assert(kHrirTaps % 16 == 0);
  __m512 base[kVectors], change[kVectors];
  for (std::size_t i = 0; i < kVectors; ++i) {
    base[i] = _mm512_loadu_ps(from + 16 * i);
    change[i] = _mm512_sub_ps(_mm512_loadu_ps(to + 16 * i), base[i]);
  }
  alignas(64) float taps[kHrirTaps];
  for (std::size_t s = 0; s < BinauralConvolver::kCoefficientSteps; ++s) {
    const __m512 t = _mm512_set1_ps(step_share(s));
    for (std::size_t i = 0; i < kVectors; ++i)
      _mm512_store_ps(taps + 16 * i, _mm512_add_ps(base[i], _mm512_mul_ps(t, change[i])));
    fir_avx512(u, taps, y, s * kSpan, (s + 1) * kSpan);
  }
}
#endif  // TESSAL_HRTF_X86_FORMS

// u[n] = a[n] + t_n (b[n] - a[n]), t_n = (n + 1) / kBlock: one delayed signal
// crossfaded into another across the block, four samples at a time.
void crossfade(const float* a, const float* b, float* u) {
  constexpr std::size_t B = BinauralConvolver::kBlock;
  static_assert(B % 4 == 0);
  const v4 step = splat(1.0f / static_cast<float>(B));
  const v4 lane{1, 2, 3, 4};
  for (std::size_t n = 0; n < B; n += 4) {
    // float(n) + lane is float(n + 1 + j) exactly (n is far below 2^24).
    const v4 t = (splat(static_cast<float>(n)) + lane) * step;
    const v4 x = load4(a + n), z = load4(b + n);
    store4(u + n, x + t * (z - x));
  }
}

#ifdef TESSAL_HRTF_X86_FORMS
// The same eight samples at a time with AVX: the same operations on the same
// numbers, so the same result (the forms from avx up).
__attribute__((target("avx"))) void crossfade_avx(const float* a, const float* b, float* u) {
  constexpr std::size_t B = BinauralConvolver::kBlock;
  static_assert(B % 8 == 0);
  const __m256 step = _mm256_set1_ps(1.0f / static_cast<float>(B));
  const __m256 eight = _mm256_set1_ps(8);
  __m256 index = _mm256_setr_ps(1, 2, 3, 4, 5, 6, 7, 8);  // float(n + 1 + j), counted exactly
  for (std::size_t n = 0; n < B; n += 8, index = _mm256_add_ps(index, eight)) {
    const __m256 t = _mm256_mul_ps(index, step);
    const __m256 x = _mm256_loadu_ps(a + n), z = _mm256_loadu_ps(b + n);
    _mm256_storeu_ps(u + n, _mm256_add_ps(x, _mm256_mul_ps(t, _mm256_sub_ps(z, x))));
  }
}
#endif

int whole_delay(float d) {
  if (!std::isfinite(d)) return 0;
  return std::clamp(static_cast<int>(std::lround(d)), 0, static_cast<int>(kMaxHrirDelay));
}

}  // namespace

BinauralConvolver::BinauralConvolver(simd::Form form)
    : fir_(&fir), stepped_(&fir_stepped<&fir>), crossfade_(&crossfade) {
  switch (form) {
#ifdef TESSAL_HRTF_X86_FORMS
    case simd::Form::avx:
      fir_ = &fir_avx;
      stepped_ = &fir_stepped<&fir_avx>;
      crossfade_ = &crossfade_avx;
      break;
    case simd::Form::avx2_fma:
      fir_ = &fir_fma;
      stepped_ = &fir_stepped_fma;
      crossfade_ = &crossfade_avx;
      break;
    case simd::Form::avx512:
      fir_ = &fir_avx512;
      stepped_ = &fir_stepped_avx512;
      crossfade_ = &crossfade_avx;
      aligned_input_ = true;
      break;
#endif
    default:
      break;
  }
}

float* BinauralConvolver::next_block() {
  std::copy(input_.end() - kInputHistory, input_.end(), input_.begin());
  return input_.data() + kInputHistory;
}

void BinauralConvolver::process(const float* mono, const HrirResponse& response, float* left, float* right) {
  std::copy(mono, mono + kBlock, next_block());
  render(response, left, right);
}

void BinauralConvolver::render(const HrirResponse& response, float* left, float* right) {
  if (!primed_) {
    current_ = response;
    current_delay_ = {whole_delay(response.delay_left), whole_delay(response.delay_right)};
    primed_ = true;
  }
  const std::array<int, 2> delay{whole_delay(response.delay_left), whole_delay(response.delay_right)};
  const bool taps_changed = response.left != current_.left || response.right != current_.right;
  const float* x = input_.data() + kInputHistory;
  const float step = 1.0f / static_cast<float>(kBlock);

  // Steps are measured against the louder ear's filter: the quieter ear's
  // output is that much quieter, and so are its steps.
  // The four sums (each filter's size, each ear's change) run in one loop:
  // each is still added up tap by tap in order, but four chains of additions
  // overlap instead of waiting on one another.
  float louder = 0;
  std::array<float, 2> change{};
  if (taps_changed) {
    float size_l = 0, size_r = 0, change_l = 0, change_r = 0;
    for (std::size_t k = 0; k < kHrirTaps; ++k) {
      size_l += std::fabs(current_.left[k]);
      size_r += std::fabs(current_.right[k]);
      change_l += std::fabs(response.left[k] - current_.left[k]);
      change_r += std::fabs(response.right[k] - current_.right[k]);
    }
    louder = std::max(std::max(0.0f, size_l), size_r);
    change = {change_l, change_r};
  }
  for (std::size_t ear = 0; ear < 2; ++ear) {
    const int from = current_delay_[ear], to = delay[ear];
    // The delayed signal with the history the filter reads before it.
    alignas(64) std::array<float, kFilterHistory + kBlock> line;
    const float* u = line.data() + kFilterHistory;
    if (from == to && !crossfaded_[ear] && !aligned_input_) {
      // A steady delay: that is the input itself.
      u = x - to;
    } else {
      // The history: the crossfade's own after one, otherwise the input at
      // the old delay (the samples a steady delay read in place).
      if (crossfaded_[ear])
        std::copy(crossfade_tail_[ear].begin(), crossfade_tail_[ear].end(), line.begin());
      else
        std::copy(x - from - kFilterHistory, x - from, line.begin());
      float* v = line.data() + kFilterHistory;
      if (from == to) {
        std::copy(x - to, x - to + kBlock, v);
      } else {
        // A new interaural delay: crossfade the two delayed signals across the block.
        crossfade_(x - from, x - to, v);
        std::copy(line.end() - kFilterHistory, line.end(), crossfade_tail_[ear].begin());
      }
    }
    crossfaded_[ear] = from != to;
    const auto& old_taps = ear == 0 ? current_.left : current_.right;
    const auto& new_taps = ear == 0 ? response.left : response.right;
    float* out = ear == 0 ? left : right;
    if (!taps_changed) {
      fir_(u, new_taps.data(), out, 0, kBlock);
      continue;
    }
    if (!(change[ear] <= kMaxStepShare * static_cast<float>(kCoefficientSteps) * louder)) {
      // A large jump: both filters, outputs crossfaded.
      alignas(64) std::array<float, kBlock> old_out;
      fir_(u, old_taps.data(), old_out.data(), 0, kBlock);
      fir_(u, new_taps.data(), out, 0, kBlock);
      for (std::size_t n = 0; n < kBlock; ++n) {
        const float t = static_cast<float>(n + 1) * step;
        out[n] = old_out[n] + t * (out[n] - old_out[n]);
      }
      continue;
    }
    stepped_(u, old_taps.data(), new_taps.data(), out);
  }
  current_ = response;
  current_delay_ = delay;
}

}  // namespace tessal_core::audio::hrtf
