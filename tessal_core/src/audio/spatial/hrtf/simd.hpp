// Four floats processed as one, for the renderer's inner loops.
//
// GCC and clang lower this vector type to SSE on x86-64 (and NEON on ARM)
// without -ffast-math or target-specific intrinsics, so results stay plain
// IEEE single-precision arithmetic. Loads and stores go through memcpy: the
// buffers they touch need no particular alignment.
#pragma once

#include <cstring>

namespace tessal_core::audio::hrtf::simd {

using v4 = float __attribute__((vector_size(16)));

inline v4 load4(const float* p) {
  v4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, v4 v) { std::memcpy(p, &v, sizeof v); }
inline v4 reversed(v4 v) { return v4{v[3], v[2], v[1], v[0]}; }
inline v4 splat(float f) { return v4{f, f, f, f}; }

}  // namespace tessal_core::audio::hrtf::simd
