// Degree/radian conversion as the maps' angle arithmetic expects it.
//
// Angles are stored in degrees and converted only for trigonometry. The
// conversion multiplies by one precomputed factor (pi/180 or 180/pi) rather
// than multiplying and then dividing, so that edge values such as the cosine of
// 90 degrees (6.123233995736766e-17) and a bearing of exactly 15 degrees off
// come out bit-identical wherever they are computed.
#pragma once

#include <numbers>

namespace tessal::maps {

inline constexpr double kDegreesToRadians = std::numbers::pi / 180.0;
inline constexpr double kRadiansToDegrees = 180.0 / std::numbers::pi;

inline double to_radians(double degrees) { return degrees * kDegreesToRadians; }
inline double to_degrees(double radians) { return radians * kRadiansToDegrees; }

}  // namespace tessal::maps
