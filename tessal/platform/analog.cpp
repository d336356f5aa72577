/*
 * Turns a stick reading into a digital direction: the previous direction picks the threshold, and
 * the component signs give the result.
 */
#include "tessal/platform/analog.hpp"

#include <cmath>
#include <stdexcept>

namespace tessal::platform {

int axis_sign(double value) {
  if (value > 0.0) return 1;
  if (value < 0.0) return -1;
  return 0;
}

StickDirection stable_stick_direction(double x, double y, StickDirection previous_direction,
                                      double enter_deadzone, double exit_deadzone) {
  // Written as a negated conjunction because comparisons with NaN are false, so NaN throws too.
  if (!(0.0 <= exit_deadzone && exit_deadzone <= enter_deadzone && enter_deadzone < 1.0)) {
    throw std::invalid_argument("deadzones must satisfy 0 <= exit <= enter < 1");
  }
  // With the defaults, a distance of 0.2 keeps an active stick active but leaves a neutral one
  // neutral.
  double threshold = previous_direction.neutral() ? enter_deadzone : exit_deadzone;
  // hypot: no intermediate square overflows for huge readings.
  if (std::hypot(x, y) < threshold) return {};
  return {axis_sign(x), axis_sign(y)};
}

}  // namespace tessal::platform
