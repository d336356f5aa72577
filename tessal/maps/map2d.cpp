// Map2D construction, bounds, the occupancy grid, position validity and
// entity placement. Queries are in map2d_queries.cpp, walls and doors in
// map2d_walls.cpp, sound geometry in map2d_acoustics.cpp, paths in
// map2d_paths.cpp.
#include "tessal/maps/map2d.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tessal/maps/map2d_checks.hpp"
#include "tessal_core/src/maps/cell_math.hpp"

namespace tessal::maps {

namespace {

// Two constants state the same limit; the build stops if one is changed without the other.
static_assert(Map2D::kMaxExtent == kMaxMapExtent);

// Returns the value it tested, so it can run inside the constructor's initialiser list and throw
// before the member that needs the number is built. NaN and infinity fail the first test, zero and
// negatives the second.
double checked_cell(double value, const char* what) {
  if (!std::isfinite(value) || value <= 0.0) {
    throw std::invalid_argument(std::string(what) + " must be a positive finite number");
  }
  return value;
}

}  // namespace

// Members initialise in the order the class declares them: the extents come first because both
// spatial grids read them, and walls_grid_ can take spatial_cell_size untested because
// spatial_grid_, declared before it, has already checked that value.
Map2D::Map2D(std::string name_, double width, double height, double cell_size, bool use_grid,
             double spatial_cell_size, bool with_native_map, utils::TopicBus& bus)
    : Map(std::move(name_), bus),
      width_(checked_extent(width, "width")),
      height_(checked_extent(height, "height")),
      cell_size_(checked_cell(cell_size, "cell_size")),
      use_grid_(use_grid),
      spatial_grid_(width_, height_, checked_cell(spatial_cell_size, "spatial_cell_size")),
      walls_grid_(width_, height_, spatial_cell_size) {
  const std::int64_t cols = tessal_core::maps::grid_extent(width_, cell_size_);
  const std::int64_t rows = tessal_core::maps::grid_extent(height_, cell_size_);
  // Tested before either grid is allocated. A map with neither an occupancy grid nor a native map
  // skips the limit, since nothing is then sized by these cells.
  if ((use_grid_ || with_native_map) && cols * rows > kMaxGridCells) {
    throw std::invalid_argument("map size divided by cell_size gives too many grid cells");
  }
  if (with_native_map) {
    native_map_ = std::make_shared<tessal_core::NativeMap2D>(width_, height_, cell_size_);
  }
  if (use_grid_) {
    grid_width_ = static_cast<int>(cols);
    grid_height_ = static_cast<int>(rows);
    reset_grid();
  }
}

// Doors are shared and can outlive the map, while their hooks lead back into it. Locking the weak
// pointer skips doors that are already gone.
Map2D::~Map2D() {
  for (const HookedDoor& h : hooked_doors_) {
    if (auto door = h.door.lock()) door->clear_operation_hooks();
  }
}

// hooked_doors_ is left alone, so doors added earlier keep their hooks.
void Map2D::clear() {
  spatial_grid_.clear();
  walls_grid_.clear();
  walls_.clear();
  acoustic_segments_.clear();
  audio_zones_.clear();
  path_cache_.clear();
  if (native_map_) native_map_->clear();
  if (use_grid_) reset_grid();
}

void Map2D::reset_grid() {
  // Both factors are widened before multiplying, so the cell count is not computed in int.
  grid_.assign(static_cast<std::size_t>(grid_width_) * static_cast<std::size_t>(grid_height_), Occupancy{});
}

// The box lies on the ground plane, so world z fills its second axis and y is ignored. A footprint
// of 1 at x 10, z 20 gives 9.5 to 10.5 by 19.5 to 20.5.
AABB Map2D::get_entity_bounds(const Entity& entity) const {
  const double half = footprint_size(entity) / 2.0;
  const Position& p = entity.position;
  return {p.x - half, p.z - half, p.x + half, p.z + half};
}

// Ends may come in either order: (5, 2) to (1, 2) gives the box 1, 2, 5, 2, which has no thickness
// along the second axis.
AABB Map2D::get_wall_bounds(const Point2D& start, const Point2D& end) {
  return {std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x),
          std::max(start.y, end.y)};
}

