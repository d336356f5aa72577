// The one check every position from a client passes before it reaches game
// state: exactly three items, each a number, a boolean or a text that reads
// as a number, all finite. Anything else is refused with a PositionError
// (value or type kind); callers ignore the action. No range applies: whether
// a position lies inside the map is the caller's question.
#pragma once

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

}  // namespace game_server::spatial
