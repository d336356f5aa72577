#include "tessal_core/src/audio/spatial/hrtf/binaural.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tessal_core/src/audio/spatial/hrtf/simd.hpp"

#ifdef TESSAL_HRTF_X86_FORMS
#include <immintrin.h>
#endif

namespace tessal_core::audio::hrtf {
namespace {

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

using namespace simd;

// The last step of a stereo block: each ear times the distance gain (ramped
// linearly from `from` to `to` across the block), clamped to the binaural
// clamp, interleaved into `out`; a NaN (possible only from absurd volumes)
// becomes silence. Four frames at a time.
void gain_clamp_interleave(const float* left, const float* right, float* out, float from, float to) {
  const float step = 1.0f / static_cast<float>(kBlockFrames);
  const v4 hi = splat(kBinauralClamp), lo = splat(-kBinauralClamp), zero = splat(0.0f);
  const v4 ramp = v4{0, 1, 2, 3} * splat(step);
  static_assert(kBlockFrames % 4 == 0);
  for (std::size_t i = 0; i < kBlockFrames; i += 4) {
    const v4 gain = splat(from) + (splat(static_cast<float>(i) * step) + ramp) * splat(to - from);
    v4 l = load4(&left[i]) * gain, r = load4(&right[i]) * gain;
    l = l > hi ? hi : l;
    l = l < lo ? lo : l;
    l = l == l ? l : zero;
    r = r > hi ? hi : r;
    r = r < lo ? lo : r;
    r = r == r ? r : zero;
    store4(out + 2 * i, v4{l[0], r[0], l[1], r[1]});
    store4(out + 2 * i + 4, v4{l[2], r[2], l[3], r[3]});
  }
}

#ifdef TESSAL_HRTF_X86_FORMS
// The same eight frames at a time with AVX (the avx and avx2_fma forms).
// Every sample gets the same gain, product and clamp as above, so the output
// is identical: the gain of frame i + j is worked out as
// (float(i + 4 (j / 4)) * step + (j % 4) * step), the sums the four-wide loop
// forms, and min(hi, x) / max(lo, x) keep x when it is a NaN, as the
// comparisons above do, before the NaN becomes silence.
__attribute__((target("avx"))) void gain_clamp_interleave_avx(const float* left, const float* right,
                                                              float* out, float from, float to) {
  const __m256 step = _mm256_set1_ps(1.0f / static_cast<float>(kBlockFrames));
  const __m256 hi = _mm256_set1_ps(kBinauralClamp), lo = _mm256_set1_ps(-kBinauralClamp);
  const __m256 quad = _mm256_setr_ps(0, 0, 0, 0, 4, 4, 4, 4);
  const __m256 ramp = _mm256_mul_ps(_mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3), step);
  const __m256 start = _mm256_set1_ps(from), change = _mm256_set1_ps(to - from);
  // float(i) and float(i + 4) by counting in floats (exact far below 2^24): a
  // conversion from the loop counter each time cost half the loop's time.
  const __m256 eight = _mm256_set1_ps(8);
  __m256 index = quad;
  static_assert(kBlockFrames % 8 == 0);
  for (std::size_t i = 0; i < kBlockFrames; i += 8, index = _mm256_add_ps(index, eight)) {
    const __m256 at = _mm256_mul_ps(index, step);
    const __m256 gain = _mm256_add_ps(start, _mm256_mul_ps(_mm256_add_ps(at, ramp), change));
    __m256 l = _mm256_mul_ps(_mm256_loadu_ps(left + i), gain),
           r = _mm256_mul_ps(_mm256_loadu_ps(right + i), gain);
    l = _mm256_max_ps(lo, _mm256_min_ps(hi, l));
    r = _mm256_max_ps(lo, _mm256_min_ps(hi, r));
    l = _mm256_and_ps(l, _mm256_cmp_ps(l, l, _CMP_ORD_Q));
    r = _mm256_and_ps(r, _mm256_cmp_ps(r, r, _CMP_ORD_Q));
    // Frames i..i+1, i+4..i+5 and i+2..i+3, i+6..i+7, then put in order.
    const __m256 low = _mm256_unpacklo_ps(l, r), high = _mm256_unpackhi_ps(l, r);
    _mm256_storeu_ps(out + 2 * i, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(out + 2 * i + 8, _mm256_permute2f128_ps(low, high, 0x31));
  }
}

// The same sixteen frames at a time with AVX-512, for processors that have it
// (chosen at run time). Every sample gets the same gain, the same product and
// the same clamp as above, so the output is identical: the gain of frame i + j
// is worked out as (float(i + 4 (j / 4)) * step + (j % 4) * step), the sums
// the four-wide loop forms, and min(hi, x) / max(lo, x) keep x when it is a
// NaN, as the comparisons above do, before the NaN becomes silence.
__attribute__((target("avx512f"))) void gain_clamp_interleave_avx512(const float* left, const float* right,
                                                                     float* out, float from, float to) {
  const __m512 step = _mm512_set1_ps(1.0f / static_cast<float>(kBlockFrames));
  const __m512 hi = _mm512_set1_ps(kBinauralClamp), lo = _mm512_set1_ps(-kBinauralClamp);
  const __m512 quad = _mm512_setr_ps(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
  const __m512 ramp = _mm512_mul_ps(_mm512_setr_ps(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3), step);
  const __m512 start = _mm512_set1_ps(from), change = _mm512_set1_ps(to - from);
  const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const __m512i second = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  constexpr __mmask16 kAll = 0xFFFF;
  static_assert(kBlockFrames % 16 == 0);
  for (std::size_t i = 0; i < kBlockFrames; i += 16) {
    const __m512 at = _mm512_mul_ps(_mm512_add_ps(_mm512_set1_ps(static_cast<float>(i)), quad), step);
    const __m512 gain = _mm512_add_ps(start, _mm512_mul_ps(_mm512_add_ps(at, ramp), change));
    __m512 l = _mm512_mul_ps(_mm512_loadu_ps(left + i), gain),
           r = _mm512_mul_ps(_mm512_loadu_ps(right + i), gain);
    // (Zero-masked forms keeping every lane: the plain min/max intrinsics trip
    // a false -Wuninitialized in GCC 12's headers.)
    l = _mm512_maskz_max_ps(kAll, lo, _mm512_maskz_min_ps(kAll, hi, l));
    r = _mm512_maskz_max_ps(kAll, lo, _mm512_maskz_min_ps(kAll, hi, r));
    l = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(l, l, _CMP_ORD_Q), l);
    r = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(r, r, _CMP_ORD_Q), r);
    _mm512_storeu_ps(out + 2 * i, _mm512_permutex2var_ps(l, first, r));
    _mm512_storeu_ps(out + 2 * i + 16, _mm512_permutex2var_ps(l, second, r));
  }
}

#endif  // TESSAL_HRTF_X86_FORMS

using OutputFn = void (*)(const float*, const float*, float*, float, float);

// The output stage of a form (the avx2_fma form has nothing fused here).
OutputFn output_stage(simd::Form form) {
  switch (form) {
#ifdef TESSAL_HRTF_X86_FORMS
    case simd::Form::avx:
    case simd::Form::avx2_fma:
      return &gain_clamp_interleave_avx;
    case simd::Form::avx512:
      return &gain_clamp_interleave_avx512;
#endif
    default:
      return &gain_clamp_interleave;
  }
}

Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }
Vec3 scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

}  // namespace

