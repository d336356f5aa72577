/*
 * Finds out at run time which optional abilities an entity or a map has, by trying dynamic_casts
 * in a fixed order and giving a neutral answer when none fits. The mixins' virtual destructors are
 * defined here too.
 */
#include "tessal/ai/world.hpp"

#include "tessal/maps/map2d.hpp"

#include <utility>

#include "tessal/ai/component.hpp"
#include "tessal/maps/entities.hpp"

namespace tessal::ai {

AIHost::~AIHost() = default;

void AIHost::set_ai(std::shared_ptr<AIComponent> component) {
  // Swap first, release after: a component being destroyed must not observe a
  // half-replaced reference.
  auto old = std::move(ai_);
  ai_ = std::move(component);
}

AIComponent* ai_of(const Entity& entity) {
  // A cross-cast: entity types derive from AIHost beside Entity, so it succeeds only when the
  // object's full type has both.
  const auto* host = dynamic_cast<const AIHost*>(&entity);
  return host ? host->ai() : nullptr;
}

SelfMovingEntity::~SelfMovingEntity() = default;

FacingEntity::~FacingEntity() = default;

WallQueryMap::~WallQueryMap() = default;

bool has_direct_path(Map& map, const Position& start, const Position& end) {
  if (auto* walls = dynamic_cast<WallQueryMap*>(&map)) return walls->has_direct_path(start, end);
  if (const auto* map2d = dynamic_cast<const maps::Map2D*>(&map)) return map2d->has_direct_path(start, end);
  return true;
}

std::optional<double> rotation_of(const Entity& entity) {
  // The player check comes first, so an entity that is also a FacingEntity reports its rotation.
  if (const auto* player = dynamic_cast<const maps::Player*>(&entity)) return player->rotation;
  if (const auto* facing = dynamic_cast<const FacingEntity*>(&entity)) return facing->facing();
  return std::nullopt;
}

}  // namespace tessal::ai
