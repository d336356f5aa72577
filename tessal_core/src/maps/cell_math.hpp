// Float-to-integer conversions shared by the map geometry.
//
// Cell coordinates come from dividing world coordinates by a cell edge. The
// conversion truncates toward zero, saturates at the target's limits and turns
// a not-a-number into zero, so that no input (a position far outside the map,
// an infinite quotient) can reach undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tessal_core::maps {

// Truncates toward zero into a signed 32-bit integer, saturating; NaN gives 0.
inline std::int32_t trunc_to_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

// Truncates toward zero into an unsigned 64-bit count, saturating; NaN and
// negative values give 0.
inline std::uint64_t trunc_to_u64(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  // 2^64 is exactly representable; anything at or above it saturates.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// Number of grid columns (or rows) for an extent: extent / edge, raised to at
// least one, then truncated. A NaN quotient is raised to one as well (fmax
// prefers the number).
inline std::int32_t grid_extent(double extent, double edge) {
  return trunc_to_i32(std::fmax(extent / edge, 1.0));
}

}  // namespace tessal_core::maps