// ---- Occupancy grid ---------------------------------------------------------

GridCell Map2D::raw_cell_of(double x, double z) const {
  // Truncation toward zero: a point just left of 0 falls in column 0.
  return {tessal_core::maps::trunc_to_i32(x / cell_size_), tessal_core::maps::trunc_to_i32(z / cell_size_)};
}

// Every cell access passes through this test, so a map without a grid behaves as if each cell lay
// outside it.
bool Map2D::cell_in_grid(const GridCell& cell) const {
  return use_grid_ && cell.x >= 0 && cell.y >= 0 && cell.x < grid_width_ && cell.y < grid_height_;
}

// Because of the truncation, x = -0.4 with a cell size of 1 still yields column 0; the map's
// bounds are not tested here.
std::optional<GridCell> Map2D::grid_cell_of(double x, double z) const {
  const GridCell cell = raw_cell_of(x, z);
  if (!cell_in_grid(cell)) return std::nullopt;
  return cell;
}

Map2D::Occupancy* Map2D::occupancy(const GridCell& cell) {
  if (!cell_in_grid(cell)) return nullptr;
  // With grid_height_ 50, cell (2, 3) is element 2 * 50 + 3 = 103. The pointer holds only until
  // reset_grid refills the vector.
  return &grid_[static_cast<std::size_t>(cell.x) * static_cast<std::size_t>(grid_height_) +
                static_cast<std::size_t>(cell.y)];
}

const Map2D::Occupancy* Map2D::occupancy(const GridCell& cell) const {
  if (!cell_in_grid(cell)) return nullptr;
  return &grid_[static_cast<std::size_t>(cell.x) * static_cast<std::size_t>(grid_height_) +
                static_cast<std::size_t>(cell.y)];
}

void Map2D::write_cell(const GridCell& cell, const EntityPtr& entity) {
  Occupancy* occ = occupancy(cell);
  if (occ == nullptr) return;
  // Drop entries of entities that are gone, then move this one to the top.
  std::erase_if(occ->entities, [&](const std::weak_ptr<Entity>& w) {
    auto e = w.lock();
    return !e || e.get() == entity.get();
  });
  occ->entities.push_back(entity);
}

// Only the given cell is searched, so the caller must name the one the entity was written into.
// Expired entries are dropped on the way.
void Map2D::erase_from_cell(const GridCell& cell, const Entity& entity) {
  Occupancy* occ = occupancy(cell);
  if (occ == nullptr) return;
  std::erase_if(occ->entities, [&](const std::weak_ptr<Entity>& w) {
    auto e = w.lock();
    return !e || e.get() == &entity;
  });
}

EntityPtr Map2D::grid_entity_at(const GridCell& cell) const {
  const Occupancy* occ = occupancy(cell);
  if (occ == nullptr) return nullptr;
  // Walks from the back because the newest entry is last, passing over entities that have expired
  // or left this map.
  for (auto it = occ->entities.rbegin(); it != occ->entities.rend(); ++it) {
    if (auto e = it->lock(); e && e->map == this) return e;
  }
  return nullptr;
}

bool Map2D::grid_cell_blocked(const GridCell& cell) const {
  const Occupancy* occ = occupancy(cell);
  // A cell outside the grid reports unblocked, so is_valid_position tests cell_in_grid first.
  if (occ == nullptr) return false;
  for (const auto& w : occ->entities) {
    // An entity that has left the map (removed after being moved behind the
    // map's back) no longer blocks the cell it was last written into.
    if (auto e = w.lock(); e && e->map == this && e->has_tag("obstacle")) return true;
  }
  return false;
}

void Map2D::clear_grid_cell(const GridCell& cell) {
  if (Occupancy* occ = occupancy(cell)) occ->entities.clear();
}

// ---- Validity ---------------------------------------------------------------

