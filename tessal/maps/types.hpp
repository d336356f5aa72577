// Small value types shared by the map and entity model.
//
// A point, a vector, an entity's position and a normal are all three plain
// doubles; one struct serves them all so that geometry helpers, entity records
// and maps pass values to each other without conversions. The maps work on the
// x-z plane of a position (y is elevation); the 2D helpers and the 2D map write
// a ground-plane point as (x, y) = (world x, world z).
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

namespace tessal::maps {

// Two doubles: a 2D point or vector.
struct Vec2 {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Vec2&) const = default;
};

// Three doubles: a 3D point or vector.
struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool operator==(const Vec3&) const = default;
};

// A grid cell (column, row). Ordered lexicographically: x first, then y.
struct GridPos {
  int x = 0;
  int y = 0;
  auto operator<=>(const GridPos&) const = default;
};

// A cell of a 3D grid.
struct GridPos3 {
  int x = 0;
  int y = 0;
  int z = 0;
  auto operator<=>(const GridPos3&) const = default;
};

using Position = Vec3;  // where an entity is
using Point2D = Vec2;
using Point3D = Vec3;
using Vector2D = Vec2;
using Vector3D = Vec3;
using Normal = Vec3;
using Bounds = Vec3;
using GridCell = GridPos;

using Degrees = double;
using Radians = double;
using Sound = std::string;  // a sound's name

}  // namespace tessal::maps

template <>
struct std::hash<tessal::maps::GridPos> {
  std::size_t operator()(const tessal::maps::GridPos& p) const noexcept {
    // Pack both 32-bit coordinates into one 64-bit value; distinct cells never collide.
    auto packed = (static_cast<unsigned long long>(static_cast<unsigned int>(p.x)) << 32) |
                  static_cast<unsigned int>(p.y);
    return std::hash<unsigned long long>{}(packed);
  }
};

template <>
struct std::hash<tessal::maps::GridPos3> {
  std::size_t operator()(const tessal::maps::GridPos3& p) const noexcept {
    std::size_t h = std::hash<int>{}(p.x);
    h = h * 1000003u ^ std::hash<int>{}(p.y);
    return h * 1000003u ^ std::hash<int>{}(p.z);
  }
};
