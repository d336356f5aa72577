// Plane geometry on map coordinates, and the listing of loose sound files.
//
// Callers pass a position's ground pair (x, z) as (x, y). Two angle
// conventions meet here and differ on purpose:
//  - bearings (get2dangle, get_absolute_angle, calculate_projectile_movement,
//    check_zombie_hit): 0 along +y, 90 along +x, like the player's heading;
//  - mathematical angles (pan_value, rotate): 0 along +x, growing toward +y.
// Angles at the interface are degrees. Points given as sequences read their
// elements 0 and 1 and ignore the rest.
//
// Nothing here keeps state or catches anything: a bad argument reaches the
// caller as an exception (std::out_of_range for a short point or vector,
// std::domain_error for normalising a zero vector). Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <vector>

#include "game_client/sound_files.hpp"

namespace game_client::game_components::utils {

// The loose sound files' listing lives with the sound groups that load them
// (game_client/sound_files.hpp), a floor below the helpers; it is offered
// here under the helpers' name too.
using ::game_client::sound::get_sounds_list;
using ::game_client::sound::SoundFileEntry;

// The straight-line distance between (x1, y1) and (x2, y2). The two names are
// one quantity; both are kept because callers of both exist.
double get_min_distance(double x1, double y1, double x2, double y2);
double get_distance(double x1, double y1, double x2, double y2);

// The bearing of (x1, y1) seen from (x2, y2), in (-90, 270): west of +y is
// negative, and a point level with the other in y gives 0 on either side.
double get_absolute_angle(double x1, double y1, double x2, double y2);

// Sum of a[i]*b[i] over a's length; std::out_of_range when b is shorter.
double dot(std::span<const double> a, std::span<const double> b);
double magnitude(std::span<const double> a);
// `a` scaled to length 1; empty for an empty vector; std::domain_error for a
// non-empty vector of length 0.
std::vector<double> normalize(std::span<const double> a);

struct Pan {
  double pan = 0.0;        // -1 left to +1 right
  bool is_behind = false;  // strictly behind the listener
};
// The stereo position of `sound_pos` for a listener at `player_pos` facing
// `player_facing` (a mathematical angle; 90 when not given). Facings of
// exactly 0 or 90 are nudged by 0.1 degree, so a source exactly to the side
// is heard very slightly off the axis.
Pan pan_value(std::span<const double> player_pos, double player_facing, std::span<const double> sound_pos);
Pan pan_value(std::span<const double> player_pos, std::span<const double> sound_pos);

struct Point2 {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point2&) const = default;
};

// `player` turned about the centre `sound` by `angle_deg` (from +x toward +y).
Point2 rotate(std::span<const double> sound, std::span<const double> player, double angle_deg);

// The point along bearing `theta` from (px, py) at the distance `y`, or `x`
// when `y` is 0 and `x` is not.
Point2 calculate_projectile_movement(double px, double py, double x, double y, double theta);

// Half-side of the square around each sample of a shot's path that counts as
// a hit (borders included).
inline constexpr double ZOMBIE_HIT_HALF_SIDE = 3.0;

// Whether a shot from (initial_x, initial_y) along bearing `theta` with reach
// `distance` (whole map units; the game map truncates a fractional reach)
// meets (zombie_x, zombie_y): samples one unit apart from 1 to `distance`,
// each an axis-aligned square of half-side 3.0. False for distance <= 0.
bool check_zombie_hit(double initial_x, double initial_y, double theta, std::int64_t distance, double zombie_x,
                      double zombie_y);

// The bearing of (x2, y2) from (x1, y1) relative to the heading `deg`, as a
// whole number of degrees (half to even). Only one 360 is added, and only to
// a negative value: with deg in [0, 360) the result is in [0, 360], 360
// included (deg 400 can give -40). A caller storing the result as a facing
// wraps it into [0, 360) itself.
double get2dangle(double x1, double y1, double x2, double y2, double deg);

}  // namespace game_client::game_components::utils
