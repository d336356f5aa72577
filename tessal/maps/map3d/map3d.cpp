// Map3D construction, entities, wall records, walls, doors and position
// validity. Areas, collisions, paths and the nearest valid position are in
// map3d_paths.cpp.
#include "tessal/maps/map3d/map3d.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tessal/maps/map2d_checks.hpp"

namespace tessal::maps {

namespace {

static_assert(Map3D::kMaxExtent == kMaxMapExtent);

int checked_octree_depth(int depth) {
  if (depth < 0 || depth > Map3D::Octree::kMaxDepthLimit) {
    throw std::invalid_argument("octree_max_depth must be between 0 and 16");
  }
  return depth;
}

void require_size(const Entity& entity) {
  if (entity.size && (!std::isfinite(*entity.size) || *entity.size < 0.0 || *entity.size > kMaxMapCoordinate)) {
    throw std::invalid_argument("entity size must be a finite non-negative number within 1e9");
  }
}

// The indexes cover a cube with the world in its low corner, so that every
// cell is a cube too: over a world as flat as a storey, cells cut to the
// world's own box would be thinner than a wall is high after a level or two,
// and every wall would stay in the top nodes (an item is kept at the deepest
// node that wholly holds it).
Bounds3D index_box(double width, double height, double depth) {
  const double edge = std::max({width, height, depth});
  return {0.0, 0.0, 0.0, edge, edge, edge};
}

// The wall_index field of a Wall or Door3D, nullptr for other entities.
int* wall_index_of_3d(Entity& entity) {
  if (auto* door = dynamic_cast<Door3D*>(&entity)) return &door->wall_index;
  if (auto* wall = dynamic_cast<Wall*>(&entity)) return &wall->wall_index;
  return nullptr;
}

}  // namespace

Map3D::Map3D(std::string name_, double width, double height, double depth, int octree_max_depth,
             utils::TopicBus& bus)
    : Map(std::move(name_), bus),
      width_(checked_extent(width, "width")),
      height_(checked_extent(height, "height")),
      depth_(checked_extent(depth, "depth")),
      octree_(index_box(width_, height_, depth_), checked_octree_depth(octree_max_depth)),
      entity_octree_(octree_.bounds(), octree_max_depth),
      wall_grid_(width_, depth_) {}

Map3D::~Map3D() {
  for (auto& [key, hooked] : hooked_doors_) {
    if (auto door = hooked.door.lock()) door->clear_operation_hooks();
  }
}

// ---- Record slots -------------------------------------------------------------

std::uint64_t Map3D::store_record(WallDef def) {
  std::uint32_t index;
  if (!free_slots_.empty()) {
    index = free_slots_.back();
    free_slots_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& slot = slots_[index];
  ++slot.generation;  // generations start at 1, so no handle is 0
  slot.used = true;
  slot.def = std::move(def);
  return (static_cast<std::uint64_t>(slot.generation) << 32) | index;
}

const WallDef* Map3D::record(std::uint64_t handle) const {
  const auto index = static_cast<std::uint32_t>(handle & 0xFFFFFFFFu);
  const auto generation = static_cast<std::uint32_t>(handle >> 32);
  if (index >= slots_.size()) return nullptr;
  const Slot& slot = slots_[index];
  return slot.used && slot.generation == generation ? &slot.def : nullptr;
}

void Map3D::drop_record(std::uint64_t handle) {
  if (record(handle) == nullptr) return;
  const auto index = static_cast<std::uint32_t>(handle & 0xFFFFFFFFu);
  slots_[index].used = false;
  slots_[index].def = WallDef{};
  free_slots_.push_back(index);
}

std::vector<WallDef> Map3D::walls() const {
  std::vector<WallDef> out;
  out.reserve(wall_order_.size());
  for (std::uint64_t h : wall_order_) out.push_back(*record(h));
  return out;
}

std::uint64_t Map3D::append_wall(WallDef def) {
  const Bounds3D box = get_wall_bounds(def);
  const std::uint64_t handle = store_record(std::move(def));
  wall_order_.push_back(handle);
  octree_.insert(wall_item(handle), box);
  wall_grid_.insert(handle, *record(handle));
  return handle;
}

std::ptrdiff_t Map3D::wall_position(std::uint64_t handle, int hint) const {
  if (hint >= 0 && static_cast<std::size_t>(hint) < wall_order_.size() &&
      wall_order_[static_cast<std::size_t>(hint)] == handle) {
    return hint;
  }
  auto it = std::find(wall_order_.begin(), wall_order_.end(), handle);
  return it == wall_order_.end() ? -1 : it - wall_order_.begin();
}

void Map3D::remove_wall_at(std::size_t index) {
  const std::uint64_t handle = wall_order_[index];
  wall_order_.erase(wall_order_.begin() + static_cast<std::ptrdiff_t>(index));
  octree_.remove(wall_item(handle));
  wall_grid_.remove(handle);
  drop_record(handle);
  // Each later record moved down one place: its wall or door, while still on
  // this map, learns its new place. A record's owner is found through the
  // record itself, so no entity is renumbered twice or by mistake.
  for (std::size_t i = index; i < wall_order_.size(); ++i) {
    const WallDef* def = record(wall_order_[i]);
    auto owner = def->entity.lock();
    if (!owner || owner->map != this) continue;
    if (int* wi = wall_index_of_3d(*owner)) *wi = static_cast<int>(i);
  }
}

// ---- Structure ----------------------------------------------------------------

void Map3D::clear() {
  for (std::uint64_t h : wall_order_) {
    octree_.remove(wall_item(h));
    drop_record(h);
  }
  wall_order_.clear();
  wall_grid_.clear();
  for (auto& [key, hooked] : hooked_doors_) hooked.record = 0;
  path_cache_.clear();
}

double Map3D::size_of(const Entity& entity) { return entity.size.value_or(kDefaultSize); }

Bounds3D Map3D::get_entity_bounds(const Entity& entity) const {
  const double half = size_of(entity) / 2.0;
  const Position& p = entity.position;
  return {p.x - half, p.y - half, p.z - half, p.x + half, p.y + half, p.z + half};
}

Bounds3D Map3D::get_wall_bounds(const WallDef& wall) {
  return {wall.min_bounds.x, wall.min_bounds.y, wall.min_bounds.z,
          wall.max_bounds.x, wall.max_bounds.y, wall.max_bounds.z};
}

void Map3D::add_entity(const EntityPtr& entity) {
  if (!entity) throw std::invalid_argument("entity must not be null");
  require_coordinates(entity->position, "entity position");
  require_size(*entity);
  Map::add_entity(entity);
  entity_octree_.insert(entity_item(*entity), get_entity_bounds(*entity));
}

void Map3D::remove_entity(Entity& entity) {
  Map::remove_entity(entity);
  if (entity.map == this) return;  // still on the map (it was listed twice)
  entity_octree_.remove(entity_item(entity));
  if (auto* door = dynamic_cast<Door3D*>(&entity)) {
    auto it = hooked_doors_.find(door);
    if (it != hooked_doors_.end()) {
      door->clear_operation_hooks();
      hooked_doors_.erase(it);
    }
  }
}

void Map3D::update_entity_position(const EntityPtr& entity, const Position& new_position) {
  if (!entity) throw std::invalid_argument("entity must not be null");
  require_coordinates(new_position, "new position");
  require_size(*entity);
  entity->position = new_position;
  if (entity->map == this) entity_octree_.insert(entity_item(*entity), get_entity_bounds(*entity));
}

// ---- Validity -----------------------------------------------------------------

bool Map3D::is_valid_position(const Position& position) {
  const double x = position.x;
  const double y = position.y;
  const double z = position.z;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
  if (x < 0.0 || x > width_ || y < 0.0 || y > height_ || z < 0.0 || z > depth_) return false;
  // Only the walls listed in the position's cell of the grid can block it.
  const bool blocked = wall_grid_.any_near(
      x, z, [&](std::uint64_t handle) { return check_wall_collision(position, *record(handle)); });
  return !blocked;
}

bool Map3D::check_wall_collision(const Position& position, const WallDef& wall) {
  const Normal& n = wall.normal;
  const Position& p = wall.point;
  const double d = (position.x - p.x) * n.x + (position.y - p.y) * n.y + (position.z - p.z) * n.z;
  if (std::fabs(d) < kWallHalfThickness) return is_point_in_wall_bounds(position, d, n, wall);
  return false;
}

bool Map3D::is_point_in_wall_bounds(const Position& position, double distance, const Normal& normal,
                                    const WallDef& wall) {
  const double qx = position.x - distance * normal.x;
  const double qy = position.y - distance * normal.y;
  const double qz = position.z - distance * normal.z;
  return wall.min_bounds.x <= qx && qx <= wall.max_bounds.x && wall.min_bounds.y <= qy &&
         qy <= wall.max_bounds.y && wall.min_bounds.z <= qz && qz <= wall.max_bounds.z;
}

// ---- Walls --------------------------------------------------------------------

std::shared_ptr<Wall> Map3D::add_wall(const Position& start, const Position& end, double wall_height) {
  require_coordinates(start, "wall start");
  require_coordinates(end, "wall end");
  require_coordinate(wall_height, "wall height");

  auto wall = std::make_shared<Wall>("Wall", Position{}, std::set<std::string>{}, true, nullptr, start, end,
                                     wall_height);
  add_entity(wall);

  const double dx = end.x - start.x;
  const double dz = end.z - start.z;
  const double length = std::sqrt(dx * dx + dz * dz);
  const Normal normal = length > kMinWallLength ? Normal{-dz / length, 0.0, dx / length} : Normal{1.0, 0.0, 0.0};
  WallDef def{wall, normal, start, Bounds{std::min(start.x, end.x), 0.0, std::min(start.z, end.z)},
              Bounds{std::max(start.x, end.x), wall_height, std::max(start.z, end.z)}};
  append_wall(std::move(def));
  wall->wall_index = static_cast<int>(wall_order_.size()) - 1;
  path_cache_.clear();
  return wall;
}

// ---- Doors --------------------------------------------------------------------

std::shared_ptr<Door> Map3D::add_door(const Position& position, double width, double door_height) {
  return add_door(position, width, door_height, 0.0);
}

std::shared_ptr<Door3D> Map3D::add_door(const Position& position, double width, double door_height,
                                        double rotation) {
  require_coordinates(position, "door position");
  require_coordinate(width, "door width");
  if (width < 0.0) throw std::invalid_argument("door width must not be negative");
  require_coordinate(door_height, "door height");
  if (!std::isfinite(rotation)) throw std::invalid_argument("door rotation must be finite");

  auto door = std::make_shared<Door3D>("Door", position, std::set<std::string>{}, true, nullptr, width,
                                       door_height, false, false, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt, rotation);
  const std::uint64_t handle = append_wall(door->get_wall_definition());
  door->wall_index = static_cast<int>(wall_order_.size()) - 1;
  add_entity(door);
  hooked_doors_[door.get()] = HookedDoor{door, handle};
  door->set_operation_hooks([this](Door& d) { on_door_open(static_cast<Door3D&>(d)); },
                            [this](Door& d) { on_door_close(static_cast<Door3D&>(d)); });
  // A path cached before the door stood here may run through it.
  path_cache_.clear();
  return door;
}

void Map3D::on_door_open(Door3D& door) {
  const bool was_listed = door.in_obstacle_list;
  door.own_open();
  if (!was_listed) return;
  auto it = hooked_doors_.find(&door);
  if (it != hooked_doors_.end() && it->second.record != 0) {
    // Only the door's own record leaves: after clear() it has none, and the
    // record now at its old wall_index belongs to some other wall.
    const std::ptrdiff_t index = wall_position(it->second.record, door.wall_index);
    if (index >= 0) remove_wall_at(static_cast<std::size_t>(index));
    it->second.record = 0;
  }
  path_cache_.clear();
}

void Map3D::on_door_close(Door3D& door) {
  const bool was_listed = door.in_obstacle_list;
  door.own_close();
  if (was_listed) return;
  auto it = hooked_doors_.find(&door);
  if (it == hooked_doors_.end()) return;
  // A closed door has one record: an old one still listed (the flag was
  // changed behind the map's back) gives way to the fresh one.
  if (it->second.record != 0) {
    const std::ptrdiff_t index = wall_position(it->second.record, door.wall_index);
    if (index >= 0) remove_wall_at(static_cast<std::size_t>(index));
  }
  it->second.record = append_wall(door.get_wall_definition());
  door.wall_index = static_cast<int>(wall_order_.size()) - 1;
  path_cache_.clear();
}

}  // namespace tessal::maps
