#include "tessal/maps/map1d.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "tessal/maps/map2d_checks.hpp"
#include "tessal_core/src/support/log.hpp"

namespace tessal::maps {

namespace {

constexpr const char* kMap1DLoggerName = "tessal.maps.map1d";

static_assert(Map1D::kMaxLength == kMaxMapExtent);

}  // namespace

Map1D::Map1D(std::string name_, double length, double height, utils::TopicBus& bus)
    : Map(std::move(name_), bus), length_(checked_extent(length, "length")), height_(checked_extent(height, "height")) {}

Map1D::~Map1D() {
  for (auto& [key, hooked] : hooked_doors_) {
    if (auto door = hooked.door.lock()) door->clear_operation_hooks();
  }
}

std::vector<Map1D::Obstacle> Map1D::obstacles() const {
  std::vector<Obstacle> out;
  out.reserve(obstacles_.size());
  for (const Entry& e : obstacles_) out.push_back(e.interval);
  return out;
}

int Map1D::obstacle_index(const Door& door) const {
  auto it = hooked_doors_.find(&door);
  if (it == hooked_doors_.end() || it->second.interval == 0) return -1;
  for (std::size_t i = 0; i < obstacles_.size(); ++i) {
    if (obstacles_[i].id == it->second.interval) return static_cast<int>(i);
  }
  return -1;
}

std::uint64_t Map1D::append_interval(Obstacle interval) {
  const std::uint64_t id = next_id_++;
  obstacles_.push_back(Entry{interval, id});
  return id;
}

bool Map1D::remove_interval(std::uint64_t id) {
  auto it = std::find_if(obstacles_.begin(), obstacles_.end(), [&](const Entry& e) { return e.id == id; });
  if (it == obstacles_.end()) return false;
  obstacles_.erase(it);
  return true;
}

// ---- Validity -----------------------------------------------------------------

bool Map1D::intersects_any_obstacle(double x) const {
  return std::any_of(obstacles_.begin(), obstacles_.end(), [&](const Entry& e) {
    return e.interval.start_x <= x && x <= e.interval.end_x;
  });
}

bool Map1D::is_valid_position(const Position& position) {
  if (!is_finite_position(position)) return false;
  const double x = position.x;
  if (x < 0.0 || x > length_) return false;
  return !intersects_any_obstacle(x);
}

// ---- Walls and doors ----------------------------------------------------------

std::shared_ptr<Wall> Map1D::add_wall(const Position& start, const Position& end, double wall_height) {
  require_coordinates(start, "wall start");
  require_coordinates(end, "wall end");
  require_coordinate(wall_height, "wall height");
  auto wall = std::make_shared<Wall>("Wall", Position{}, std::set<std::string>{}, true, nullptr, start, end,
                                     wall_height);
  add_entity(wall);
  append_interval(start.x > end.x ? Obstacle{end.x, start.x} : Obstacle{start.x, end.x});
  path_cache_.clear();
  return wall;
}

std::shared_ptr<Door> Map1D::add_door(const Position& position, double width, double door_height) {
  require_coordinates(position, "door position");
  require_coordinate(width, "door width");
  if (width < 0.0) throw std::invalid_argument("door width must not be negative");
  require_coordinate(door_height, "door height");
  auto door = std::make_shared<Door>("Door", position, std::set<std::string>{}, true, nullptr, width, door_height);
  add_entity(door);
  const double half = width / 2.0;
  const std::uint64_t id = append_interval(Obstacle{position.x - half, position.x + half});
  // Doors that went away while hooked leave expired entries; drop them here
  // so the table stays as large as the live doors.
  std::erase_if(hooked_doors_, [](const auto& kv) { return kv.second.door.expired(); });
  hooked_doors_[door.get()] = HookedDoor{door, id};
  door->set_operation_hooks([this](Door& d) { on_door_open(d); }, [this](Door& d) { on_door_close(d); });
  // A path cached before the door stood here may run through it.
  path_cache_.clear();
  return door;
}

void Map1D::remove_entity(Entity& entity) {
  Map::remove_entity(entity);
  if (entity.map == this) return;  // still on the map (it was listed twice)
  auto* door = dynamic_cast<Door*>(&entity);
  if (door == nullptr) return;
  auto it = hooked_doors_.find(door);
  if (it == hooked_doors_.end()) return;
  door->clear_operation_hooks();
  hooked_doors_.erase(it);
}

void Map1D::on_door_open(Door& door) {
  door.own_open();
  auto it = hooked_doors_.find(&door);
  if (it == hooked_doors_.end() || it->second.interval == 0) return;
  remove_interval(it->second.interval);
  it->second.interval = 0;
  path_cache_.clear();
}

void Map1D::on_door_close(Door& door) {
  door.own_close();
  auto it = hooked_doors_.find(&door);
  if (it == hooked_doors_.end() || it->second.interval != 0) return;
  // The interval follows the door's width and place at the time of closing.
  const double half = door.width / 2.0;
  it->second.interval = append_interval(Obstacle{door.position.x - half, door.position.x + half});
  path_cache_.clear();
}

// ---- Collisions ---------------------------------------------------------------

bool Map1D::check_collision(Entity& entity1, Entity& entity2) {
  const double size1 = entity1.size.value_or(kDefaultSize);
  const double size2 = entity2.size.value_or(kDefaultSize);
  return std::fabs(entity1.position.x - entity2.position.x) < size1 / 2.0 + size2 / 2.0;
}

// ---- Paths --------------------------------------------------------------------

PathKey Map1D::get_path_key(const Position& start, const Position& end) {
  return PathKey{start.x, start.z, end.x, end.z, start.y, end.y};
}

bool Map1D::path_has_obstacles(double min_x, double max_x) const {
  return std::any_of(obstacles_.begin(), obstacles_.end(), [&](const Entry& e) {
    return e.interval.end_x >= min_x && e.interval.start_x <= max_x;
  });
}

Map1D::Path Map1D::generate_path_points(const Position& start, const Position& end) {
  const double sx = start.x;
  const double ex = end.x;
  const double step = ex > sx ? kPathStep : -kPathStep;
  Path points;
  points.reserve(static_cast<std::size_t>(std::fabs(ex - sx) / kPathStep) + 3);
  double current = sx;
  while ((step > 0.0 && current <= ex) || (step < 0.0 && current >= ex)) {
    points.push_back({current, start.y, start.z});
    const double next = current + step;
    // Far from zero a step can vanish in rounding; the walk ends there.
    if (next == current) break;
    current = next;
  }
  points.push_back(end);
  return points;
}

Map1D::Path Map1D::find_path(const Position& start, const Position& end) {
  if (!is_finite_position(start) || !is_finite_position(end)) return {};
  const PathKey key = get_path_key(start, end);
  if (auto cached = path_cache_.get(key)) return std::move(*cached);
  if (!(std::fabs(end.x - start.x) <= kMaxWalk)) {
    ++refused_walks_;
    if (refused_walks_ == 1 || refused_walks_ % kWarnEvery == 0) {
      tessal_core::log::get(kMap1DLoggerName)
          ->warn("refused a walk of {} units, longer than any map ({} refused so far)",
                 std::fabs(end.x - start.x), refused_walks_);
    }
    return {};
  }
  const double min_x = std::min(start.x, end.x);
  const double max_x = std::max(start.x, end.x);
  if (path_has_obstacles(min_x, max_x)) {
    path_cache_.put(key, {});
    return {};
  }
  Path points = generate_path_points(start, end);
  path_cache_.put(key, points);
  return points;
}

// ---- Nearest valid position ---------------------------------------------------

Map1D::StepOff Map1D::step_off(double x, int direction) const {
  // Each step passes every interval that holds the current x, so no interval
  // holds a later one: at most one step per interval.
  double edge = x;
  for (std::size_t steps = 0; steps <= obstacles_.size(); ++steps) {
    bool held = false;
    for (const Entry& e : obstacles_) {
      if (e.interval.start_x <= x && x <= e.interval.end_x) {
        held = true;
        edge = direction < 0 ? std::min(edge, e.interval.start_x) : std::max(edge, e.interval.end_x);
      }
    }
    if (!held) return {edge, x};
    const double next = direction < 0 ? edge - kRepairMargin : edge + kRepairMargin;
    // An edge so far out that the margin vanishes in rounding leads nowhere on the map.
    if (next == edge) break;
    x = next;
  }
  const double far = direction < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return {far, far};
}

std::optional<Position> Map1D::get_nearest_valid_position(const Position& position) {
  if (!is_finite_position(position)) return std::nullopt;
  if (is_valid_position(position)) return position;
  const double x = std::max(0.0, std::min(position.x, length_));
  if (!intersects_any_obstacle(x)) return Position{x, position.y, position.z};
  // The free points just past the run of intervals around x, each pulled
  // back onto the map (an edge within the margin of a map end leaves the end
  // itself free).
  const StepOff down = step_off(x, -1);
  const StepOff up = step_off(x, +1);
  const double below = std::max(0.0, down.landing);
  const double above = std::min(length_, up.landing);
  const bool below_ok = below < x && !intersects_any_obstacle(below);
  const bool above_ok = above > x && !intersects_any_obstacle(above);
  if (below_ok && above_ok) {
    // The nearer side, judged by the edges (the margin is the same on both);
    // on a tie the higher one.
    return Position{x - down.edge < up.edge - x ? below : above, position.y, position.z};
  }
  if (below_ok) return Position{below, position.y, position.z};
  if (above_ok) return Position{above, position.y, position.z};
  return std::nullopt;
}

}  // namespace tessal::maps
