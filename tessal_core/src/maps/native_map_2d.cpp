// Construction, the stored records and the look-ups of NativeMap2D. Paths are
// in native_map_2d_paths.cpp, line of sight and audio rays in
// native_map_2d_rays.cpp.
#include "tessal_core/src/maps/native_map_2d.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tessal_core/src/maps/cell_math.hpp"
#include "tessal_core/src/maps/materials.hpp"

namespace tessal_core {
namespace {

// Two records within this distance on both axes are at the same position.
constexpr double kSamePositionTolerance = 0.001;
// Clearance a body needs from walls when the caller gives no radius.
constexpr double kDefaultBodyRadius = 0.2;
// Walls shorter than this (squared) are treated as a point.
constexpr double kPointWallLengthSquared = 1e-6;
// A closed door blocks positions closer than this (squared: 0.5 units).
constexpr double kDoorClearanceSquared = 0.25;

bool same_position(double ax, double ay, double bx, double by) {
  return std::fabs(ax - bx) < kSamePositionTolerance && std::fabs(ay - by) < kSamePositionTolerance;
}

std::int32_t checked_extent(double extent, double cell_size) { return maps::grid_extent(extent, cell_size); }

}  // namespace

NativeMap2D::NativeMap2D(double width, double height, double cell_size)
    : spatial_index_(width, height), width_(width), height_(height), cell_size_(cell_size) {
  if (!std::isfinite(cell_size) || cell_size <= 0.0) {
    throw std::invalid_argument("cell_size must be a positive finite number");
  }
  cols_ = checked_extent(width, cell_size);
  rows_ = checked_extent(height, cell_size);
  if (std::int64_t{cols_} * rows_ > kMaxGridCells) {
    throw std::invalid_argument("map size divided by cell_size gives too many grid cells");
  }
  if (maps::SpatialCellIndex::cell_count(width, height) > kMaxIndexCells) {
    throw std::invalid_argument("map size is too large for the wall index");
  }
  blocked_.assign(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_), 0);
}

void NativeMap2D::clear() {
  std::unique_lock lock(mutex_);
  clear_locked();
}

void NativeMap2D::clear_locked() {
  spatial_index_.clear();
  walls_.clear();
  zones_.clear();
  map_objects_.clear();
  doors_.clear();
  std::fill(blocked_.begin(), blocked_.end(), 0);
  components_valid_.store(false, std::memory_order_release);
}

void NativeMap2D::add_zone(std::string name, double min_x, double min_y, double max_x, double max_y,
                           std::optional<std::string> footsteps, std::optional<std::string> environment_value,
                           std::optional<std::string> ambient) {
  maps::MapZone zone{std::move(name),
                     footsteps ? std::move(*footsteps) : std::string("metal"),
                     environment_value ? std::move(*environment_value) : std::string("OFF"),
                     ambient ? std::move(*ambient) : std::string(),
                     min_x,
                     min_y,
                     max_x,
                     max_y};
  std::unique_lock lock(mutex_);
  add_zone_locked(std::move(zone));
}

void NativeMap2D::add_zone_locked(maps::MapZone zone) {
  std::erase_if(zones_, [&](const maps::MapZone& z) { return z.name == zone.name; });
  zones_.push_back(std::move(zone));
}

bool NativeMap2D::remove_zone(std::string_view name) {
  std::unique_lock lock(mutex_);
  return std::erase_if(zones_, [&](const maps::MapZone& z) { return z.name == name; }) > 0;
}

std::optional<NativeMap2D::ZoneInfo> NativeMap2D::get_zone_at(double x, double y) const {
  std::shared_lock lock(mutex_);
  for (auto it = zones_.rbegin(); it != zones_.rend(); ++it) {
    if (it->min_x <= x && x < it->max_x && it->min_y <= y && y < it->max_y) {
      return ZoneInfo{
          it->name,   it->min_x, it->min_y, it->max_x, it->max_y, it->footsteps, it->environment_value,
          it->ambient};
    }
  }
  return std::nullopt;
}