Point2D Map2D::closest_point_on_line(const Point2D& point, const Point2D& line_start,
                                     const Point2D& line_end) {
  // A segment shorter than 0.01 counts as its start point.
  constexpr double kPointSegmentLengthSquared = 0.0001;
  const double lx = line_end.x - line_start.x;
  const double ly = line_end.y - line_start.y;
  const double length_squared = lx * lx + ly * ly;
  // This also keeps the division below away from zero.
  if (length_squared < kPointSegmentLengthSquared) return line_start;
  double t = ((point.x - line_start.x) * lx + (point.y - line_start.y) * ly) / length_squared;
  // Clamping keeps the result on the segment. For (0, 0) to (10, 0), point (3, 4) gives t = 0.3
  // and (3, 0); point (-2, 1) gives t = -0.2, clamped to the start.
  t = std::max(0.0, std::min(1.0, t));
  return {line_start.x + t * lx, line_start.y + t * ly};
}

bool Map2D::is_valid_position(const Position& position) {
  const double x = position.x;
  const double z = position.z;
  // Must precede the bounds test: comparisons with NaN are false, so NaN would pass it.
  if (!std::isfinite(x) || !std::isfinite(z)) return false;
  if (x < 0.0 || x > width_ || z < 0.0 || z > height_) return false;
  if (use_grid_) {
    const GridCell cell = raw_cell_of(x, z);
    // An edge coordinate passes the bounds test, yet is invalid here if it truncates to a cell
    // past the last one.
    if (!cell_in_grid(cell)) return false;
    return !grid_cell_blocked(cell);
  }
  constexpr double kClearanceSquared = kWallClearance * kWallClearance;
  const Point2D p{x, z};
  // The box only gathers candidate walls; the exact distance decides below.
  const AABB box{x - kWallSearchRadius, z - kWallSearchRadius, x + kWallSearchRadius, z + kWallSearchRadius};
  const bool blocked = walls_grid_.any_in_area(box, [&](const WallSegment& w) {
    const Point2D c = closest_point_on_line(p, w.start, w.end);
    const double dx = c.x - x;
    const double dy = c.y - z;
    // A wall 0.4 away blocks (0.16 < 0.25); one exactly 0.5 away does not.
    return dx * dx + dy * dy < kClearanceSquared;
  });
  return !blocked;
}

// ---- Placement --------------------------------------------------------------

void Map2D::add_entity(const EntityPtr& entity) {
  if (!entity) throw std::invalid_argument("entity must not be null");
  require_finite_position(entity->position, "entity position");
  Map::add_entity(entity);
  spatial_grid_.insert(entity, get_entity_bounds(*entity));
  if (use_grid_) write_cell(raw_cell_of(entity->position.x, entity->position.z), entity);
}

void Map2D::remove_entity(Entity& entity) {
  // Only an entity of this map takes geometry along: a wall of another map
  // may carry an index that happens to be valid here.
  const bool had_geometry = entity.map == this && remove_wall_geometry(entity);
  spatial_grid_.remove(&entity);
  if (use_grid_) erase_from_cell(raw_cell_of(entity.position.x, entity.position.z), entity);
  Map::remove_entity(entity);
  // Runs last, once the entity is out of the lists.
  if (had_geometry) rebuild_acoustic_geometry();  // also empties the path cache
}

void Map2D::update_entity_position(const EntityPtr& entity, const Position& new_position) {
  if (!entity) throw std::invalid_argument("entity must not be null");
  require_finite_position(new_position, "new position");
  // Copied before the overwrite, since the old cell can be found only from the old position.
  const Position old_position = entity->position;
  entity->position = new_position;
  // The bounds are read from the entity, so its position must already be the new one.
  spatial_grid_.update(entity, get_entity_bounds(*entity));
  if (!use_grid_) return;
  const GridCell old_cell = raw_cell_of(old_position.x, old_position.z);
  const GridCell new_cell = raw_cell_of(new_position.x, new_position.z);
  // Moving from x 3.2 to 3.9 with a cell size of 1 stays in column 3, so the entity keeps its
  // place in the cell's order.
  if (old_cell == new_cell) return;
  erase_from_cell(old_cell, *entity);
  write_cell(new_cell, entity);
}

}  // namespace tessal::maps
