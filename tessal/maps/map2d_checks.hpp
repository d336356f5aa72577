// Input checks shared by the 2D map's sources: positions and sizes that come
// from files or the network are refused before they reach any structure.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>

#include "tessal/maps/types.hpp"
#include "tessal_core/src/maps/native_map_2d.hpp"

namespace tessal::maps {

// Coordinates beyond this are corrupt input (the native map's own bound).
inline constexpr double kMaxMapCoordinate = tessal_core::NativeMap2D::kMaxWallCoordinate;

// The largest width, height, depth or length of any map.
inline constexpr double kMaxMapExtent = 1e6;

// `value` when it is a positive finite number up to kMaxMapExtent, else
// std::invalid_argument "<what> must be a positive finite number no larger than 1e6".
inline double checked_extent(double value, const char* what) {
  if (!std::isfinite(value) || value <= 0.0 || value > kMaxMapExtent) {
    throw std::invalid_argument(std::string(what) + " must be a positive finite number no larger than 1e6");
  }
  return value;
}

inline bool is_finite_position(const Position& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Throws std::invalid_argument "<what> must be finite" unless all three are.
inline void require_finite_position(const Position& p, const char* what) {
  if (!is_finite_position(p)) throw std::invalid_argument(std::string(what) + " must be finite");
}

// Throws std::invalid_argument unless the value is finite and within
// kMaxMapCoordinate of zero.
inline void require_coordinate(double v, const char* what) {
  if (!std::isfinite(v) || std::fabs(v) > kMaxMapCoordinate) {
    throw std::invalid_argument(std::string(what) + " must be a finite coordinate within 1e9");
  }
}

inline void require_coordinates(const Position& p, const char* what) {
  require_coordinate(p.x, what);
  require_coordinate(p.y, what);
  require_coordinate(p.z, what);
}

}  // namespace tessal::maps
