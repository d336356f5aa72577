// Four floats processed as one, for the renderer's inner loops, and the
// instruction-set forms its kernels come in.
//
// GCC and clang lower this vector type to SSE on x86-64 (and NEON on ARM)
// without -ffast-math or target-specific intrinsics, so results stay plain
// IEEE single-precision arithmetic. Loads and stores go through memcpy: the
// buffers they touch need no particular alignment.
//
// The filter and the output stage also have forms for wider x86 vectors,
// compiled with per-function target attributes and chosen at run time, so
// one build serves every processor:
//   plain     the v4 code above (every machine);
//   avx       the same operations eight at a time: bit for bit the plain result;
//   avx2_fma  eight at a time with fused multiply-adds in the filter: its sums
//             round once per tap instead of twice, so they differ from the
//             plain form in the last bits of single precision (some 140 dB
//             below the signal);
//   avx512    sixteen at a time, the filter fused like avx2_fma's.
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

// Plainest first: a later form needs everything an earlier one does.
enum class Form { plain, avx, avx2_fma, avx512 };

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TESSAL_HRTF_X86_FORMS 1
#endif

// Whether this processor runs `form`.
inline bool available(Form form) {
#ifdef TESSAL_HRTF_X86_FORMS
  switch (form) {
    case Form::plain:
      return true;
    case Form::avx:
      return __builtin_cpu_supports("avx");
    case Form::avx2_fma:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case Form::avx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
#else
  return form == Form::plain;
#endif
}

// The fastest form this processor runs.
inline Form best_form() {
  for (Form f : {Form::avx512, Form::avx2_fma, Form::avx})
    if (available(f)) return f;
  return Form::plain;
}

inline const char* form_name(Form form) {
  switch (form) {
    case Form::plain:
      return "plain";
    case Form::avx:
      return "avx";
    case Form::avx2_fma:
      return "avx2_fma";
    case Form::avx512:
      return "avx512";
  }
  return "?";
}

}  // namespace tessal_core::audio::hrtf::simd
