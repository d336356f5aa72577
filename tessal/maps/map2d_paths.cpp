// Map2D path finding: the cached entry, the straight-segment test, the
// visibility-graph search for maps without a native map, path smoothing, the
// occupancy-grid search and the closest valid position.
//
// find_path asks, in order: the bounded cache; the native map's grid search
// (its cells under walls, closed doors and uncut acoustic segments are
// blocked); the straight segment when no wall meets it; a visibility graph
// over the ends of the walls near the start or the end.
//
// A body may stand validly half a unit from a wall that lies on a cell
// boundary, inside the cell the wall marks. The grid search would leave
// that cell for any free neighbour, the one across the wall included, and a
// walker heading for the first waypoint would walk into the wall. Such a
// start first steps to a free cell nearby that it can reach in a straight
// line (its own side of the wall), and the grid route is searched from there;
// when no such cell reaches the goal there is no route. Only a start that
// sees no free cell nearby at all is searched from its own cell.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <queue>
#include <stdexcept>
#include <unordered_map>

#include "tessal/maps/map2d.hpp"
#include "tessal/maps/map2d_checks.hpp"
#include "tessal/maps/utils.hpp"
#include "tessal_core/src/maps/cell_math.hpp"

namespace tessal::maps {

namespace {

// Share of the start-end distance within which a wall's midpoint must lie
// (from the start or the end) for its ends to become waypoints.
constexpr double kSearchRadiusFactor = 0.75;
// Waypoints stand this far from a wall's end along +x, -x, +z, -z, since a
// segment touching the end itself counts as blocked.
constexpr double kWaypointOffset = 0.1;
// Candidate rings of the closest-valid-position search, nearest first.
constexpr double kRingRadii[] = {0.5, 1.0, 2.0, 4.0, 8.0};
// Angles on each ring, degrees: 0, 30, ..., 330 (0 along +x, 90 along +z).
constexpr int kRingAngleStep = 30;
// The fallback clamp keeps this far inside the map's edges.
constexpr double kClampMargin = 0.5;
// A start in a wall-marked cell looks this many rings of cells out for free
// ones on its own side: in the wedge where two walls meet at a sharp angle
// every neighbour on the start's side may be marked too.
constexpr int kLeaveWallCellRings = 3;

// The native grid search, with a start in a wall-marked cell leaving it on
// its own side of the wall first.
Map2D::Path native_path_leaving_wall_cell(const Map2D& map, const Position& start, const Position& end) {
  const tessal_core::NativeMap2D& native = *map.native_map();
  const double cell = native.cell_size();
  const std::int32_t sx = tessal_core::maps::trunc_to_i32(start.x / cell);
  const std::int32_t sz = tessal_core::maps::trunc_to_i32(start.z / cell);
  const std::int32_t gx = tessal_core::maps::trunc_to_i32(end.x / cell);
  const std::int32_t gz = tessal_core::maps::trunc_to_i32(end.z / cell);
  auto grid_path = [&](double from_x, double from_z) {
    Map2D::Path out;
    for (const auto& p : native.find_path(from_x, from_z, end.x, end.z, true)) {
      out.push_back(Position{p.x, start.y, p.y});
    }
    return out;
  };
  if ((sx == gx && sz == gz) || !native.cell_blocked(sx, sz)) return grid_path(start.x, start.z);

  // The free cells whose waypoints (their lower corners, as the grid search
  // hands them out) the start reaches in a straight line, ring by ring round
  // the start's cell, each ring's best toward the goal first; the scan order
  // breaks ties, so the choice is the same every run. The first of them from
  // which the grid reaches the goal begins the route.
  struct Candidate {
    std::int32_t x;
    std::int32_t z;
    double cost;
  };
  bool any_on_own_side = false;
  std::vector<Candidate> ring_cells;
  for (int ring = 1; ring <= kLeaveWallCellRings; ++ring) {
    ring_cells.clear();
    for (int dx = -ring; dx <= ring; ++dx) {
      for (int dz = -ring; dz <= ring; ++dz) {
        if (std::max(std::abs(dx), std::abs(dz)) != ring) continue;
        const std::int32_t cx = sx + dx, cz = sz + dz;
        if (native.cell_blocked(cx, cz)) continue;
        const Position waypoint{cx * cell, start.y, cz * cell};
        if (!map.has_direct_path(start, waypoint)) continue;
        ring_cells.push_back({cx, cz,
                              std::hypot(waypoint.x - start.x, waypoint.z - start.z) +
                                  std::hypot(end.x - waypoint.x, end.z - waypoint.z)});
      }
    }
    std::stable_sort(ring_cells.begin(), ring_cells.end(),
                     [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    for (const Candidate& c : ring_cells) {
      any_on_own_side = true;
      Map2D::Path rest = grid_path((c.x + 0.5) * cell, (c.z + 0.5) * cell);
      if (rest.empty()) continue;
      Map2D::Path path{start};
      path.insert(path.end(), rest.begin(), rest.end());
      return path;
    }
  }
  // Free cells on the start's own side that reach nowhere: the goal is cut
  // off from that side, and a route through the wall is no route.
  if (any_on_own_side) return {};
  return grid_path(start.x, start.z);
}

}  // namespace

PathKey Map2D::get_path_key(const Position& start, const Position& end) {
  return PathKey{start.x, start.z, end.x, end.z};
}

Map2D::Path Map2D::find_path(const Position& start, const Position& end) {
  if (!std::isfinite(start.x) || !std::isfinite(start.z) || !std::isfinite(end.x) || !std::isfinite(end.z)) {
    return {};
  }
  const PathKey key = get_path_key(start, end);
  if (auto cached = path_cache_.get(key)) return std::move(*cached);

  Path path;
  if (native_map_) {
    path = native_path_leaving_wall_cell(*this, start, end);
  } else if (has_direct_path(start, end)) {
    path = {start, end};
  } else {
    path = find_path_visibility_graph(start, end);
  }
  path_cache_.put(key, path);
  return path;
}

bool Map2D::has_direct_path(const Position& start, const Position& end) const {
  return has_direct_path_2d({start.x, start.z}, {end.x, end.z});
}

bool Map2D::has_direct_path_2d(const Point2D& start, const Point2D& end) const {
  const AABB box = get_wall_bounds(start, end);
  const bool blocked = walls_grid_.any_in_area(
      box, [&](const WallSegment& w) { return line_intersection(start, end, w.start, w.end); });
  return !blocked;
}

Map2D::Path Map2D::find_path_visibility_graph(const Position& start, const Position& end) const {
  const Point2D start_2d{start.x, start.z};
  const Point2D end_2d{end.x, end.z};
  const double elevation = start.y;
  const double distance =
      std::sqrt((end.x - start.x) * (end.x - start.x) + (end.z - start.z) * (end.z - start.z));
  const double search_radius = kSearchRadiusFactor * distance;
  const double search_radius_squared = search_radius * search_radius;

  std::vector<Point2D> ends;
  for (const WallSegmentRef& w : walls_) {
    const Point2D mid{(w->start.x + w->end.x) / 2.0, (w->start.y + w->end.y) / 2.0};
    if (tessal::maps::calculate_distance_squared(mid, start_2d) <= search_radius_squared ||
        tessal::maps::calculate_distance_squared(mid, end_2d) <= search_radius_squared) {
      ends.push_back(w->start);
      ends.push_back(w->end);
    }
  }
  std::vector<Point2D> points;
  points.reserve(2 + ends.size() * 5);
  points.push_back(start_2d);
  points.insert(points.end(), ends.begin(), ends.end());
  for (const Point2D& p : ends) {
    points.push_back({p.x + kWaypointOffset, p.y});
    points.push_back({p.x - kWaypointOffset, p.y});
    points.push_back({p.x, p.y + kWaypointOffset});
    points.push_back({p.x, p.y - kWaypointOffset});
  }
  points.push_back(end_2d);

  const int n = static_cast<int>(points.size());
  VisibilityGraph graph(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i == j) continue;
      if (has_direct_path_2d(points[static_cast<std::size_t>(i)], points[static_cast<std::size_t>(j)])) {
        graph[static_cast<std::size_t>(i)].emplace_back(
            j, tessal::maps::calculate_distance(points[static_cast<std::size_t>(i)],
                                                points[static_cast<std::size_t>(j)]));
      }
    }
  }
  const std::vector<int> indices = a_star_visibility_graph(graph, 0, n - 1);
  Path path;
  path.reserve(indices.size());
  for (int idx : indices) {
    const Point2D& p = points[static_cast<std::size_t>(idx)];
    path.push_back(Position{p.x, elevation, p.y});
  }
  return path;
}

std::vector<int> Map2D::a_star_visibility_graph(const VisibilityGraph& graph, int start_idx, int end_idx) {
  // Uniform-cost search: the priority is the route length so far, ties go to
  // the lower index; without a closed set a stale entry is expanded again at
  // no harm.
  using Entry = std::pair<double, int>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
  std::unordered_map<int, double> g_score{{start_idx, 0.0}};
  std::unordered_map<int, int> came_from;
  open.emplace(0.0, start_idx);
  while (!open.empty()) {
    const int current = open.top().second;
    open.pop();
    if (current == end_idx) {
      std::vector<int> path{current};
      while (path.front() != start_idx) path.insert(path.begin(), came_from.at(path.front()));
      return path;
    }
    if (current < 0 || current >= static_cast<int>(graph.size())) continue;
    for (const auto& [neighbour, step] : graph[static_cast<std::size_t>(current)]) {
      const double tentative = g_score.at(current) + step;
      auto it = g_score.find(neighbour);
      if (it == g_score.end() || tentative < it->second) {
        came_from[neighbour] = current;
        g_score[neighbour] = tentative;
        open.emplace(tentative, neighbour);
      }
    }
  }
  return {};
}

Map2D::Path Map2D::simplify_path(const Path& path) const {
  if (path.size() < 3) return path;
  Path simplified{path.front()};
  std::size_t i = 0;
  const std::size_t last = path.size() - 1;
  while (i < last) {
    std::size_t next = i + 1;
    for (std::size_t j = last; j > i; --j) {
      if (has_direct_path(path[i], path[j])) {
        next = j;
        break;
      }
    }
    simplified.push_back(path[next]);
    i = next;
  }
  return simplified;
}

Map2D::Path Map2D::find_path_grid(const Position& start, const Position& end) const {
  if (!use_grid_) throw std::logic_error("the grid path search needs a map built with use_grid");
  const GridCell start_cell = raw_cell_of(start.x, start.z);
  const GridCell end_cell = raw_cell_of(end.x, end.z);
  if (!std::isfinite(start.x) || !std::isfinite(start.z) || !std::isfinite(end.x) || !std::isfinite(end.z) ||
      !cell_in_grid(start_cell) || !cell_in_grid(end_cell)) {
    return {};
  }
  auto is_valid = [this](const GridPos& c) { return cell_in_grid(c) && !grid_cell_blocked(c); };
  auto neighbours = [&](const GridPos& c) {
    std::vector<GridPos> out;
    for (const GridPos& d : {GridPos{0, 1}, GridPos{1, 0}, GridPos{0, -1}, GridPos{-1, 0}}) {
      const GridPos n{c.x + d.x, c.y + d.y};
      if (is_valid(n)) out.push_back(n);
    }
    // A diagonal step never cuts a corner: both orthogonal cells beside it must be free.
    for (const GridPos& d : {GridPos{1, 1}, GridPos{1, -1}, GridPos{-1, 1}, GridPos{-1, -1}}) {
      const GridPos n{c.x + d.x, c.y + d.y};
      if (is_valid(n) && is_valid({c.x, c.y + d.y}) && is_valid({c.x + d.x, c.y})) out.push_back(n);
    }
    return out;
  };
  auto heuristic = [&](const GridPos& c) {
    return std::sqrt(static_cast<double>(c.x - end_cell.x) * (c.x - end_cell.x) +
                     static_cast<double>(c.y - end_cell.y) * (c.y - end_cell.y));
  };
  const std::vector<GridPos> cells = a_star_search(start_cell, end_cell, is_valid, neighbours, heuristic);
  Path path;
  path.reserve(cells.size());
  for (const GridPos& c : cells) {
    path.push_back(Position{(c.x + 0.5) * cell_size_, start.y, (c.y + 0.5) * cell_size_});
  }
  if (path.size() > 2) return simplify_path(path);
  return path;
}

std::optional<Position> Map2D::get_closest_valid_position(const Position& position) {
  require_finite_position(position, "position");
  if (is_valid_position(position)) return position;
  const double x = position.x;
  const double y = position.y;
  const double z = position.z;
  for (double r : kRingRadii) {
    for (int a = 0; a < 360; a += kRingAngleStep) {
      const double theta = a * std::numbers::pi / 180.0;
      const Position candidate{x + r * std::cos(theta), y, z + r * std::sin(theta)};
      if (is_valid_position(candidate)) return candidate;
    }
  }
  // Pulled inside the map; handed out only when something may stand there,
  // since a caller would otherwise place a body in a wall or an obstacle.
  const Position clamped{std::max(kClampMargin, std::min(x, width_ - kClampMargin)), y,
                         std::max(kClampMargin, std::min(z, height_ - kClampMargin))};
  if (is_valid_position(clamped)) return clamped;
  return std::nullopt;
}

}  // namespace tessal::maps
