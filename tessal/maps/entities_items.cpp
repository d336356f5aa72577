// Items and weapons: pick-ups, use, the weapon's attack cone and ammunition.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tessal/maps/angles.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal/utils/pycompat.hpp"

namespace tessal::maps {

// ---- Item -----------------------------------------------------------------------

Item::Item(std::string name_, Position position_, std::set<std::string> tags_, bool active_, Map* map_,
           bool consumable_, std::optional<Sound> pickup_sound_, std::optional<Sound> use_sound_)
    : Entity(std::move(name_), position_, std::move(tags_), active_, map_),
      consumable(consumable_),
      pickup_sound(std::move(pickup_sound_)),
      use_sound(std::move(use_sound_)) {
  // Player::pickup refuses an item without "pickable", and Player::interact never reaches one
  // without "interactable", so picking up by interaction needs both.
  add_tag("pickable");
  add_tag("interactable");
}

// Returning true reports a successful use, which makes Player::use_item drop the item if it is
// consumable.
bool Item::on_use(Entity& /*user*/) {
  play_sound(use_sound);
  return true;
}

bool Item::on_interact(Entity& entity) {
  if (!entity.has_tag("player")) return false;
  auto* player = dynamic_cast<Player*>(&entity);
  if (player == nullptr) return false;  // only an engine player has an inventory
  // The inventory shares ownership, so the item needs a shared_ptr to itself. With no owner,
  // lock() yields null and the next line throws. Holding self also keeps the item alive while
  // pickup takes it off the map.
  auto self = std::dynamic_pointer_cast<Item>(weak_from_this().lock());
  if (!self) throw std::logic_error("An item must be owned by a std::shared_ptr to be picked up");
  // The player has the last word: pickup returns false when the player is dead or on no map, or
  // when the item has lost its "pickable" tag.
  const bool taken = player->pickup(self);
  if (taken) play_sound(pickup_sound);
  return taken;
}

void Item::play_sound(const std::optional<Sound>& /*sound*/) {}

bool Item::equals(const Entity& other) const {
  const auto& o = static_cast<const Item&>(other);
  return Entity::equals(other) && consumable == o.consumable && pickup_sound == o.pickup_sound &&
         use_sound == o.use_sound;
}

// ---- Weapon ---------------------------------------------------------------------

Weapon::Weapon(std::string name_, Position position_, std::set<std::string> tags_, bool active_, Map* map_,
               bool consumable_, std::optional<Sound> pickup_sound_, std::optional<Sound> use_sound_,
               int damage_, double range_, std::optional<Sound> attack_sound_,
               std::optional<Sound> reload_sound_, std::optional<std::string> ammo_type_, int max_ammo_)
    : Item(std::move(name_), position_, std::move(tags_), active_, map_, consumable_,
           std::move(pickup_sound_), std::move(use_sound_)),
      damage(damage_),
      range(range_),
      attack_sound(std::move(attack_sound_)),
      reload_sound(std::move(reload_sound_)),
      ammo_type(std::move(ammo_type_)),
      max_ammo(max_ammo_),
      current_ammo(max_ammo_) {}

// Fires one round at everything in the cone. Refusals above the decrement cost no ammunition; from
// there on the round is gone, whether or not anything is hit.
bool Weapon::on_use(Entity& user) {
  if (!user.has_tag("player") || current_ammo <= 0) return false;
  // Checked before the round is spent and before any target is touched; take_damage would throw on
  // a negative amount only after both.
  if (damage < 0) throw std::invalid_argument("Damage amount cannot be negative");
  // Aiming needs a facing: only an engine player can fire.
  auto* player = dynamic_cast<Player*>(&user);
  if (player == nullptr) return false;
  --current_ammo;
  play_sound(attack_sound);
  if (player->map == nullptr) return false;  // the round is spent all the same
  const Vector3D forward = player->get_forward_vector();
  const SharedEntityList potential_targets = player->map->get_entities_by_tag("damageable");
  const EntityList targets_hit = find_targets_in_attack_cone(*player, *potential_targets, forward);
  for (const auto& target : targets_hit) {
    // A "damageable" entity that is not a LivingEntity takes no damage here but still counts as a
    // hit in the result.
    if (auto* living = dynamic_cast<LivingEntity*>(target.get())) living->take_damage(damage);
  }
  // A miss returns false, so Player::use_item removes a consumable weapon only after a shot that
  // hit something.
  return !targets_hit.empty();
}

// Works in the x-z plane only, so a difference in height neither shields a target nor puts it out
// of range. Each candidate passes a distance test, a half-plane test and then the angle test.
EntityList Weapon::find_targets_in_attack_cone(const Player& player, const EntityList& potential_targets,
                                               const Vector3D& forward) const {
  EntityList hit;
  const double range_squared = range * range;
  for (const auto& entity : potential_targets) {
    if (entity.get() == &player) continue;
    const double dx = entity->position.x - player.position.x;
    const double dz = entity->position.z - player.position.z;
    // Squares are compared to avoid a root, and a target exactly at the limit stays in: with range
    // 10, offsets 6 and 8 give 100, which is not greater than 100.
    if (dx * dx + dz * dz > range_squared) continue;
    // In front: also rules out a target at the player's own x and z.
    if (!(dx * forward.x + dz * forward.z > 0.0)) continue;
    // The arguments are (dx, dz), not the usual (y, x), to match get_forward_vector(), where
    // rotation 0 faces +z and 90 faces +x.
    const double target_angle = to_degrees(std::atan2(dx, dz));  // bearing from +z towards +x
    // Wraps the difference into the shorter way round, from 0 to 180. With bearing 5 and rotation
    // 350, 5 - 350 + 180 is -165, the floored modulo makes it 195, and subtracting 180 leaves 15
    // rather than 345.
    const double angle_diff =
        std::abs(utils::floor_mod(target_angle - player.rotation + 180.0, 360.0) - 180.0);
    if (angle_diff < kConeHalfAngle) hit.push_back(entity);
  }
  return hit;
}

// Returns the rounds actually loaded, so the caller can deduct them from its supply. With 25 of 30
// loaded and 10 offered, 5 are used.
int Weapon::reload(int ammo_amount) {
  if (ammo_amount < 0) throw std::invalid_argument("Ammo amount cannot be negative");
  // A full weapon takes nothing; this also keeps ammo_needed positive below.
  if (current_ammo >= max_ammo) return 0;
  const int ammo_needed = max_ammo - current_ammo;
  const int ammo_used = std::min(ammo_amount, ammo_needed);
  current_ammo += ammo_used;
  play_sound(reload_sound);
  return ammo_used;
}

double Weapon::ammo_percentage() const {
  // Avoids dividing by zero for a weapon with no capacity.
  if (max_ammo <= 0) return 0.0;
  return static_cast<double>(current_ammo) / static_cast<double>(max_ammo) * 100.0;
}

// Ammunition left is not part of equality: two weapons differing only in current_ammo compare
// equal.
bool Weapon::equals(const Entity& other) const {
  const auto& o = static_cast<const Weapon&>(other);
  return Item::equals(other) && damage == o.damage && range == o.range && attack_sound == o.attack_sound &&
         reload_sound == o.reload_sound && ammo_type == o.ammo_type && max_ammo == o.max_ammo;
}

// ---- HealthItem / KeyItem -------------------------------------------------------

HealthItem::HealthItem(std::string name_, Position position_, std::set<std::string> tags_, bool active_,
                       Map* map_, bool /*consumable*/, std::optional<Sound> pickup_sound_,
                       std::optional<Sound> use_sound_, int health_amount_)
    : Item(std::move(name_), position_, std::move(tags_), active_, map_, true, std::move(pickup_sound_),
           std::move(use_sound_)),
      health_amount(health_amount_) {}

// Works for any LivingEntity, not just a player. It reports success even when heal() changes
// nothing, so a player at full health still uses the item up, since the constructor makes it
// consumable whatever the caller passed.
bool HealthItem::on_use(Entity& user) {
  auto* living = dynamic_cast<LivingEntity*>(&user);
  if (living == nullptr) return false;
  living->heal(health_amount);
  play_sound(use_sound);
  return true;
}

bool HealthItem::equals(const Entity& other) const {
  const auto& o = static_cast<const HealthItem&>(other);
  return Item::equals(other) && health_amount == o.health_amount;
}

// The consumable argument is ignored and false is passed on, so using a key does not remove it
// from the inventory. Door::on_interact matches keys by item name, not by door_id.
KeyItem::KeyItem(std::string name_, Position position_, std::set<std::string> tags_, bool active_, Map* map_,
                 bool /*consumable*/, std::optional<Sound> pickup_sound_, std::optional<Sound> use_sound_,
                 std::optional<std::string> door_id_)
    : Item(std::move(name_), position_, std::move(tags_), active_, map_, false, std::move(pickup_sound_),
           std::move(use_sound_)),
      door_id(std::move(door_id_)) {}

bool KeyItem::equals(const Entity& other) const {
  const auto& o = static_cast<const KeyItem&>(other);
  return Item::equals(other) && door_id == o.door_id;
}

}  // namespace tessal::maps
