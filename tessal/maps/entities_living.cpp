// Living entities: hit points, damage, healing, death and status.
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "tessal/maps/entities.hpp"

namespace tessal::maps {

// The starting health also becomes the maximum, so an entity begins at 100 percent when that value
// is positive.
LivingEntity::LivingEntity(std::string name_, Position position_, std::set<std::string> tags_, bool active_,
                           Map* map_, int health_)
    : Entity(std::move(name_), position_, std::move(tags_), active_, map_),
      health(health_),
      max_health(health_) {}

// Health stops at zero: 10 points minus 25 gives 0, and die() follows. The dead are skipped, so
// die() is not repeated by further hits.
void LivingEntity::take_damage(int amount) {
  if (amount < 0) throw std::invalid_argument("Damage amount cannot be negative");
  if (!is_alive) return;
  // 64-bit: a health already pushed far below zero by game code cannot overflow.
  health = static_cast<int>(std::max<std::int64_t>(0, std::int64_t{health} - amount));
  if (health <= 0) die();
}

void LivingEntity::heal(int amount) {
  if (amount < 0) throw std::invalid_argument("Heal amount cannot be negative");
  // Healing does not revive; nothing in this class sets is_alive back to true.
  if (!is_alive) return;
  // The cap holds even for a health set above the maximum, which healing then lowers to
  // max_health.
  health = static_cast<int>(std::min<std::int64_t>(max_health, std::int64_t{health} + amount));
}

void LivingEntity::die() {
  is_alive = false;
  add_tag("dead");
}

double LivingEntity::health_percentage() const {
  if (max_health <= 0) return 0.0;
  return static_cast<double>(health) / static_cast<double>(max_health) * 100.0;
}

EntityStatus LivingEntity::get_status() const {
  // Death is decided by the flag, not by health, so it is tested first.
  if (!is_alive) return EntityStatus::DEAD;
  if (health < max_health * kInjuredThreshold) return EntityStatus::INJURED;
  return EntityStatus::ALIVE;
}

bool LivingEntity::equals(const Entity& other) const {
  const auto& o = static_cast<const LivingEntity&>(other);
  return Entity::equals(other) && health == o.health && max_health == o.max_health && is_alive == o.is_alive;
}

}  // namespace tessal::maps
