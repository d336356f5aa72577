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

// Calls `mark(cx, cy)` for every grid cell the segment (u0, v0)-(u1, v1), in
// cell units, passes through, the end cells included (a cell may be named more
// than once). Half-cell samples alone miss the cells a slanted wall only clips
// between two samples; a walker's straight line through such a cell's corner
// would then cross the wall. So the segment is cut at every grid line it
// crosses: each piece lies in one cell, named by its midpoint; each cut point
// lies exactly on its grid line (the cell beyond it owns it) and, unless the
// segment runs along the other axis, is named a hair to either side along
// that axis, so that a wall passing (nearly) through a cell corner blocks the
// corner's owner whatever the rounding.
template <typename Mark>
void for_each_wall_cell(double u0, double v0, double u1, double v1, Mark&& mark) {
  const double du = u1 - u0;
  const double dv = v1 - v0;
  auto name = [&](double u, double v) { mark(maps::trunc_to_i32(u), maps::trunc_to_i32(v)); };
  // Within this (relative) distance of a grid line a computed coordinate
  // counts as possibly on either side of it.
  constexpr double kHair = 1e-9;
  auto hair = [](double a) { return kHair * (1.0 + std::fabs(a)); };
  // The integer lines of one axis that the segment crosses strictly between
  // its ends, in order along the segment.
  struct Crossings {
    double origin, delta, line, step, end;
    bool more() const { return delta > 0.0 ? line < end : delta < 0.0 && line > end; }
    double t() const { return (line - origin) / delta; }
  };
  auto crossings = [](double a0, double da, double a1) {
    if (da > 0.0) return Crossings{a0, da, std::floor(a0) + 1.0, 1.0, a1};
    return Crossings{a0, da, std::ceil(a0) - 1.0, -1.0, a1};
  };
  Crossings cu = crossings(u0, du, u1);
  Crossings cv = crossings(v0, dv, v1);
  name(u0, v0);
  name(u1, v1);
  double previous = 0.0;
  while (cu.more() || cv.more()) {
    const bool along_u = cu.more() && (!cv.more() || cu.t() <= cv.t());
    Crossings& c = along_u ? cu : cv;
    const double t = c.t();
    const double line = c.line;
    c.line += c.step;
    if (t <= previous) continue;  // a corner: both axes cut at one point
    name(u0 + du * (previous + t) * 0.5, v0 + dv * (previous + t) * 0.5);
    if (along_u) {
      const double v = v0 + dv * t;
      if (dv == 0.0) {
        name(line, v);
      } else {
        name(line, v - hair(v));
        name(line, v + hair(v));
      }
    } else {
      const double u = u0 + du * t;
      if (du == 0.0) {
        name(u, line);
      } else {
        name(u - hair(u), line);
        name(u + hair(u), line);
      }
    }
    previous = t;
  }
  name(u0 + du * (previous + 1.0) * 0.5, v0 + dv * (previous + 1.0) * 0.5);
}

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
  wall_boxes_.clear();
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

const char* NativeMap2D::wall_refusal(double start_x, double start_y, double end_x, double end_y,
                                      std::uint64_t& intervals) const noexcept {
  for (double v : {start_x, start_y, end_x, end_y}) {
    if (!std::isfinite(v)) return "wall coordinates must be finite numbers";
    if (std::fabs(v) > kMaxWallCoordinate) return "wall coordinates are out of range";
  }
  // One sample per half cell of length, both end points included.
  const double box_w = std::fabs(end_x - start_x);
  const double box_h = std::fabs(end_y - start_y);
  const double length = std::sqrt(box_w * box_w + box_h * box_h);
  intervals = maps::trunc_to_u64(std::fmax(length / (cell_size_ * 0.5), 1.0));
  if (intervals > kMaxWallSamples) return "wall is too long for the map's cell size";
  return nullptr;
}

bool NativeMap2D::accepts_wall(double start_x, double start_y, double end_x, double end_y) const noexcept {
  std::uint64_t intervals = 0;
  return wall_refusal(start_x, start_y, end_x, end_y, intervals) == nullptr;
}

NativeMap2D::PreparedWall NativeMap2D::prepare_wall(double start_x, double start_y, double end_x, double end_y,
                                                    std::optional<std::string> material) const {
  PreparedWall prepared;
  if (const char* refusal = wall_refusal(start_x, start_y, end_x, end_y, prepared.intervals)) {
    throw std::invalid_argument(refusal);
  }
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
  wall_boxes_.push_back(box);
  const std::uint64_t id = next_id_++;
  spatial_index_.insert(id, box);
  // Every cell the wall passes through is blocked (the half-cell samples,
  // ends included, are among them).
  for_each_wall_cell(start_x / cell_size_, start_y / cell_size_, end_x / cell_size_, end_y / cell_size_,
                     [&](std::int32_t cx, std::int32_t cy) {
                       if (cx >= 0 && cy >= 0 && cx < cols_ && cy < rows_) {
                         blocked_[static_cast<std::size_t>(cy) * static_cast<std::size_t>(cols_) +
                                  static_cast<std::size_t>(cx)] = 1;
                       }
                     });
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
