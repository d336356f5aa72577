#include "tessal/ai/path_following.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace tessal::ai {

namespace {

std::size_t near_end(const std::vector<Position>& path) { return std::min(path.size(), 1 + kNearPathPoints); }

}  // namespace

void move_corners_clear_of_walls(Map& map, std::vector<Position>& path) {
  for (std::size_t i = 1; i < near_end(path); ++i) {
    const Position corner = path[i];
    if (map.is_valid_position(corner)) continue;
    // On the nearest ring that has a valid point, the one that bends the
    // route least between its neighbours.
    const Position& before = path[i - 1];
    const Position& after = i + 1 < path.size() ? path[i + 1] : path[i - 1];
    std::optional<Position> best;
    double best_bend = 0.0;
    for (int ring = 1; !best && ring * kCornerShiftStep <= kMostCornerShift + 1e-9; ++ring) {
      const double r = ring * kCornerShiftStep;
      for (int k = 0; k < kCornerShiftAngles; ++k) {
        const double a = 2.0 * std::numbers::pi * k / kCornerShiftAngles;
        const Position candidate{corner.x + r * std::cos(a), corner.y, corner.z + r * std::sin(a)};
        if (!map.is_valid_position(candidate) || !has_direct_path(map, corner, candidate)) continue;
        const double bend =
            map.calculate_distance(before, candidate) + map.calculate_distance(candidate, after);
        if (!best || bend < best_bend) {
          best = candidate;
          best_bend = bend;
        }
      }
    }
    if (best) path[i] = *best;
  }
}

bool walkable_line(Map& map, const Position& from, const Position& to) {
  if (!has_direct_path(map, from, to)) return false;
  const double length = map.calculate_distance(from, to);
  const int samples = std::max(1, static_cast<int>(std::ceil(length / kWalkProbeSpacing)));
  for (int k = 1; k <= samples; ++k) {
    const double t = static_cast<double>(k) / samples;
    const Position p{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                     from.z + (to.z - from.z) * t};
    if (!map.is_valid_position(p)) return false;
  }
  return true;
}

std::size_t choose_path_point(Map& map, const Position& from, const std::vector<Position>& path,
                              std::size_t first) {
  first = std::max<std::size_t>(first, 1);
  auto stands_on = [&](std::size_t i) { return map.calculate_distance(from, path[i]) <= kStandsOnDistance; };
  // Points already behind the body: one it stands on, or one whose successor
  // it sees and is nearer to than the point itself is. A path asked from a
  // body beside its cell's corner starts with corners it has passed.
  const std::size_t window = std::min(path.size(), first + kNearPathPoints);
  for (std::size_t i = first; i < window; ++i) {
    const bool passed = stands_on(i) || (i + 1 < path.size() &&
                                         map.calculate_distance(from, path[i + 1]) <
                                             map.calculate_distance(path[i], path[i + 1]) &&
                                         has_direct_path(map, from, path[i + 1]));
    if (passed) first = i + 1;
  }
  if (first >= path.size()) return path.size();
  for (std::size_t i = path.size(); i-- > first;) {
    if (map.calculate_distance(from, path[i]) <= kShortcutReach && walkable_line(map, from, path[i]))
      return i;
  }
  const std::size_t end = std::min(path.size(), first + kNearPathPoints);
  for (std::size_t i = first; i < end; ++i) {
    if (map.is_valid_position(path[i]) && has_direct_path(map, from, path[i])) return i;
  }
  return first;
}

namespace {

// Where a step of `speed` from `from` towards `target` ends: on the target
// when it is nearer than that, else on the straight line.
Position straight_step(Map& map, const Position& from, const Position& target, double speed) {
  const double distance = map.calculate_distance(from, target);
  if (distance < speed || distance <= 0.0) return target;
  const double share = speed / distance;
  return Position{from.x + (target.x - from.x) * share, from.y + (target.y - from.y) * share,
                  from.z + (target.z - from.z) * share};
}

bool step_accepted(Map& map, const Position& from, const Position& to) {
  return map.is_valid_position(to) && has_direct_path(map, from, to);
}

// The straight step turned to `side` by the smallest angle the map accepts;
// nullopt when it accepts none up to kMostTurnDegrees. A turned step keeps
// the straight step's length on the ground and its rise.
std::optional<Position> turned_step(Map& map, const Position& from, const Position& straight, int side) {
  const double dx = straight.x - from.x;
  const double dz = straight.z - from.z;
  if (dx == 0.0 && dz == 0.0) return std::nullopt;
  for (double degrees = kTurnStepDegrees; degrees <= kMostTurnDegrees; degrees += kTurnStepDegrees) {
    const double a = side * degrees * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const Position next{from.x + dx * c - dz * s, straight.y, from.z + dx * s + dz * c};
    if (step_accepted(map, from, next)) return next;
  }
  return std::nullopt;
}

// How near the target a body gets in kSideTrialSteps steps that turn to
// `side` whenever the straight one is refused; nullopt when even the first
// step is refused.
std::optional<double> side_trial(Map& map, const Position& from, const Position& target, double speed,
                                 int side) {
  Position at = from;
  double nearest = map.calculate_distance(from, target);
  for (int k = 0; k < kSideTrialSteps; ++k) {
    const Position straight = straight_step(map, at, target, speed);
    if (k > 0 && step_accepted(map, at, straight)) {
      at = straight;
    } else if (const std::optional<Position> next = turned_step(map, at, straight, side)) {
      at = *next;
    } else if (k == 0) {
      return std::nullopt;
    } else {
      break;
    }
    nearest = std::min(nearest, map.calculate_distance(at, target));
    if (nearest <= speed) break;
  }
  return nearest;
}

}  // namespace

bool step_clear_of_walls(Entity& entity, const Position& target, double speed, int& turn_side) {
  if (auto* self_moving = dynamic_cast<SelfMovingEntity*>(&entity)) {
    return self_moving->move_towards(target, speed);
  }
  Map* map = entity.map;
  if (map == nullptr) return false;
  const Position from = entity.get_position();
  const bool arrives = map->calculate_distance(from, target) < speed;
  const Position straight = straight_step(*map, from, target, speed);
  if (step_accepted(*map, from, straight)) {
    entity.set_position(straight);
    turn_side = 0;
    return arrives;
  }

  int side = turn_side;
  if (side == 0) {
    // A fresh refusal: the side whose slide gets nearer the target, so a
    // body beside a wall's end swings round that end instead of following
    // the wall the long way.
    const std::optional<double> left = side_trial(*map, from, target, speed, 1);
    const std::optional<double> right = side_trial(*map, from, target, speed, -1);
    if (!left && !right) return false;
    side = !right || (left && *left <= *right) ? 1 : -1;
  }
  // The remembered side first, so the body keeps following the wall it
  // slides along; the other one when that side is closed.
  for (int s : {side, -side}) {
    if (const std::optional<Position> next = turned_step(*map, from, straight, s)) {
      entity.set_position(*next);
      turn_side = s;
      return false;
    }
  }
  return false;
}

}  // namespace tessal::ai
