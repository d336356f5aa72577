// Walls and doors: the fixed geometry that blocks movement.
//
// Blocking is the tag "obstacle": a wall carries it always, a door while it is
// closed. Beyond that tag change (which refreshes the map's tag index) a door
// tells nobody about its state; a map that keeps derived state (walls, grid
// cells, sound geometry) attaches hooks to the door's open() and close() and
// runs the door's own operation from inside them.
#include <algorithm>
#include <cmath>

#include "tessal/maps/angles.hpp"
#include "tessal/maps/entities.hpp"

namespace tessal::maps {

// ---- Wall -----------------------------------------------------------------------

Wall::Wall(std::string name_, Position position_, std::set<std::string> tags_, bool active_, Map* map_,
           Position start_, Position end_, double height_)
    : Entity(std::move(name_), position_, std::move(tags_), active_, map_),
      start(start_),
      end(end_),
      height(height_) {
  // The tag goes on whatever tags the caller passed, so every wall starts out blocking.
  add_tag("obstacle");
  // The position handed to the constructor is overwritten by the midpoint: a wall from (0, 0, 0)
  // to (4, 0, 2) sits at (2, 0, 1). This happens once, so changing start or end later leaves
  // position where it was.
  position = {(start.x + end.x) / 2.0, (start.y + end.y) / 2.0, (start.z + end.z) / 2.0};
}

double Wall::get_length() const {
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double dz = end.z - start.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The downcast is unchecked, so other must already be a Wall. Coordinates and height are compared
// exactly, with no tolerance.
bool Wall::equals(const Entity& other) const {
  const auto& o = static_cast<const Wall&>(other);
  return Entity::equals(other) && start == o.start && end == o.end && height == o.height;
}

// ---- Door -----------------------------------------------------------------------

Door::Door(std::string name_, Position position_, std::set<std::string> tags_, bool active_, Map* map_,
           double width_, double height_, bool is_open_, bool locked_, std::optional<std::string> key_name_,
           std::optional<Sound> open_sound_, std::optional<Sound> close_sound_,
           std::optional<Sound> locked_sound_)
    : Entity(std::move(name_), position_, std::move(tags_), active_, map_),
      width(width_),
      height(height_),
      is_open(is_open_),
      locked(locked_),
      key_name(std::move(key_name_)),
      open_sound(std::move(open_sound_)),
      close_sound(std::move(close_sound_)),
      locked_sound(std::move(locked_sound_)) {
  // Only adds: a door built open keeps an "obstacle" tag it was given until it
  // has been closed and opened again.
  if (!is_open) add_tag("obstacle");
  // Player::interact passes over entities without this tag, so it stays on in both states;
  // otherwise an open door could not be closed again.
  add_tag("interactable");
}

// The result tells Player::interact whether to stop: true ends its search, while false (not a
// player, or locked without the key) lets it try the next entity in reach.
bool Door::on_interact(Entity& entity) {
  if (!entity.has_tag("player")) return false;
  if (locked) {
    // Only a real Player has an inventory to search. An entity that merely carries the "player"
    // tag cannot unlock the door, though it can work one that is not locked.
    const auto* player = dynamic_cast<const Player*>(&entity);
    if (player != nullptr && player->has_item(key_name.value_or(""))) {
      // The lock is released for good: nothing here sets it again, and the key stays in the
      // inventory. Clearing it before open() means a hook already sees an unlocked door.
      locked = false;
      open();
      return true;
    }
    play_sound(locked_sound);
    return false;
  }
  if (is_open) {
    close();
  } else {
    open();
  }
  return true;
}

// An installed hook replaces the operation entirely, so it has to call own_open() itself or the
// door stays shut. It must not call open(), which would enter the hook again.
void Door::open() {
  if (open_hook_) {
    // Copy: the hook may replace the door's hooks while it runs.
    const OperationHook hook = open_hook_;
    hook(*this);
  } else {
    own_open();
  }
}

void Door::close() {
  if (close_hook_) {
    // Copied for the same reason as in open(): assigning a new close_hook_ during the call would
    // otherwise destroy the function being run.
    const OperationHook hook = close_hook_;
    hook(*this);
  } else {
    own_close();
  }
}

// The state change itself, without hooks. Opening an open door does nothing, so a hook may call
// this without checking the state first.
void Door::own_open() {
  if (is_open) return;
  is_open = true;
  remove_tag("obstacle");
  play_sound(open_sound);
}

// Mirror of own_open(): a door that is already closed returns before any tag or sound work.
void Door::own_close() {
  if (!is_open) return;
  is_open = false;
  add_tag("obstacle");
  play_sound(close_sound);
}

// Both hooks are replaced together, and an empty function for either one sends that operation back
// to the door's own version. Map1D's hooks capture the map by pointer, so they must be cleared
// before the map is destroyed.
void Door::set_operation_hooks(OperationHook open_hook, OperationHook close_hook) {
  open_hook_ = std::move(open_hook);
  close_hook_ = std::move(close_hook);
}

void Door::clear_operation_hooks() {
  open_hook_ = nullptr;
  close_hook_ = nullptr;
}

void Door::play_sound(const std::optional<Sound>& /*sound*/) {}

bool Door::equals(const Entity& other) const {
  const auto& o = static_cast<const Door&>(other);
  return Entity::equals(other) && width == o.width && height == o.height && is_open == o.is_open &&
         locked == o.locked && key_name == o.key_name && open_sound == o.open_sound &&
         close_sound == o.close_sound && locked_sound == o.locked_sound;
}

// ---- Door2D ---------------------------------------------------------------------

Door2D::Door2D(std::string name_, Position position_, std::set<std::string> tags_, bool active_, Map* map_,
               double width_, double height_, bool is_open_, bool locked_,
               std::optional<std::string> key_name_, std::optional<Sound> open_sound_,
               std::optional<Sound> close_sound_, std::optional<Sound> locked_sound_, double rotation_,
               int wall_index_, std::vector<GridCell> grid_cells_)
    : Door(std::move(name_), position_, std::move(tags_), active_, map_, width_, height_, is_open_, locked_,
           std::move(key_name_), std::move(open_sound_), std::move(close_sound_), std::move(locked_sound_)),
      rotation(rotation_),
      wall_index(wall_index_),
      grid_cells(std::move(grid_cells_)) {
  if (!is_open) {
    add_tag("obstacle");
  } else {
    // The flag follows the closed state: cleared here and in own_open(), set in own_close(). A
    // door built closed keeps the member's initial value.
    in_obstacle_list = false;
  }
}

void Door2D::own_open() {
  // This test has to come before Door::own_open(), which sets is_open; placed after it, the
  // function would return each time and leave the flag stale.
  if (is_open) return;
  Door::own_open();
  remove_tag("obstacle");
  in_obstacle_list = false;
}

void Door2D::own_close() {
  // As in own_open(), the state is tested before the base call changes it.
  if (!is_open) return;
  Door::own_close();
  add_tag("obstacle");
  in_obstacle_list = true;
}

// Position is the middle of the door, and rotation turns it in the x-y plane, with 0 lying along
// x. With width 2, rotation 90 and position (5, 3), the ends are (5, 2) and (5, 4), up to
// rounding.
std::pair<Position, Position> Door2D::get_endpoints() const {
  const double rad_rotation = to_radians(rotation);
  const double half_width = width / 2.0;
  const double dx = half_width * std::cos(rad_rotation);
  const double dy = half_width * std::sin(rad_rotation);
  return {{position.x - dx, position.y - dy, position.z}, {position.x + dx, position.y + dy, position.z}};
}

// Same ends as get_endpoints() with z dropped.
std::pair<Point2D, Point2D> Door2D::get_door_segment_2d() const {
  const auto [start, end] = get_endpoints();
  return {{start.x, start.y}, {end.x, end.y}};
}

// Replaces the whole list; cells from an earlier call are not kept.
void Door2D::update_grid_cells(const std::vector<GridCell>& cells) { grid_cells = cells; }

// Grid cells are compared in order, so the same cells listed differently make two doors unequal.
bool Door2D::equals(const Entity& other) const {
  const auto& o = static_cast<const Door2D&>(other);
  return Door::equals(other) && rotation == o.rotation && wall_index == o.wall_index &&
         grid_cells == o.grid_cells && in_obstacle_list == o.in_obstacle_list;
}

// ---- Door3D ---------------------------------------------------------------------

Door3D::Door3D(std::string name_, Position position_, std::set<std::string> tags_, bool active_, Map* map_,
               double width_, double height_, bool is_open_, bool locked_,
               std::optional<std::string> key_name_, std::optional<Sound> open_sound_,
               std::optional<Sound> close_sound_, std::optional<Sound> locked_sound_, double rotation_,
               int wall_index_)
    : Door(std::move(name_), position_, std::move(tags_), active_, map_, width_, height_, is_open_, locked_,
           std::move(key_name_), std::move(open_sound_), std::move(close_sound_), std::move(locked_sound_)),
      rotation(rotation_),
      wall_index(wall_index_) {
  if (!is_open) {
    add_tag("obstacle");
  } else {
    in_obstacle_list = false;
  }
}

void Door3D::own_open() {
  if (is_open) return;
  Door::own_open();
  remove_tag("obstacle");
  in_obstacle_list = false;
}

void Door3D::own_close() {
  if (!is_open) return;
  Door::own_close();
  add_tag("obstacle");
  in_obstacle_list = true;
}

// Here the door turns in the x-z plane, so the sine goes to z and both ends keep the door's y.
// With width 4 and rotation 0 at (1, 0, 2), the ends are (-1, 0, 2) and (3, 0, 2).
std::pair<Position, Position> Door3D::get_endpoints() const {
  const double rad_rotation = to_radians(rotation);
  const double half_width = width / 2.0;
  const double dx = half_width * std::cos(rad_rotation);
  const double dz = half_width * std::sin(rad_rotation);
  return {{position.x - dx, position.y, position.z - dz}, {position.x + dx, position.y, position.z + dz}};
}

Normal Door3D::calculate_normal() const {
  const double rad_rotation = to_radians(rotation);
  const double dx = std::cos(rad_rotation);
  const double dz = std::sin(rad_rotation);
  // The door's direction (cos, sin) turned a quarter in the x-z plane: rotation 0 gives (0, 0, 1)
  // and rotation 90 gives (-1, 0, 0).
  const Normal normal{-dz, 0.0, dx};
  const double length = std::sqrt(normal.x * normal.x + normal.z * normal.z);
  // For a finite rotation the length is about 1. A NaN length fails this comparison too, so the
  // fixed x normal is returned instead of NaN components.
  if (length > kMinNormalLength) return {normal.x / length, 0.0, normal.z / length};
  return {1.0, 0.0, 0.0};
}

WallDef Door3D::get_wall_definition() {
  const auto [start, end] = get_endpoints();
  const Normal normal = calculate_normal();
  // The handle is weak, so the definition does not keep the door alive, and it is empty if no
  // shared_ptr owns the door. Min and max are needed because the ends swap sides as the door
  // turns: at rotation 180 with width 4 around x = 0, start.x is 2 and end.x is -2.
  return WallDef{weak_from_this(),
                 normal,
                 position,
                 {std::min(start.x, end.x), 0.0, std::min(start.z, end.z)},
                 {std::max(start.x, end.x), height, std::max(start.z, end.z)}};
}

bool Door3D::equals(const Entity& other) const {
  const auto& o = static_cast<const Door3D&>(other);
  return Door::equals(other) && rotation == o.rotation && wall_index == o.wall_index &&
         in_obstacle_list == o.in_obstacle_list;
}

}  // namespace tessal::maps
