/*
 * Turns a JSON value into three finite doubles or throws. The shape is checked first, then the
 * items are converted in x, y, z order and tested for finiteness last, so the earliest fault
 * decides which exception the caller sees.
 */
#include "game_server/spatial.hpp"

#include <cmath>
#include <string>

namespace game_server::spatial {
namespace {

// A boolean counts as 1 or 0, so [true, "2.5", 3] ends as {1.0, 2.5, 3.0}.
double item_value(const tessal::utils::Json& item) {
  if (item.is_boolean()) return item.get<bool>() ? 1.0 : 0.0;
  if (item.is_number()) return item.get<double>();
  if (item.is_string()) {
    const auto& text = item.get_ref<const std::string&>();
    const auto parsed = tessal::utils::parse_float(text);
    if (!parsed) throw PositionValueError("could not convert string to float: '" + text + "'");
    return *parsed;
  }
  throw PositionTypeError("position items must be numbers or texts");
}

}  // namespace

Position3D require_native_position(const tessal::utils::Json& value) {
  // Only a list has a length here: a text or an object is no position.
  if (!value.is_array()) throw PositionTypeError("position must be a list of three numbers");
  if (value.size() != 3) throw PositionValueError("Network positions require exactly x, y, and z values");
  const double x = item_value(value[0]);
  const double y = item_value(value[1]);
  const double z = item_value(value[2]);
  // Tested after conversion, so a text that parses to infinity or NaN is refused too.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    throw PositionValueError("Network positions must contain only finite values");
  }
  return {x, y, z};
}

}  // namespace game_server::spatial