std::uint64_t NativeMap2D::add_map_object(double x, double y, std::string name,
                                          std::optional<std::string> obj_type,
                                          std::optional<bool> is_obstacle,
                                          std::optional<std::string> material, std::optional<double> radius) {
  maps::MapObject object;
  object.name = std::move(name);
  object.obj_type = obj_type ? std::move(*obj_type) : std::string("interactable");
  object.material = material ? std::move(*material) : std::string("metal");
  object.material_class = maps::classify_material(object.material);
  object.x = x;
  object.y = y;
  object.radius = radius.value_or(0.8);
  object.is_obstacle = is_obstacle.value_or(false);
  std::unique_lock lock(mutex_);
  object.id = next_id_++;
  std::erase_if(map_objects_, [&](const maps::MapObject& o) { return same_position(o.x, o.y, x, y); });
  map_objects_.push_back(std::move(object));
  return map_objects_.back().id;
}

bool NativeMap2D::remove_map_object(std::uint64_t id) {
  std::unique_lock lock(mutex_);
  return std::erase_if(map_objects_, [&](const maps::MapObject& o) { return o.id == id; }) > 0;
}

bool NativeMap2D::remove_map_object_at(double x, double y) {
  std::unique_lock lock(mutex_);
  return std::erase_if(map_objects_,
                       [&](const maps::MapObject& o) { return same_position(o.x, o.y, x, y); }) > 0;
}

std::vector<NativeMap2D::ObjectInfo> NativeMap2D::get_objects_in_radius(double x, double y,
                                                                        double radius) const {
  std::shared_lock lock(mutex_);
  std::vector<ObjectInfo> found;
  for (const maps::MapObject& o : map_objects_) {
    const double dx = o.x - x;
    const double dy = o.y - y;
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (distance <= radius) {
      found.push_back(ObjectInfo{o.id, o.name, o.obj_type, o.x, o.y, o.is_obstacle, o.material, distance});
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const ObjectInfo& a, const ObjectInfo& b) { return a.distance < b.distance; });
  return found;
}

void NativeMap2D::add_door_obstacle(double x, double y, bool is_open) {
  std::unique_lock lock(mutex_);
  std::erase_if(doors_, [&](const maps::DoorObstacle& d) { return same_position(d.x, d.y, x, y); });
  doors_.push_back(maps::DoorObstacle{x, y, is_open});
}

void NativeMap2D::set_door_state(double x, double y, bool is_open) {
  std::unique_lock lock(mutex_);
  for (maps::DoorObstacle& d : doors_) {
    if (same_position(d.x, d.y, x, y)) d.is_open = is_open;
  }
}

NativeMap2D::PreparedWall NativeMap2D::prepare_wall(double start_x, double start_y, double end_x, double end_y,
                                                    std::optional<std::string> material) const {
  for (double v : {start_x, start_y, end_x, end_y}) {
    if (!std::isfinite(v)) throw std::invalid_argument("wall coordinates must be finite numbers");
    if (std::fabs(v) > kMaxWallCoordinate) throw std::invalid_argument("wall coordinates are out of range");
  }
  // One sample per half cell of length, both end points included.
  const double box_w = std::fabs(end_x - start_x);
  const double box_h = std::fabs(end_y - start_y);
  const double length = std::sqrt(box_w * box_w + box_h * box_h);
  PreparedWall prepared;
  prepared.intervals = maps::trunc_to_u64(std::fmax(length / (cell_size_ * 0.5), 1.0));
  if (prepared.intervals > kMaxWallSamples) throw std::invalid_argument("wall is too long for the map's cell size");
  prepared.wall.material = material ? std::move(*material) : std::string("brick");
  prepared.wall.material_class = maps::classify_material(prepared.wall.material);
  prepared.wall.start_x = start_x;
  prepared.wall.start_y = start_y;
  prepared.wall.end_x = end_x;
  prepared.wall.end_y = end_y;
  return prepared;
}

