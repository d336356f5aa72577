// Axis-aligned boxes of the 3D map model.
//
// A box is six doubles (min x, min y, min z, max x, max y, max z) and is
// closed: faces, edges and corners belong to it, so two boxes that only touch
// overlap. Nothing here validates or normalises a box: a box whose minimum
// lies above its maximum on some axis overlaps and contains nothing, and a box
// with a NaN bound is never wholly inside another one.
#pragma once

#include <algorithm>

#include "tessal/maps/types.hpp"

namespace tessal::maps {

struct Bounds3D {
  double min_x = 0.0;
  double min_y = 0.0;
  double min_z = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
  double max_z = 0.0;
  bool operator==(const Bounds3D&) const = default;
};

// The two boxes share at least one point: none of the six strict separations
// holds. A NaN bound separates nothing, so such a box overlaps every box.
inline bool boxes_overlap(const Bounds3D& a, const Bounds3D& b) {
  return !(a.max_x < b.min_x || a.min_x > b.max_x || a.max_y < b.min_y || a.min_y > b.max_y ||
           a.max_z < b.min_z || a.min_z > b.max_z);
}

// `inner` lies wholly inside `outer`, faces included. False for any NaN bound.
inline bool box_contains(const Bounds3D& outer, const Bounds3D& inner) {
  return outer.min_x <= inner.min_x && inner.max_x <= outer.max_x && outer.min_y <= inner.min_y &&
         inner.max_y <= outer.max_y && outer.min_z <= inner.min_z && inner.max_z <= outer.max_z;
}

// The box around the segment from `a` to `b`, each axis taken by itself.
inline Bounds3D segment_box(const Position& a, const Position& b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z),
          std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

}  // namespace tessal::maps
