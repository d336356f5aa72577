// The small ground-plane vocabulary of the 2D map.
//
// The 2D map lies on the world's x-z plane (y is elevation). Every 2D value
// here writes a ground point as (x, y) = (world x, world z). Boxes, wall
// segments, acoustic segments, audio zones and named areas are plain records;
// two optional interfaces let entity types tell the map their footprint size
// and an acoustic span of their own.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "tessal/maps/types.hpp"
#include "tessal/utils/pycompat.hpp"

namespace tessal::maps {

// (min_x, min_y, max_x, max_y) on the ground plane.
struct AABB {
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
  bool operator==(const AABB&) const = default;
};

// A straight wall on the ground plane.
struct WallSegment {
  Point2D start;
  Point2D end;
  bool operator==(const WallSegment&) const = default;
};
// Walls are kept by identity (two equal segments are two walls), so the map
// and its wall index share one object per segment.
using WallSegmentRef = std::shared_ptr<const WallSegment>;

// Footprint shapes; the map's collision test uses circles only.
enum class CollisionShape { CIRCLE = 1, RECTANGLE = 2, LINE = 3, POLYGON = 4 };

// What a spatial index could ask of an object. The grid is handed every box
// explicitly, so nothing needs to implement this.
class SpatialNode {
 public:
  virtual ~SpatialNode() = default;
  virtual Position position_of() const = 0;
  virtual AABB get_bounds() const = 0;
};

// An entity type with a footprint diameter other than the default 1.0.
class FootprintSized {
 public:
  virtual ~FootprintSized() = default;
  virtual double footprint_size() const = 0;
};

// An entity type that carries its own acoustic span (a game's door, say); the
// acoustic rebuild sends it as a wall while it is closed. A Door2D is never
// treated through this interface.
class AcousticSpan {
 public:
  virtual ~AcousticSpan() = default;
  virtual Position acoustic_start() const = 0;
  virtual Position acoustic_end() const = 0;
  // nullopt: the type has no open state and always counts as closed.
  virtual std::optional<bool> acoustic_is_open() const { return std::nullopt; }
  // nullopt: "wood".
  virtual std::optional<std::string> acoustic_material() const { return std::nullopt; }
};

// One static stretch of wall that sound is traced against; the ends keep
// their elevation.
struct AcousticSegment {
  Position start;
  Position end;
  std::string material;
  bool operator==(const AcousticSegment&) const = default;
};

// A rectangle of sound metadata; occludes nothing.
struct AudioZone {
  std::string name;
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
  std::string footsteps = "concrete";
  std::string environment_value = "OFF";
  std::optional<std::string> ambient;
  bool operator==(const AudioZone&) const = default;
};

// Free-form properties of an area (a JSON object), shared by reference like
// the game's dictionaries.
using AreaProperties = utils::Json;

// A named rectangle of the ground plane (a room, a zone).
struct Area {
  std::string name;
  AABB bounds;
  std::shared_ptr<AreaProperties> properties = std::make_shared<AreaProperties>(AreaProperties::object());

  // All four edges belong to the area; a box with min above max holds no point.
  bool contains_point(double x, double y) const {
    return bounds.min_x <= x && x <= bounds.max_x && bounds.min_y <= y && y <= bounds.max_y;
  }
  // By value, properties included.
  bool operator==(const Area& other) const {
    return name == other.name && bounds == other.bounds &&
           (properties == other.properties ||
            (properties && other.properties && *properties == *other.properties));
  }
};

}  // namespace tessal::maps