std::uint64_t NativeMap2D::store_wall_locked(PreparedWall prepared) {
  const maps::MapWall& w = prepared.wall;
  const double start_x = w.start_x, start_y = w.start_y, end_x = w.end_x, end_y = w.end_y;
  const maps::Box box{std::fmin(start_x, end_x), std::fmin(start_y, end_y), std::fmax(start_x, end_x),
                      std::fmax(start_y, end_y)};
  walls_.push_back(std::move(prepared.wall));
  const std::uint64_t id = next_id_++;
  spatial_index_.insert(id, box);
  const std::uint64_t intervals = prepared.intervals;
  const double count = static_cast<double>(intervals);
  for (std::uint64_t i = 0; i <= intervals; ++i) {
    const double t = static_cast<double>(i) / count;
    const std::int32_t cx = maps::trunc_to_i32((start_x + (end_x - start_x) * t) / cell_size_);
    const std::int32_t cy = maps::trunc_to_i32((start_y + (end_y - start_y) * t) / cell_size_);
    if (cx >= 0 && cy >= 0 && cx < cols_ && cy < rows_) {
      blocked_[static_cast<std::size_t>(cy) * static_cast<std::size_t>(cols_) +
               static_cast<std::size_t>(cx)] = 1;
    }
  }
  components_valid_.store(false, std::memory_order_release);
  return id;
}

std::uint64_t NativeMap2D::add_wall(double start_x, double start_y, double end_x, double end_y,
                                    std::optional<std::string> material) {
  PreparedWall prepared = prepare_wall(start_x, start_y, end_x, end_y, std::move(material));
  std::unique_lock lock(mutex_);
  return store_wall_locked(std::move(prepared));
}

void NativeMap2D::replace_geometry(std::vector<WallSpec> walls, std::vector<ZoneSpec> zones) {
  std::vector<PreparedWall> prepared;
  prepared.reserve(walls.size());
  for (WallSpec& w : walls) {
    prepared.push_back(prepare_wall(w.start_x, w.start_y, w.end_x, w.end_y, std::move(w.material)));
  }
  std::vector<maps::MapZone> zone_records;
  zone_records.reserve(zones.size());
  for (ZoneSpec& z : zones) {
    zone_records.push_back(maps::MapZone{std::move(z.name),
                                         z.footsteps ? std::move(*z.footsteps) : std::string("metal"),
                                         z.environment_value ? std::move(*z.environment_value) : std::string("OFF"),
                                         z.ambient ? std::move(*z.ambient) : std::string(), z.min_x, z.min_y,
                                         z.max_x, z.max_y});
  }
  std::unique_lock lock(mutex_);
  clear_locked();
  for (PreparedWall& p : prepared) store_wall_locked(std::move(p));
  for (maps::MapZone& z : zone_records) add_zone_locked(std::move(z));
  components_valid_.store(false, std::memory_order_release);
}

bool NativeMap2D::position_is_clear_locked(double x, double y, std::optional<double> radius) const {
  if (y < 0.0 || x < 0.0 || x >= width_ || y >= height_) return false;
  const double r = radius.value_or(kDefaultBodyRadius);
  const double clearance_squared = r * r;
  for (const maps::MapWall& w : walls_) {
    const double dx = w.end_x - w.start_x;
    const double dy = w.end_y - w.start_y;
    const double length_squared = dx * dx + dy * dy;
    double nearest_x = w.start_x;
    double nearest_y = w.start_y;
    if (!(length_squared < kPointWallLengthSquared)) {
      const double t = std::clamp(((x - w.start_x) * dx + (y - w.start_y) * dy) / length_squared, 0.0, 1.0);
      nearest_x = w.start_x + t * dx;
      nearest_y = w.start_y + t * dy;
    }
    const double ex = x - nearest_x;
    const double ey = y - nearest_y;
    if (clearance_squared > ex * ex + ey * ey) return false;
  }
  for (const maps::DoorObstacle& d : doors_) {
    if (d.is_open) continue;
    const double ex = x - d.x;
    const double ey = y - d.y;
    if (ex * ex + ey * ey < kDoorClearanceSquared) return false;
  }
  return true;
}

bool NativeMap2D::is_valid_position(double x, double y, std::optional<double> radius) const {
  std::shared_lock lock(mutex_);
  return position_is_clear_locked(x, y, radius);
}

bool NativeMap2D::validate_position(double x, double y, std::optional<double> radius) const {
  std::shared_lock lock(mutex_);
  return position_is_clear_locked(x, y, radius);
}

std::vector<std::uint64_t> NativeMap2D::query_radius(double x, double y, double radius) const {
  std::shared_lock lock(mutex_);
  return spatial_index_.query(maps::Box{x - radius, y - radius, x + radius, y + radius});
}

}  // namespace tessal_core
