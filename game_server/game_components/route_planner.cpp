#include "game_server/game_components/route_planner.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

namespace game_server::game_components {

using tessal::maps::Map2D;
using tessal::maps::Position;

double ClockCostMeter::measure(const std::function<void()>& search) {
  const double started = clock_.monotonic();
  search();
  return clock_.monotonic() - started;
}

double FixedCostMeter::measure(const std::function<void()>& search) {
  search();
  return seconds_;
}

RoutePlanner::RoutePlanner(Map2D& map, tessal_core::Clock& clock, std::shared_ptr<SearchCostMeter> meter,
                           double budget_seconds)
    : map_(map),
      clock_(clock),
      meter_(meter ? std::move(meter) : std::make_shared<ClockCostMeter>(clock)),
      budget_(budget_seconds) {}

std::shared_ptr<RoutePlanner> RoutePlanner::for_map(Map2D& map, tessal_core::Clock& clock) {
  // Weak entries: the planner lives as long as some agent of the map holds
  // it. Expired entries are swept on each call, so the table stays as small
  // as the number of live matches.
  static std::mutex registry_mutex;
  static std::map<const Map2D*, std::weak_ptr<RoutePlanner>> registry;
  std::lock_guard lock(registry_mutex);
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  if (auto existing = registry[&map].lock()) return existing;
  auto planner = std::make_shared<RoutePlanner>(map, clock);
  registry[&map] = planner;
  return planner;
}

void RoutePlanner::begin_tick() {
  tick_started_ = clock_.monotonic();
  spent_ = 0.0;
  ++stats_.ticks;
  while (!queue_.empty() && budget_left()) {
    const Waiting next = queue_.front();
    queue_.pop_front();
    ready_[next.requester] = run_search(next.start, next.end);
  }
}

void RoutePlanner::maybe_begin_tick() {
  const double now = clock_.monotonic();
  if (!tick_started_ || now - *tick_started_ >= kImplicitTickGap) begin_tick();
}

Route RoutePlanner::run_search(const Position& start, const Position& end) {
  if (is_cached(map_, start, end)) {
    ++stats_.cache_hits;
    return search(map_, start, end);
  }
  Route route;
  spent_ += meter_->measure([&] { route = search(map_, start, end); });
  ++stats_.searches;
  stats_.max_tick_spent = std::max(stats_.max_tick_spent, spent_);
  return route;
}

std::optional<Route> RoutePlanner::request(const void* requester, const Position& start, const Position& end) {
  maybe_begin_tick();
  if (auto ready = ready_.find(requester); ready != ready_.end()) {
    Route route = std::move(ready->second);
    ready_.erase(ready);
    return route;
  }
  auto waiting = std::find_if(queue_.begin(), queue_.end(), [&](const Waiting& w) { return w.requester == requester; });
  if (waiting != queue_.end()) {
    // Keeps its place; the route it gets is for where it is now.
    waiting->start = start;
    waiting->end = end;
    return std::nullopt;
  }
  if (is_cached(map_, start, end) || budget_left()) return run_search(start, end);
  queue_.push_back(Waiting{requester, start, end});
  ++stats_.deferred;
  stats_.max_queue_size = std::max(stats_.max_queue_size, queue_.size());
  return std::nullopt;
}

std::optional<Route> RoutePlanner::ask(const Position& start, const Position& end) {
  maybe_begin_tick();
  if (is_cached(map_, start, end) || budget_left()) return run_search(start, end);
  ++stats_.refused_questions;
  return std::nullopt;
}

void RoutePlanner::forget(const void* requester) {
  ready_.erase(requester);
  std::erase_if(queue_, [&](const Waiting& w) { return w.requester == requester; });
}

bool RoutePlanner::is_waiting(const void* requester) const {
  return std::any_of(queue_.begin(), queue_.end(), [&](const Waiting& w) { return w.requester == requester; });
}

RoutePlanner::Stats RoutePlanner::stats() const {
  Stats s = stats_;
  s.queue_size = queue_.size();
  s.uncollected = ready_.size();
  s.tick_spent = spent_;
  return s;
}

namespace {

bool cell_blocked_at(const Map2D& map, const Position& p) {
  const auto* native = map.native_map();
  if (native == nullptr) return false;
  const double cell = native->cell_size();
  const double cx = std::floor(p.x / cell);
  const double cz = std::floor(p.z / cell);
  // Far outside the grid: blocked, as the grid itself says of such cells.
  if (std::fabs(cx) > 1e9 || std::fabs(cz) > 1e9) return true;
  return native->cell_blocked(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz));
}

double planar(const Position& a, const Position& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Parameters this close count as equal where a line meets cell edges: a
// line through a cell's corner passes it diagonally.
constexpr double kEdgeTolerance = 1e-9;

// Whether the segment passes only free cells of the grid, the cells of both
// ends included; through a cell corner only when both cells beside that
// corner are free, as the grid search's diagonal steps.
bool crosses_free_cells(const tessal_core::NativeMap2D& native, const Position& a, const Position& b) {
  const double cell = native.cell_size();
  const double x0 = a.x / cell;
  const double z0 = a.z / cell;
  const double x1 = b.x / cell;
  const double z1 = b.z / cell;
  // Far outside the grid: blocked, as the grid itself says of such cells.
  for (const double v : {x0, z0, x1, z1}) {
    if (!std::isfinite(v) || std::fabs(v) > 1e9) return false;
  }
  auto cx = static_cast<std::int32_t>(std::floor(x0));
  auto cz = static_cast<std::int32_t>(std::floor(z0));
  const auto ex = static_cast<std::int32_t>(std::floor(x1));
  const auto ez = static_cast<std::int32_t>(std::floor(z1));
  if (native.cell_blocked(cx, cz)) return false;
  const double dx = x1 - x0;
  const double dz = z1 - z0;
  const std::int32_t step_x = dx > 0 ? 1 : -1;
  const std::int32_t step_z = dz > 0 ? 1 : -1;
  const double infinity = std::numeric_limits<double>::infinity();
  // Line parameter (0 at a, 1 at b) of the next vertical and horizontal
  // cell edge, and between two of them.
  const double delta_x = dx != 0 ? 1.0 / std::fabs(dx) : infinity;
  const double delta_z = dz != 0 ? 1.0 / std::fabs(dz) : infinity;
  double next_x =
      dx != 0 ? (step_x > 0 ? std::floor(x0) + 1.0 - x0 : x0 - std::floor(x0)) * delta_x : infinity;
  double next_z =
      dz != 0 ? (step_z > 0 ? std::floor(z0) + 1.0 - z0 : z0 - std::floor(z0)) * delta_z : infinity;
  // Every cell the line enters costs a step; the count bounds the walk.
  const std::int64_t steps = std::int64_t{std::abs(ex - cx)} + std::abs(ez - cz);
  for (std::int64_t i = 0; i < steps && (cx != ex || cz != ez); ++i) {
    if (std::fabs(next_x - next_z) <= kEdgeTolerance) {
      if (native.cell_blocked(cx + step_x, cz) || native.cell_blocked(cx, cz + step_z)) return false;
      cx += step_x;
      cz += step_z;
      next_x += delta_x;
      next_z += delta_z;
      ++i;
    } else if (next_x < next_z) {
      cx += step_x;
      next_x += delta_x;
    } else {
      cz += step_z;
      next_z += delta_z;
    }
    if (native.cell_blocked(cx, cz)) return false;
  }
  return true;
}

}  // namespace

bool RoutePlanner::is_open_leg(const Map2D& map, const Position& from, const Position& to) {
  const auto* native = map.native_map();
  if (native != nullptr && !crosses_free_cells(*native, from, to)) return false;
  if (!map.has_direct_path(from, to)) return false;
  // The lines a body's radius to either side: a wall reaching toward the
  // leg without crossing it would still refuse the walker's steps.
  const double length = planar(from, to);
  if (length <= 0) return true;
  const double nx = -(to.z - from.z) / length * kLegClearance;
  const double nz = (to.x - from.x) / length * kLegClearance;
  for (const double side : {1.0, -1.0}) {
    const Position a{from.x + side * nx, from.y, from.z + side * nz};
    const Position b{to.x + side * nx, to.y, to.z + side * nz};
    if (!map.has_direct_path(a, b)) return false;
  }
  return true;
}

std::optional<Position> RoutePlanner::search_point(Map2D& map, const Position& point) {
  if (!cell_blocked_at(map, point)) return point;
  const auto* native = map.native_map();
  const double cell = native->cell_size();
  const int reach = static_cast<int>(std::ceil(kBypassRadius / cell)) + 1;
  const double cx = std::floor(point.x / cell);
  const double cz = std::floor(point.z / cell);
  std::optional<Position> best;
  double best_distance = 0.0;
  // Scan order (x, then z) breaks ties, so the choice is the same every run.
  for (int dx = -reach; dx <= reach; ++dx) {
    for (int dz = -reach; dz <= reach; ++dz) {
      const Position centre{(cx + dx + 0.5) * cell, point.y, (cz + dz + 0.5) * cell};
      const double distance = planar(point, centre);
      if (distance > kBypassRadius) continue;
      if (best && distance >= best_distance) continue;
      if (cell_blocked_at(map, centre)) continue;
      if (!map.has_direct_path(point, centre)) continue;
      best = centre;
      best_distance = distance;
    }
  }
  return best;
}

bool RoutePlanner::is_cached(Map2D& map, const Position& start, const Position& end) {
  const auto from = search_point(map, start);
  const auto to = search_point(map, end);
  if (!from || !to) return true;  // decided without a search: no route
  return is_open_leg(map, *from, *to) || map.path_cache().contains(Map2D::get_path_key(*from, *to));
}

namespace {

// The grid route from `from` to `to` (cell corners, the first on the start's
// cell, the last on the goal's) pulled taut: from `from`, each leg to the
// farthest point of the route an open leg reaches, ending at `to`. Where not
// even the next point is open (a corner hugging a blocked cell), the leg to
// it is kept as the grid planned it.
Route pull_taut(const Map2D& map, const Route& grid, const Position& from, const Position& to) {
  if (grid.size() < 2) return grid;
  std::vector<Position> points;
  points.reserve(grid.size());
  points.push_back(from);
  points.insert(points.end(), grid.begin() + 1, grid.end() - 1);
  points.push_back(to);
  const std::size_t last = points.size() - 1;
  Route pulled{from};
  std::size_t at = 0;
  while (at < last) {
    // The cells first (cheap), as far as they stay free; then the walls,
    // from the farthest back.
    std::size_t reach = at + 1;
    while (reach < last && crosses_free_cells(*map.native_map(), points[at], points[reach + 1])) ++reach;
    while (reach > at + 1 && !RoutePlanner::is_open_leg(map, points[at], points[reach])) --reach;
    pulled.push_back(points[reach]);
    at = reach;
  }
  return pulled;
}

}  // namespace

Route RoutePlanner::search(Map2D& map, const Position& start, const Position& end) {
  const auto from = search_point(map, start);
  const auto to = search_point(map, end);
  if (!from || !to) return {};
  Route inner;
  if (is_open_leg(map, *from, *to)) {
    inner = {*from, *to};
  } else {
    const Route grid = map.find_path(*from, *to);
    if (grid.empty()) return {};
    inner = map.native_map() != nullptr ? pull_taut(map, grid, *from, *to) : grid;
  }
  Route route;
  route.reserve(inner.size() + 2);
  if (!(*from == start)) route.push_back(start);
  route.insert(route.end(), inner.begin(), inner.end());
  if (!(*to == end)) route.push_back(end);
  return route;
}

}  // namespace game_server::game_components
