/*
 * Turns headings into ground-plane vectors and positions into triples of finite numbers for
 * messages. The JSON overload converts its first three elements to doubles and hands them to the
 * Position3D overload, so both end in the same finiteness check.
 */
#include "game_client/game_components/spatial.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "tessal/maps/angles.hpp"

namespace game_client::game_components::spatial {
namespace {

// In doubles sin(pi) is about 1.2e-16, so heading 180 would otherwise keep a small x. A NaN fails
// the comparison and passes through unchanged.
double snap_axis(double value) { return std::fabs(value) < AXIS_SNAP_EPSILON ? 0.0 : value; }

double finite_coordinate(double value, const char* axis) {
  if (!std::isfinite(value)) {
    throw std::invalid_argument(std::string("Position coordinate ") + axis + " is not a finite number");
  }
  return value;
}

double coordinate_from_json(const tessal::utils::Json& element) {
  // nlohmann does not count a boolean as a number; without this branch true would reach the last
  // throw instead of giving 1.0.
  if (element.is_boolean()) {
    return element.get<bool>() ? 1.0 : 0.0;
  }
  if (element.is_number()) {
    return element.get<double>();
  }
  if (element.is_string()) {
    if (const auto parsed = tessal::utils::parse_float(element.get_ref<const std::string&>())) {
      return *parsed;
    }
    throw std::invalid_argument("could not convert string to float: '" + element.get<std::string>() + "'");
  }
  throw std::invalid_argument(std::string("float() argument must be a string or a number, not '") + element.type_name() +
                              "'");
}

}  // namespace

Position3D forward_from_theta(double theta) {
  const double r = tessal::maps::to_radians(theta);
  return {snap_axis(std::sin(r)), 0.0, snap_axis(std::cos(r))};
}

Position3D head_relative_offset(double theta, double distance) {
  const Position3D forward = forward_from_theta(theta);
  // The axes are snapped before scaling, so a long distance cannot magnify a residue: theta 90 and
  // distance 2 give x 2 and z exactly 0.
  return {forward.x * distance, 0.0, forward.z * distance};
}

NetworkPosition serialize_network_position(const Position3D& position) {
  return {finite_coordinate(position.x, "x"), finite_coordinate(position.y, "y"), finite_coordinate(position.z, "z")};
}

NetworkPosition serialize_network_position(const tessal::utils::Json& position) {
  if (!position.is_array()) {
    throw std::invalid_argument(std::string("A position must be a sequence, not '") + position.type_name() + "'");
  }
  // Indexing a const nlohmann array past its end does not throw, so the size must be tested before
  // the elements are read.
  if (position.size() < 3) {
    throw std::out_of_range("A position needs three coordinates: index out of range");
  }
  return serialize_network_position(
      Position3D{coordinate_from_json(position[0]), coordinate_from_json(position[1]), coordinate_from_json(position[2])});
}

}  // namespace game_client::game_components::spatial
