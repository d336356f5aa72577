// Analog stick to digital direction, with a radial dead zone and hysteresis.
//
// A direction starts only once the stick's distance from the centre reaches the
// enter dead zone and, once active, lasts until the distance falls below the
// smaller exit dead zone, so a stick resting near the edge does not flicker
// between neutral and a direction (menus step once per change). Stateless: the
// caller keeps the previous result and passes it back in.
#pragma once

namespace tessal::platform {

// (dx, dy), each -1, 0 or 1; dy -1 is up (the platform's Y axis points down).
struct StickDirection {
  int x = 0;
  int y = 0;
  bool neutral() const { return x == 0 && y == 0; }
  friend bool operator==(const StickDirection&, const StickDirection&) = default;
};

// Axis values are used as given (no clamping, no Y inversion). Any non-zero
// component outside the dead zone counts, so a diagonal needs no sector test.
// Throws std::invalid_argument("deadzones must satisfy 0 <= exit <= enter < 1")
// unless 0 <= exit <= enter < 1 (NaN fails), whatever the stick position.
StickDirection stable_stick_direction(double x, double y, StickDirection previous_direction = {},
                                      double enter_deadzone = 0.25, double exit_deadzone = 0.15);

// Sign of a component: 1, -1, or 0 only for exactly zero.
int axis_sign(double value);

}  // namespace tessal::platform
