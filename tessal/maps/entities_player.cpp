// The engine player: facing, walking, inventory, pick-ups and interaction.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tessal/maps/angles.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal/utils/pycompat.hpp"

namespace tessal::maps {

namespace {

// A full turn, degrees.
constexpr double kFullTurn = 360.0;

}  // namespace

Player::Player(std::string name_, Position position_, std::set<std::string> tags_, bool active_, Map* map_,
               int health_, Degrees rotation_, double speed_, double sprint_speed_)
    : LivingEntity(std::move(name_), position_, std::move(tags_), active_, map_, health_),
      rotation(rotation_),
      speed(speed_),
      sprint_speed(sprint_speed_) {
  // A map that receives the player through add_entity makes it its player.
  add_tag("player");
}

// The step is all or nothing: a blocked target leaves the player in place, with no sliding or
// partial move. Direction is not normalised, so its length scales the step: (1, 0, 0) at speed 5
// for 0.1 moves 0.5.
bool Player::move(const Vector3D& direction, double dt) {
  if (!is_alive) return false;
  const double current_speed = is_sprinting ? sprint_speed : speed;
  const Position proposed{position.x + direction.x * current_speed * dt,
                          position.y + direction.y * current_speed * dt,
                          position.z + direction.z * current_speed * dt};
  if (map == nullptr || !map->is_valid_position(proposed)) return false;
  position = proposed;
  return true;
}

// Keeps the result in [0, 360) for negative turns too: 10 turned by -30 gives 340.
void Player::rotate(Degrees angle) { rotation = utils::floor_mod(rotation + angle, kFullTurn); }

// Rotation 0 faces +z and 90 faces +x; y is always 0, so the player never aims up or down.
Vector3D Player::get_forward_vector() const {
  const double r = to_radians(rotation);
  return {std::sin(r), 0.0, std::cos(r)};
}

Position Player::get_position_in_front(double distance) const {
  const Vector3D forward = get_forward_vector();
  return {position.x + forward.x * distance, position.y, position.z + forward.z * distance};
}

bool Player::pickup(const std::shared_ptr<Item>& item) {
  if (!item) throw std::invalid_argument("Item must not be null");
  if (!is_alive) return false;
  if (!item->has_tag("pickable") || map == nullptr) return false;
  // Stored before it leaves the map, so if the push throws, the item is still on the map.
  inventory.push_back(item);
  map->remove_entity(*item);
  return true;
}

// Uses the first item with that name. It is removed only if it is consumable and on_use reported
// success, so a failed use costs nothing here.
bool Player::use_item(const std::string& item_name) {
  if (!is_alive) return false;
  const auto it = std::find_if(inventory.begin(), inventory.end(), [&](const std::shared_ptr<Item>& item) {
    return item && item->name == item_name;
  });
  if (it == inventory.end()) return false;
  // Hold the item: on_use may change the inventory.
  const std::shared_ptr<Item> item = *it;
  const bool used = item->on_use(*this);
  if (item->consumable && used) {
    // Remove that very item, wherever on_use left it.
    const auto pos = std::find(inventory.begin(), inventory.end(), item);
    if (pos != inventory.end()) inventory.erase(pos);
  }
  return used;
}

bool Player::interact() {
  if (!is_alive || map == nullptr) return false;
  // The search is centred on a point ahead of the player, not on the player.
  const Position interact_pos = get_position_in_front();
  for (const auto& entity : map->get_entities_in_range(interact_pos, kInteractRadius)) {
    if (entity.get() == this || !entity->has_tag("interactable")) continue;
    // Only the first entity that accepts is used; a refusal, such as a locked door without its
    // key, passes the turn to the next one.
    if (entity->on_interact(*this)) return true;
  }
  return false;
}

// With duplicate names the earliest one in the inventory wins; null means none matched.
std::shared_ptr<Item> Player::get_item(const std::string& item_name) const {
  for (const auto& item : inventory) {
    if (item && item->name == item_name) return item;
  }
  return nullptr;
}

bool Player::has_item(const std::string& item_name) const { return get_item(item_name) != nullptr; }

// Inventory and sprinting state are not compared.
bool Player::equals(const Entity& other) const {
  const auto& o = static_cast<const Player&>(other);
  return LivingEntity::equals(other) && rotation == o.rotation && speed == o.speed &&
         sprint_speed == o.sprint_speed;
}

}  // namespace tessal::maps
