// Area3D: a named box of the 3D map (a room, a zone) with free-form properties.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tessal/maps/map3d/bounds3d.hpp"
#include "tessal/utils/pycompat.hpp"

namespace tessal::maps {

struct Area3D {
  std::string name;
  Bounds3D bounds;
  // A JSON object of the game's own; nothing in the map reads it. Each area
  // has its own.
  utils::Json properties = utils::Json::object();

  // Faces, edges and corners belong to the area; a box whose minimum lies
  // above its maximum on some axis contains no point.
  bool contains_point(double x, double y, double z) const {
    return bounds.min_x <= x && x <= bounds.max_x && bounds.min_y <= y && y <= bounds.max_y &&
           bounds.min_z <= z && z <= bounds.max_z;
  }
};

}  // namespace tessal::maps
