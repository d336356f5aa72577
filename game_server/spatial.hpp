// The one check every position from a client passes before it reaches game
// state: exactly three items, each a number, a boolean or a text that reads
// as a number, all finite. Anything else is refused with a PositionError
// (value or type kind); callers ignore the action. No range applies: whether
// a position lies inside the map is the caller's question.
#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "tessal/maps/types.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_server::spatial {

using Position3D = tessal::maps::Vec3;

// Both kinds derive from std::invalid_argument, which callers catch.
class PositionValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};
class PositionTypeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

Position3D require_native_position(const tessal::utils::Json& value);

// A position as messages carry it: [x, y, z].
inline tessal::utils::Json position_json(const Position3D& p) { return tessal::utils::Json::array({p.x, p.y, p.z}); }

// The distance on the ground plane (x and z).
inline double ground_distance(const Position3D& a, const Position3D& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace game_server::spatial
