#include "tessal/ai/world.hpp"

#include <cmath>

#include "tessal/ai/component.hpp"

namespace tessal::ai {

double distance_3d(const Position& a, const Position& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double dz = b.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

AIEntity::~AIEntity() = default;

void AIEntity::take_damage(int /*amount*/) {}

std::optional<bool> AIEntity::move_towards(const Position& /*target*/, double /*speed*/) {
  return std::nullopt;
}

void AIEntity::set_ai(std::shared_ptr<AIComponent> component) {
  // Swap first, release after: a component being destroyed must not observe a
  // half-replaced reference.
  auto old = std::move(ai_);
  ai_ = std::move(component);
}

AIMap::~AIMap() = default;

double AIMap::calculate_distance(const Position& a, const Position& b) const { return distance_3d(a, b); }

bool AIMap::has_direct_path(const Position& /*start*/, const Position& /*end*/) const { return true; }

}  // namespace tessal::ai
