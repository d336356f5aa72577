// How a companion bot walks: a step of speed x dt toward the target on the
// ground plane, sliding along a wall by the step's x or z part when the
// whole step is refused.
//
// Two rules keep the bot out of walls and away from corners:
// - a step is taken only to a valid position reached by a clear straight
//   segment, and the target itself is snapped onto only when it is valid
//   (a zombie or a leader may stand where the bot may not);
// - when the straight line to the target crosses a wall (or passes a
//   blocked cell), the bot walks the map's grid path waypoint by waypoint
//   (planned at most every 0.5 s), with the same step and slides, instead of
//   pressing into the corner forever.
//
// A path can still hold the bot: a smoothed leg may cut a wall end's blocked
// cell, and a target that never moves (a downed teammate) gives no reason to
// plan again. So legs that pass a place the bot may not stand are split at a
// free cell's centre, a slide of zero length counts as blocked, a bot that
// has not moved for 2 s plans again, and a walk to a downed teammate plans
// again every second.
//
// Every move goes through the map's update_entity_position (its spatial index
// and occupancy grid follow the bot) and is told to the clients at most every
// 0.26 s of the match's monotonic clock.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <stdexcept>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/mate_ai.hpp"
#include "game_server/spatial.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal/utils/topics.hpp"

namespace game_server::game_components {
namespace {

using spatial::ground_distance;

}  // namespace

bool MateAI::can_step_to(Map& map, const Position& candidate) const {
  return map.is_valid_position(candidate) && map.has_direct_path(entity.position, candidate);
}

void MateAI::place(Map& map, const Position& candidate) {
  if (auto self = entity.weak_from_this().lock()) {
    map.update_entity_position(self, candidate);
  } else {
    entity.position = candidate;
  }
}

bool MateAI::step_towards(const Position& point, double step, bool snap_allowed) {
  Map* map = mate_map(entity);
  if (map == nullptr) return false;
  const Position start = entity.position;
  double dx = point.x - start.x;
  double dz = point.z - start.z;
  const double dist = std::sqrt(dx * dx + dz * dz);
  if (dist < step) {
    if (snap_allowed && map->is_valid_position(point) && map->has_direct_path(start, point)) {
      place(*map, point);
      _notify_movement(start);
      return true;
    }
    // The point itself is refused: try its x and z parts alone, never beyond.
    step = dist;
  }
  if (dist > 0) {
    dx /= dist;
    dz /= dist;
  }
  const double nx = start.x + dx * step;
  const double nz = start.z + dz * step;
  const Position candidates[] = {{nx, start.y, nz}, {nx, start.y, start.z}, {start.x, start.y, nz}};
  for (const auto& candidate : candidates) {
    // A slide along an axis the step barely uses goes nowhere: that is a
    // blocked step, and the other slide gets its turn.
    if (ground_distance(candidate, start) < mate::kLeastSlide) continue;
    if (!can_step_to(*map, candidate)) continue;
    place(*map, candidate);
    _notify_movement(start);
    return false;
  }
  return false;
}

bool MateAI::walk_path(Map& map, const Position& target, double step, bool replan_on_timer) {
  const double now = map.clock().monotonic();
  if (!last_progress_at || ground_distance(*last_progress_at, entity.position) > mate::kWaypointReach) {
    last_progress_at = entity.position;
    last_progress_time = now;
  }
  const bool target_moved = !path_target || ground_distance(*path_target, target) > mate::kWaypointReach;
  const bool stalled = now - *last_progress_time >= mate::kStallReplanSeconds;
  const bool timed = replan_on_timer && now >= next_timed_replan;
  if (now >= next_replan && (path.empty() || target_moved || stalled || timed)) {
    if (stalled) last_progress_time = now;  // one fresh plan per stall, not one per tick
    if (timed || stalled) next_timed_replan = now + mate::kTimedReplanInterval;
    // The grid search's waypoints are centres of free cells, places the bot
    // may stand (the general search's are cell corners, which can touch a
    // wall end's blocked cell).
    try {
      path = map.find_path_grid(entity.position, target);
    } catch (const std::logic_error&) {
      path = map.find_path(entity.position, target);
    }
    path_target = target;
    next_replan = now + mate::kReplanInterval;
    if (timed) next_timed_replan = now + mate::kTimedReplanInterval;
    split_blocked_legs(map);
  }
  // Waypoints already reached are dropped, and so is every waypoint whose
  // successor lies on an open line: a fresh plan starts at a grid corner that
  // may lie behind the bot, and corners hug the blocked cells of wall ends.
  while (!path.empty() && (ground_distance(entity.position, path.front()) <= mate::kWaypointReach ||
                           (path.size() >= 2 && open_line(map, path[1])))) {
    path.erase(path.begin());
  }
  if (path.empty()) {
    // No route: the straight walk with its slides is all there is.
    return step_towards(target, step, true);
  }
  const Position waypoint{path.front().x, entity.position.y, path.front().z};
  step_towards(waypoint, step, true);
  return false;
}

bool MateAI::open_line(Map& map, const Position& target) const {
  return standable_line(map, entity.position, target);
}

bool MateAI::standable_line(Map& map, const Position& from, const Position& to) const {
  if (!map.has_direct_path(from, to)) return false;
  // Walls block only as segments; their grid cells (a wall's end, a window's
  // frame) block standing too, so a line is open only when the bot could
  // stand all along it (the target itself aside).
  const double length = ground_distance(from, to);
  // The target's own spot is the snap's business, not the line's.
  const double reach = std::min(length - mate::kLineSampleSpacing, mate::kLineCheckReach);
  const int samples = reach > 0 ? static_cast<int>(reach / mate::kLineSampleSpacing) : 0;
  for (int i = 1; i <= samples; ++i) {
    const double t = i * mate::kLineSampleSpacing / length;
    const Position at{from.x + (to.x - from.x) * t, from.y, from.z + (to.z - from.z) * t};
    if (!map.is_valid_position(at)) return false;
  }
  return true;
}

void MateAI::split_blocked_legs(Map& map) {
  // Smoothed grid paths join cell centres by lines that miss the walls'
  // segments but may cut the blocked cell at a wall's end, where the bot's
  // steps are refused: each such leg gets the centre of a free cell beside
  // its first blocked point as an extra waypoint.
  const double cell = map.cell_size();
  int splits = 0;
  Position from = entity.position;
  for (std::size_t i = 0; i < path.size() && splits < mate::kMaxLegSplits; ++i) {
    const Position to = path[i];
    const double length = ground_distance(from, to);
    std::optional<Position> blocked;
    for (double d = mate::kLineSampleSpacing; d < length - mate::kLineSampleSpacing;
         d += mate::kLineSampleSpacing) {
      const double t = d / length;
      const Position at{from.x + (to.x - from.x) * t, from.y, from.z + (to.z - from.z) * t};
      if (!map.is_valid_position(at)) {
        blocked = at;
        break;
      }
    }
    if (!blocked) {
      from = to;
      continue;
    }
    std::optional<Position> best;
    double best_distance = 0.0;
    const int reach = static_cast<int>(std::ceil(mate::kSplitSearchRadius / cell));
    const double bx = std::floor(blocked->x / cell);
    const double bz = std::floor(blocked->z / cell);
    for (int dx = -reach; dx <= reach; ++dx) {
      for (int dz = -reach; dz <= reach; ++dz) {
        const Position centre{(bx + dx + 0.5) * cell, from.y, (bz + dz + 0.5) * cell};
        const double distance = ground_distance(*blocked, centre);
        if (distance > mate::kSplitSearchRadius || (best && distance >= best_distance)) continue;
        if (ground_distance(centre, from) <= mate::kWaypointReach) continue;
        if (!map.is_valid_position(centre) || !standable_line(map, from, centre)) continue;
        best = centre;
        best_distance = distance;
      }
    }
    if (!best) {
      from = to;
      continue;
    }
    path.insert(path.begin() + static_cast<std::ptrdiff_t>(i), *best);
    ++splits;
    // The next pass checks the rest of the leg, from the new waypoint on.
    from = *best;
  }
}

bool MateAI::move_towards_position(const Position& target_pos, double dt, bool replan_on_timer) {
  Map* map = mate_map(entity);
  if (map == nullptr) return false;
  const double step = speed * dt;
  if (!std::isfinite(target_pos.x) || !std::isfinite(target_pos.z) || !std::isfinite(step)) return false;
  if (open_line(*map, target_pos)) {
    path.clear();
    path_target.reset();
    return step_towards(target_pos, step, true);
  }
  return walk_path(*map, target_pos, step, replan_on_timer);
}

void MateAI::_notify_movement(const Position& start) {
  if (entity.position == start) return;
  Map* map = mate_map(entity);
  if (map == nullptr) return;
  const double now = map->clock().monotonic();
  if (last_movement_notification_time && now - *last_movement_notification_time < movement_notification_interval)
    return;
  last_movement_notification_time = now;
  const auto self = entity.weak_from_this().lock();
  if (!self) return;
  map->topic_bus().publish("server.moved_object",
                           tessal::utils::Kwargs{{"obj", self}, {"_id", map_id_value(entity.map_id)}});
}

}  // namespace game_server::game_components
