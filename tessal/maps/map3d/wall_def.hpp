// WallDef: one wall face of the 3D map, as its collision and line-of-sight
// tests read it.
//
// A wall is a vertical plane through `point` with the ground-plane `normal`,
// cut to the box min_bounds..max_bounds (from height 0 up to the wall's own
// height, whatever the y of its ends). Plain walls and doors make records of
// the same shape. The record names its Wall or Door3D without owning it: the
// map owns its entities, and a record may outlive the entity's stay on the map.
#pragma once

#include <memory>

#include "tessal/maps/types.hpp"

namespace tessal::maps {

class Entity;

struct WallDef {
  std::weak_ptr<Entity> entity;  // the Wall or Door3D; empty for a door not held by a shared_ptr
  Normal normal;
  Position point;
  Bounds min_bounds;
  Bounds max_bounds;
};

}  // namespace tessal::maps