ListenerState& ListenerState::instance() {
  static ListenerState state;
  return state;
}

void ListenerState::store(Vec3 position, Vec3 ahead, Vec3 up) {
  const float values[9] = {position.x, position.y, position.z, ahead.x, ahead.y, ahead.z, up.x, up.y, up.z};
  for (int i = 0; i < 9; ++i) v_[i].store(values[i], std::memory_order_relaxed);
}

ListenerSnapshot ListenerState::load() const {
  float f[9];
  for (int i = 0; i < 9; ++i) f[i] = v_[i].load(std::memory_order_relaxed);
  return {{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, {f[6], f[7], f[8]}};
}

float distance_gain(Vec3 source, Vec3 listener, float max_distance) {
  const Vec3 d{source.x - listener.x, source.y - listener.y, source.z - listener.z};
  const float dist = length(d);
  if (!std::isfinite(dist)) return 0.0f;
  if (max_distance > 0.0f && dist >= max_distance) return 0.0f;
  if (dist <= kFullLevelDistance) return 1.0f;
  return std::min(kFullLevelDistance / dist, 1.0f);
}

Vec3 relative_direction(Vec3 source, const ListenerSnapshot& l) {
  const Vec3 ahead_dir{1, 0, 0};
  const Vec3 rel{source.x - l.position.x, source.y - l.position.y, source.z - l.position.z};
  const float al = length(l.ahead);
  if (!std::isfinite(al) || al < 1e-6f) return ahead_dir;
  const Vec3 a = scale(l.ahead, 1.0f / al);
  Vec3 right = cross(a, l.up);  // right-handed listener space
  const float rl = length(right);
  if (!std::isfinite(rl) || rl < 1e-6f) return ahead_dir;
  right = scale(right, 1.0f / rl);
  const Vec3 up = cross(right, a);
  const Vec3 local{dot(rel, a), -dot(rel, right), dot(rel, up)};
  const float ll = length(local);
  if (!std::isfinite(ll) || ll < 1e-6f) return ahead_dir;
  return local;
}

BinauralChannelState::BinauralChannelState(std::shared_ptr<HrtfSet> hrtf, Vec3 source, float max_distance,
                                           float initial_gain, simd::Form form)
    : hrtf_(std::move(hrtf)),
      sx_(source.x),
      sy_(source.y),
      sz_(source.z),
      max_distance_(max_distance),
      current_gain_(initial_gain),
      convolver_(form),
      stereo_output_(output_stage(form)) {
  static_assert(BinauralConvolver::kBlock == kBlockFrames);
}

void BinauralChannelState::set_source_position(Vec3 p) {
  sx_.store(p.x, std::memory_order_relaxed);
  sy_.store(p.y, std::memory_order_relaxed);
  sz_.store(p.z, std::memory_order_relaxed);
}

Vec3 BinauralChannelState::source_position() const {
  return {sx_.load(std::memory_order_relaxed), sy_.load(std::memory_order_relaxed),
          sz_.load(std::memory_order_relaxed)};
}

void BinauralChannelState::set_targets(float volume, float alpha) {
  target_volume_.store(volume, std::memory_order_relaxed);
  target_alpha_.store(alpha, std::memory_order_relaxed);
}

void BinauralChannelState::process(const float* in, int in_channels, float* out, int out_channels,
                                   std::size_t frames) {
  if (in == nullptr || out == nullptr || frames == 0) return;
  const int c = in_channels > 0 ? in_channels : 1;
  const int n = out_channels > 0 ? out_channels : 2;
  if (frames != kBlockFrames) {
    // Not a whole block: pass the mono mix through, unfiltered, at full gain.
    for (std::size_t i = 0; i < frames; ++i) {
      float s = 0;
      for (int k = 0; k < c; ++k) s += in[i * c + k];
      s /= static_cast<float>(c);
      for (int k = 0; k < n; ++k) out[i * n + k] = s;
    }
    return;
  }
  const ListenerSnapshot listener = ListenerState::instance().load();
  const Vec3 source = source_position();
  // Scratch for this block only, on the mixer thread's stack: the same few
  // kilobytes for every voice stay in the nearest caches, where per-voice
  // buffers took a cache miss each with many voices.
  alignas(64) std::array<float, kBlockFrames> mixdown_block, left_block, right_block;
  float* mixdown = mixdown_block.data();
  // The transmission writes straight into the convolver's input.
  float* filtered = convolver_.next_block();
  float* left = left_block.data();
  float* right = right_block.data();

  // a. Mono source.
  const float* x = in;
  if (c != 1) {
    const float inv = 1.0f / static_cast<float>(c);
    for (std::size_t i = 0; i < frames; ++i) {
      float s = 0;
      for (int k = 0; k < c; ++k) s += in[i * c + k];
      mixdown[i] = s * inv;
    }
    x = mixdown;
  }
  // b. Transmission: one-pole low-pass and volume, both ramped. Targets that
  // are not numbers act as "no change" for alpha and silence for volume, and a
  // filter memory that went non-finite restarts at zero, so one bad value
  // cannot poison the voice for good.
  const float target_alpha = finite_or(target_alpha_.load(std::memory_order_relaxed), 1.0f);
  const float target_volume = finite_or(target_volume_.load(std::memory_order_relaxed), 0.0f);
  if (!std::isfinite(filter_memory_)) filter_memory_ = 0.0f;
  const float step = 1.0f / static_cast<float>(kBlockFrames);
  if (current_alpha_ == 1.0f && target_alpha == 1.0f && current_volume_ == 1.0f && target_volume == 1.0f) {
    // Nothing in the way (the common case): the block passes unchanged.
    std::copy(x, x + kBlockFrames, filtered);
    filter_memory_ = x[kBlockFrames - 1];
  } else if (current_alpha_ == 1.0f && target_alpha == 1.0f) {
    // An open filter follows its input exactly: skip the recursion.
    const v4 ramp = v4{0, 1, 2, 3} * splat(step);
    const v4 from = splat(current_volume_), delta = splat(target_volume - current_volume_);
    static_assert(kBlockFrames % 4 == 0);
    for (std::size_t i = 0; i < kBlockFrames; i += 4) {
      const v4 f = splat(static_cast<float>(i) * step) + ramp;
      store4(filtered + i, (from + f * delta) * load4(x + i));
    }
    filter_memory_ = x[kBlockFrames - 1];
  } else {
    for (std::size_t i = 0; i < frames; ++i) {
      const float f = static_cast<float>(i) * step;
      const float alpha = current_alpha_ + f * (target_alpha - current_alpha_);
      filter_memory_ = filter_memory_ + (x[i] - filter_memory_) * alpha;
      filtered[i] = (current_volume_ + f * (target_volume - current_volume_)) * filter_memory_;
    }
  }
  current_volume_ = target_volume;
  current_alpha_ = target_alpha;
  if (!std::isfinite(filter_memory_)) filter_memory_ = 0.0f;

  // c-e. Direction and convolution.
  const Vec3 dir = relative_direction(source, listener);
  if (!have_response_ || dir.x != response_direction_.x || dir.y != response_direction_.y ||
      dir.z != response_direction_.z) {
    hrtf_->response(dir.x, dir.y, dir.z, response_);
    response_direction_ = dir;
    have_response_ = true;
  }
  convolver_.render(response_, left, right);

  // f-h. Distance gain, ramped, and the clamp.
  const float g = distance_gain(source, listener.position, max_distance_);
  std::size_t i = 0;
  if (n == 2) {
    stereo_output_(left, right, out, current_gain_, g);
    i = frames;  // a whole block (checked above)
  }
  for (; i < frames; ++i) {
    const float gain = current_gain_ + static_cast<float>(i) * step * (g - current_gain_);
    float l = std::clamp(left[i] * gain, -kBinauralClamp, kBinauralClamp);
    float r = std::clamp(right[i] * gain, -kBinauralClamp, kBinauralClamp);
    if (!std::isfinite(l)) l = 0.0f;
    if (!std::isfinite(r)) r = 0.0f;
    if (n == 2) {
      out[2 * i] = l;
      out[2 * i + 1] = r;
    } else {
      const float s = std::clamp((left[i] + right[i]) * 0.5f * gain, -kBinauralClamp, kBinauralClamp);
      for (int k = 0; k < n; ++k) out[i * n + k] = std::isfinite(s) ? s : 0.0f;
    }
  }
  current_gain_ = g;
}

std::shared_ptr<BinauralChannelState> create_binaural_channel(std::shared_ptr<HrtfSet> hrtf, Vec3 source,
                                                              std::optional<float> max_distance) {
  if (!hrtf) return nullptr;
  float md = 0.0f;
  if (max_distance && std::isfinite(*max_distance)) md = std::max(*max_distance, 0.0f);
  const float gain = distance_gain(source, ListenerState::instance().load().position, md);
  return std::make_shared<BinauralChannelState>(std::move(hrtf), source, md, gain);
}

}  // namespace tessal_core::audio::hrtf
