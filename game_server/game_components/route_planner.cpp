#include "game_server/game_components/route_planner.hpp"

#include <algorithm>
#include <cmath>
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

}  // namespace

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
  return map.path_cache().contains(Map2D::get_path_key(*from, *to));
}

Route RoutePlanner::search(Map2D& map, const Position& start, const Position& end) {
  const auto from = search_point(map, start);
  const auto to = search_point(map, end);
  if (!from || !to) return {};
  Route inner = map.find_path(*from, *to);
  if (inner.empty()) return {};
  Route route;
  route.reserve(inner.size() + 2);
  if (!(*from == start)) route.push_back(start);
  route.insert(route.end(), inner.begin(), inner.end());
  if (!(*to == end)) route.push_back(end);
  return route;
}

}  // namespace game_server::game_components
