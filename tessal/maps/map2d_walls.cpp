// Map2D walls and doors: recording a wall in every structure, marking
// occupancy cells along a line, and doors whose span leaves every structure
// while they are open.
//
// A door's span and a wall's segment live in the one `walls` list; each wall
// or door remembers its place there (wall_index). Taking a span out moves the
// later entries down, so every entity whose index lies beyond it is renumbered.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <unordered_set>

#include "tessal/maps/map2d.hpp"
#include "tessal/maps/map2d_checks.hpp"
#include "tessal_core/src/maps/cell_math.hpp"

namespace tessal::maps {

namespace {

// Index of the wall list an entity's segment stands at, or nullptr for an
// entity that has none.
int* wall_index_of(Entity& entity) {
  if (auto* door = dynamic_cast<Door2D*>(&entity)) return &door->wall_index;
  if (auto* wall = dynamic_cast<Wall*>(&entity)) return &wall->wall_index;
  return nullptr;
}

}  // namespace

std::shared_ptr<Wall> Map2D::add_wall(const Position& start, const Position& end, double height_) {
  return add_wall(start, end, height_, "brick");
}

std::shared_ptr<Wall> Map2D::add_wall(const Position& start, const Position& end, double wall_height,
                                      const std::string& material) {
  require_coordinates(start, "wall start");
  require_coordinates(end, "wall end");
  require_coordinate(wall_height, "wall height");

  check_line_samples(start, end);

  auto wall = std::make_shared<Wall>("Wall", Position{}, std::set<std::string>{}, true, nullptr, start, end,
                                     wall_height);
  wall->material = material;
  // The native map may still refuse a wall too long for its cell size; ask it
  // first so that a refused wall leaves no trace anywhere.
  if (native_map_) native_map_->add_wall(start.x, start.z, end.x, end.z, material);

  add_entity(wall);
  auto segment = std::make_shared<const WallSegment>(WallSegment{{start.x, start.z}, {end.x, end.z}});
  walls_.push_back(segment);
  acoustic_segments_.push_back(AcousticSegment{start, end, material});
  walls_grid_.insert(segment, get_wall_bounds(segment->start, segment->end));
  wall->wall_index = static_cast<int>(walls_.size()) - 1;
  if (use_grid_) mark_grid_cells_for_line(start, end, wall);
  path_cache_.clear();
  return wall;
}

std::uint64_t Map2D::check_line_samples(const Position& start, const Position& end) const {
  const double dx = end.x - start.x;
  const double dz = end.z - start.z;
  const double distance = std::sqrt(dx * dx + dz * dz);
  // Sample at most every half cell.
  const std::uint64_t steps =
      std::max<std::uint64_t>(1, tessal_core::maps::trunc_to_u64(distance / (cell_size_ / 2.0)));
  // The native map refuses such a line as a wall too (a door's span goes to
  // it on every rebuild), so the bound holds with either structure.
  if ((use_grid_ || native_map_) && steps > tessal_core::NativeMap2D::kMaxWallSamples) {
    throw std::invalid_argument("line is too long for the map's cell size");
  }
  return steps;
}

std::vector<GridCell> Map2D::mark_grid_cells_for_line(const Position& start, const Position& end,
                                                      const EntityPtr& entity) {
  std::vector<GridCell> written;
  if (!use_grid_) return written;
  const double dx = end.x - start.x;
  const double dz = end.z - start.z;
  // Sample at most every half cell; the count is bounded (see check_line_samples).
  const std::uint64_t steps = check_line_samples(start, end);
  for (std::uint64_t i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(steps);
    const GridCell cell = raw_cell_of(start.x + t * dx, start.z + t * dz);
    if (!cell_in_grid(cell)) continue;
    if (std::find(written.begin(), written.end(), cell) != written.end()) continue;
    written.push_back(cell);
    write_cell(cell, entity);
  }
  return written;
}

// ---- Doors ------------------------------------------------------------------

std::pair<Position, Position> Map2D::door_span(const Door2D& door) {
  const double r = door.rotation * std::numbers::pi / 180.0;
  const double half = door.width / 2.0;
  const double dx = half * std::cos(r);
  const double dz = half * std::sin(r);
  const Position& p = door.position;
  return {Position{p.x - dx, p.y, p.z - dz}, Position{p.x + dx, p.y, p.z + dz}};
}

std::shared_ptr<Door> Map2D::add_door(const Position& position, double door_width, double door_height) {
  return add_door(position, door_width, door_height, 0.0);
}

std::shared_ptr<Door2D> Map2D::add_door(const Position& position, double door_width, double door_height,
                                        double rotation) {
  // The door's values are checked where every door is recorded, below.
  auto door = std::make_shared<Door2D>("Door", position, std::set<std::string>{}, true, nullptr, door_width,
                                       door_height);
  door->rotation = rotation;
  return add_door(std::move(door));
}

std::shared_ptr<Door2D> Map2D::add_door(std::shared_ptr<Door2D> door) {
  if (!door) throw std::invalid_argument("door must not be null");
  require_coordinates(door->position, "door position");
  if (!std::isfinite(door->width) || door->width < 0.0 || door->width > kMaxExtent) {
    throw std::invalid_argument("door width must be a finite number between 0 and 1e6");
  }
  require_coordinate(door->height, "door height");
  if (!std::isfinite(door->rotation)) throw std::invalid_argument("door rotation must be finite");
  const auto [door_start, door_end] = door_span(*door);
  // The span is checked like a wall's before anything is recorded: the
  // rebuild hands it to the native map, which refuses what a wall may not be.
  require_coordinates(door_start, "door span");
  require_coordinates(door_end, "door span");
  check_line_samples(door_start, door_end);
  auto segment = std::make_shared<const WallSegment>(
      WallSegment{{door_start.x, door_start.z}, {door_end.x, door_end.z}});
  walls_.push_back(segment);
  door->wall_index = static_cast<int>(walls_.size()) - 1;
  walls_grid_.insert(segment, get_wall_bounds(segment->start, segment->end));
  if (use_grid_) door->grid_cells = mark_grid_cells_for_line(door_start, door_end, door);
  add_entity(door);
  door->material = "wood";
  rebuild_acoustic_geometry();

  door->set_operation_hooks([this](Door& d) { on_door_open(static_cast<Door2D&>(d)); },
                            [this](Door& d) { on_door_close(static_cast<Door2D&>(d)); });
  std::erase_if(hooked_doors_, [](const HookedDoor& h) { return h.door.expired(); });
  hooked_doors_.push_back(HookedDoor{door, segment});
  return door;
}

Map2D::HookedDoor* Map2D::hooked(const Door2D& door) {
  for (HookedDoor& h : hooked_doors_) {
    if (auto d = h.door.lock(); d.get() == &door) return &h;
  }
  return nullptr;
}

void Map2D::remove_wall_at(int index) {
  const WallSegmentRef segment = walls_[static_cast<std::size_t>(index)];
  walls_.erase(walls_.begin() + index);
  walls_grid_.remove(segment.get());
  // An entity listed twice is renumbered once.
  std::unordered_set<const Entity*> seen;
  for (const EntityPtr& e : entities()) {
    if (!seen.insert(e.get()).second) continue;
    if (int* wi = wall_index_of(*e); wi != nullptr && *wi > index) --*wi;
  }
}

bool Map2D::remove_wall_geometry(Entity& entity) {
  if (auto* door = dynamic_cast<Door2D*>(&entity)) {
    HookedDoor* h = hooked(*door);
    if (h == nullptr) return false;
    const int index = door->wall_index;
    if (index >= 0 && index < static_cast<int>(walls_.size()) &&
        walls_[static_cast<std::size_t>(index)] == h->segment) {
      remove_wall_at(index);
    }
    door->wall_index = -1;
    if (use_grid_) {
      for (const GridCell& cell : door->grid_cells) erase_from_cell(cell, *door);
    }
    door->clear_operation_hooks();
    std::erase_if(hooked_doors_, [&](const HookedDoor& other) { return &other == h; });
    return true;
  }
  auto* wall = dynamic_cast<Wall*>(&entity);
  if (wall == nullptr) return false;
  const int index = wall->wall_index;
  const WallSegment own{{wall->start.x, wall->start.z}, {wall->end.x, wall->end.z}};
  if (index < 0 || index >= static_cast<int>(walls_.size()) || *walls_[static_cast<std::size_t>(index)] != own) {
    return false;
  }
  remove_wall_at(index);
  wall->wall_index = -1;
  // Its acoustic segment, or the pieces an opening left of it: segments of
  // its material whose ends both lie on it.
  constexpr double kOnWallSquared = 1e-12;
  auto on_wall = [&](const Position& p) {
    const Point2D c = closest_point_on_line({p.x, p.z}, own.start, own.end);
    return (c.x - p.x) * (c.x - p.x) + (c.y - p.z) * (c.y - p.z) <= kOnWallSquared;
  };
  const std::string material = wall->material.value_or("brick");
  std::erase_if(acoustic_segments_, [&](const AcousticSegment& a) {
    return a.material == material && on_wall(a.start) && on_wall(a.end);
  });
  if (use_grid_) {
    const Position& a = wall->start;
    const Position& b = wall->end;
    const std::uint64_t steps = check_line_samples(a, b);
    for (std::uint64_t i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / static_cast<double>(steps);
      erase_from_cell(raw_cell_of(a.x + t * (b.x - a.x), a.z + t * (b.z - a.z)), *wall);
    }
  }
  return true;
}

void Map2D::on_door_open(Door2D& door) {
  door.own_open();
  // Only the door's own span leaves the list: an already open door, or one
  // whose span went with a clear(), must not take another wall along.
  HookedDoor* h = hooked(door);
  const int index = door.wall_index;
  if (h != nullptr && index >= 0 && index < static_cast<int>(walls_.size()) &&
      walls_[static_cast<std::size_t>(index)] == h->segment) {
    remove_wall_at(index);
    door.wall_index = -1;
  }
  if (use_grid_) {
    for (const GridCell& cell : door.grid_cells) erase_from_cell(cell, door);
  }
  path_cache_.clear();
  rebuild_acoustic_geometry();
}

void Map2D::on_door_close(Door2D& door) {
  door.own_close();
  // A closed door has exactly one span in the list: put it back only when it
  // is not there (a door closed twice adds no second copy). It goes where the
  // door now stands, at the end of the list.
  HookedDoor* h = hooked(door);
  const int index = door.wall_index;
  const bool present = h != nullptr && index >= 0 && index < static_cast<int>(walls_.size()) &&
                       walls_[static_cast<std::size_t>(index)] == h->segment;
  if (!present) {
    const auto [door_start, door_end] = door_span(door);
    auto segment = std::make_shared<const WallSegment>(
        WallSegment{{door_start.x, door_start.z}, {door_end.x, door_end.z}});
    walls_.push_back(segment);
    door.wall_index = static_cast<int>(walls_.size()) - 1;
    walls_grid_.insert(segment, get_wall_bounds(segment->start, segment->end));
    if (h != nullptr) h->segment = segment;
  }
  if (use_grid_) {
    auto self = std::static_pointer_cast<Door2D>(door.shared_from_this());
    for (const GridCell& cell : door.grid_cells) write_cell(cell, self);
  }
  path_cache_.clear();
  rebuild_acoustic_geometry();
}

}  // namespace tessal::maps
