// What the AI needs of the world it acts in, on top of the engine's entity
// model: the entity it controls and the map that entity stands on.
//
// The AI works on the engine's own records (maps::Entity, maps::Map) and
// finds the optional abilities of an entity or a map by asking for them:
// - facing: an engine player's `rotation`, or a FacingEntity's facing
//   (plain entities see all around);
// - damage: a living entity's take_damage;
// - an attached AI component: entity types that can carry one derive from
//   AIHost as well;
// - moving itself: entity types that move on their own derive from
//   SelfMovingEntity;
// - the wall query: the engine's Map2D answers it, and other maps that know
//   their walls derive from WallQueryMap (a map with neither has no walls as
//   far as the sensors are concerned).
//
// Ownership: maps own their entities through shared pointers. An entity owns
// its attached AI component through AIHost; the component refers to its
// entity and to its target weakly, so no entity keeps another alive.
#pragma once

#include <memory>
#include <optional>

#include "tessal/maps/base.hpp"
#include "tessal/maps/types.hpp"

namespace tessal::ai {

class AIComponent;

using maps::Entity;
using maps::EntityList;
using maps::EntityPtr;
using maps::Map;
using maps::Position;

// Mixed into entity types that can carry an AI component. The entity owns it.
class AIHost {
 public:
  virtual ~AIHost();
  AIComponent* ai() const { return ai_.get(); }
  // Replaces the attached component; the previous one is dropped without any hook.
  void set_ai(std::shared_ptr<AIComponent> component);

 private:
  std::shared_ptr<AIComponent> ai_;
};

// The AI component attached to the entity, or nullptr (none attached, or an
// entity type that cannot carry one).
AIComponent* ai_of(const Entity& entity);

// Mixed into entity types that move themselves; the AI's movement step then
// asks them instead of moving them.
class SelfMovingEntity {
 public:
  virtual ~SelfMovingEntity();
  // One step of length `speed` towards `target`; true when arrived.
  virtual bool move_towards(const Position& target, double speed) = 0;
};

// Mixed into entity types that have a facing but are not engine players.
class FacingEntity {
 public:
  virtual ~FacingEntity();
  // Degrees: 0 faces +z, 90 faces +x.
  virtual double facing() const = 0;
};

// Mixed into maps that know their walls.
class WallQueryMap {
 public:
  virtual ~WallQueryMap();
  // True when the ground-plane segment (x, z; heights ignored) between the two
  // positions crosses no wall.
  virtual bool has_direct_path(const Position& start, const Position& end) = 0;
};

// True when the ground-plane segment between the two positions crosses no
// wall of the map: asked of a WallQueryMap first, then of a Map2D; a map that
// is neither knows no walls and answers true.
bool has_direct_path(Map& map, const Position& start, const Position& end);

// The entity's facing in degrees (0 faces +z, 90 faces +x): an engine
// player's rotation or a FacingEntity's facing; nullopt for the others.
std::optional<double> rotation_of(const Entity& entity);

}  // namespace tessal::ai
