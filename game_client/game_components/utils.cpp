/*
 * Computes distances, bearings, stereo positions and shot hits from plane coordinates. pan_value
 * builds the listener's axes with normalize and measures the source along them with dot, while
 * check_zombie_hit steps along a path through calculate_projectile_movement.
 */
#include "game_client/game_components/utils.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "tessal/maps/angles.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_client::game_components::utils {
namespace {

// get2dangle replaces a zero component of the target vector by this, so the
// arctangent never divides by zero.
constexpr double kZeroComponent = 0.0000001;
// pan_value nudges a facing of exactly 0 or 90 degrees by this much.
constexpr double kFacingNudge = 0.1;

double at(std::span<const double> values, std::size_t index) {
  if (index >= values.size()) {
    throw std::out_of_range("index out of range");
  }
  return values[index];
}

}  // namespace

double get_min_distance(double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy);
}

double get_distance(double x1, double y1, double x2, double y2) {
  return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

double get_absolute_angle(double x1, double y1, double x2, double y2) {
  const double t1 = x1 - x2;
  const double t2 = y1 - y2;
  double angle = 0.0;
  // The arctangent covers only half a turn, so a negative t2 adds the other half: (1, 0) seen from
  // (0, 1) has t1 1 and t2 -1, giving -45 + 180 = 135.
  if (t2 > 0) {
    angle = std::atan(t1 / t2);
  } else if (t2 < 0) {
    angle = std::atan(t1 / t2) + std::numbers::pi;
  }
  return tessal::maps::to_degrees(angle);
}

double dot(std::span<const double> a, std::span<const double> b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sum += a[i] * at(b, i);
  }
  return sum;
}

double magnitude(std::span<const double> a) {
  double sum = 0.0;
  for (const double value : a) {
    sum += value * value;
  }
  return std::sqrt(sum);
}

std::vector<double> normalize(std::span<const double> a) {
  std::vector<double> out;
  if (a.empty()) {
    return out;
  }
  const double m = magnitude(a);
  // Floating-point division by zero would not throw but fill the result with NaN, so the zero
  // length is caught here.
  if (m == 0.0) {
    throw std::domain_error("float division by zero");
  }
  out.reserve(a.size());
  for (const double value : a) {
    out.push_back(value / m);
  }
  return out;
}

Pan pan_value(std::span<const double> player_pos, double player_facing, std::span<const double> sound_pos) {
  if (player_facing == 0.0 || player_facing == 90.0) {
    player_facing += kFacingNudge;
  }
  const double f = tessal::maps::to_radians(player_facing);
  const double front_raw[] = {std::cos(f), std::sin(f)};
  // The right axis is the front axis turned 90 degrees clockwise: facing 180 gives front (-1, 0)
  // and right (0, 1).
  const double right_raw[] = {std::cos(f - std::numbers::pi / 2), std::sin(f - std::numbers::pi / 2)};
  const std::vector<double> front = normalize(front_raw);
  const std::vector<double> right = normalize(right_raw);
  const double t[] = {at(sound_pos, 0) - at(player_pos, 0), at(sound_pos, 1) - at(player_pos, 1)};
  const double x = dot(right, t);
  const double y = dot(front, t);
  // The cosine of this angle is x over the source's distance, so pan depends on direction alone.
  // Facing 180 with t (-4, 3), x is 3 and y is 4: pan 0.6, not behind.
  const double angle = std::atan2(y, x);
  return {std::cos(angle), y < 0};
}

Pan pan_value(std::span<const double> player_pos, std::span<const double> sound_pos) {
  return pan_value(player_pos, 90.0, sound_pos);
}

Point2 rotate(std::span<const double> sound, std::span<const double> player, double angle_deg) {
  const double a = tessal::maps::to_radians(angle_deg);
  const double dx = at(player, 0) - at(sound, 0);
  const double dy = at(player, 1) - at(sound, 1);
  // The at() calls above have already proved that sound has two elements, so plain indexing is in
  // range here. Turning (3, 1) about (1, 1) by 90 degrees gives (1, 3).
  return {std::cos(a) * dx - std::sin(a) * dy + sound[0], std::sin(a) * dx + std::cos(a) * dy + sound[1]};
}

Point2 calculate_projectile_movement(double px, double py, double x, double y, double theta) {
  // A non-zero y wins even when x is set; with both 0 the start point comes back.
  const double distance = (x != 0 && y == 0) ? x : y;
  const double r = tessal::maps::to_radians(theta);
  return {px + distance * std::sin(r), py + distance * std::cos(r)};
}

bool check_zombie_hit(double initial_x, double initial_y, double theta, std::int64_t distance, double zombie_x,
                      double zombie_y) {
  // The start itself is not sampled. From (0, 0) with theta 0 and distance 10, the last sample is
  // (0, 10), so a zombie at (3, 13) is still hit and one at (0, 14) is not.
  for (std::int64_t i = 1; i <= distance; ++i) {
    const Point2 sample = calculate_projectile_movement(initial_x, initial_y, 0, static_cast<double>(i), theta);
    if (std::fabs(zombie_x - sample.x) <= ZOMBIE_HIT_HALF_SIDE && std::fabs(zombie_y - sample.y) <= ZOMBIE_HIT_HALF_SIDE) {
      return true;
    }
  }
  return false;
}

double get2dangle(double x1, double y1, double x2, double y2, double deg) {
  double x = x2 - x1;
  double y = y2 - y1;
  if (x == 0) {
    x = kZeroComponent;
  }
  if (y == 0) {
    y = kZeroComponent;
  }
  const double arctan = std::atan(y / x) / std::numbers::pi * 180;
  double fdeg = 0;
  // The arctangent cannot tell opposite directions apart, so the sign of x picks the half: an
  // offset of (-1, 1) has arctan -45 and bearing 315. With deg 350 that becomes -35, then 325.
  if (x > 0) {
    fdeg = 90 - arctan;
  } else if (x < 0) {
    fdeg = 270 - arctan;
  }
  fdeg -= deg;
  if (fdeg < 0) {
    fdeg += 360;
  }
  // Rounding comes after the wrap, which is why 359.7 ends as 360 and not 0.
  return tessal::utils::round_half_even(fdeg);
}

}  // namespace game_client::game_components::utils
