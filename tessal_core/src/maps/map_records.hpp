// The records of a 2D map and the value types its queries return.
#pragma once

#include <cstdint>
#include <string>

namespace tessal_core::maps {

// Acoustic class of a material name, looked up once when a record is stored.
enum class MaterialClass : std::uint8_t { concrete, brick, glass, metal, wood, other };

// One wall segment. Walls carry no id of their own: the id exists only as the
// key of the wall's box in the spatial index.
struct MapWall {
  std::string material;
  double start_x = 0.0;
  double start_y = 0.0;
  double end_x = 0.0;
  double end_y = 0.0;
  MaterialClass material_class = MaterialClass::brick;
};

// A named rectangle of audio metadata; contains min <= p < max on both axes.
struct MapZone {
  std::string name;
  std::string footsteps;
  std::string environment_value;
  std::string ambient;
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
};

// A point object. Only obstacles take part in audio rays; objects never block
// positions or paths.
struct MapObject {
  std::string name;
  std::string obj_type;
  std::string material;
  std::uint64_t id = 0;
  double x = 0.0;
  double y = 0.0;
  double radius = 0.8;
  bool is_obstacle = false;
  MaterialClass material_class = MaterialClass::metal;
};

// A door as the geometry sees it: a point that, while closed, blocks positions
// near it and attenuates audio rays passing it.
struct DoorObstacle {
  double x = 0.0;
  double y = 0.0;
  bool is_open = false;
};

// Result of get_zone_at, fields in the order callers present them.
struct ZoneInfo {
  std::string name;
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
  std::string footsteps;
  std::string environment_value;
  std::string ambient;
  bool operator==(const ZoneInfo&) const = default;
};

// One entry of get_objects_in_radius, fields in the order callers present them.
struct ObjectInfo {
  std::uint64_t id = 0;
  std::string name;
  std::string type;
  double x = 0.0;
  double y = 0.0;
  bool is_obstacle = false;
  std::string material;
  double distance = 0.0;
  bool operator==(const ObjectInfo&) const = default;
};

// A path point: the lower corner of a grid cell in map units.
struct PathPoint {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const PathPoint&) const = default;
};

// How much of a sound gets through along a ray: a gain factor and the
// coefficient of a one-pole low-pass filter (1.0 = unfiltered).
struct AudioTransmission {
  float volume = 1.0f;
  float low_pass_alpha = 1.0f;
  bool operator==(const AudioTransmission&) const = default;
};

}  // namespace tessal_core::maps
