// Line of sight and audio rays of NativeMap2D.
//
// Both follow the straight segment from start to end through the stored
// geometry, scanning every record once (no index: a ray is a handful of
// arithmetic per wall, and the sound engine traces one per voice per frame).
// Geometry is computed in 64-bit floats; the audio factors are multiplied and
// capped in 32-bit floats, as the mixer applies them.
#include <algorithm>
#include <cmath>

#include "tessal_core/src/maps/materials.hpp"
#include "tessal_core/src/maps/native_map_2d.hpp"
#include "tessal_core/src/maps/segment_geometry.hpp"

namespace tessal_core {
namespace {

// A closed door counts when it is closer than this to the ray.
constexpr double kDoorReach = 0.6;
// Rays shorter than this (squared) are treated as a point at the start.
constexpr double kPointRayLengthSquared = 1e-6;

void apply(NativeMap2D::AudioTransmission& result, maps::Attenuation a) {
  result.volume *= a.volume;
  result.low_pass_alpha = std::min(result.low_pass_alpha, a.low_pass_alpha);
}

}  // namespace

bool NativeMap2D::check_line_of_sight(double start_x, double start_y, double end_x, double end_y) const {
  std::shared_lock lock(mutex_);
  const maps::Vec2 s{start_x, start_y};
  const maps::Vec2 e{end_x, end_y};
  for (const maps::MapWall& w : walls_) {
    if (maps::segments_intersect(s, e, {w.start_x, w.start_y}, {w.end_x, w.end_y})) return false;
  }
  return true;
}

NativeMap2D::AudioTransmission NativeMap2D::evaluate_audio_ray(double start_x, double start_y, double end_x,
                                                               double end_y) const {
  std::shared_lock lock(mutex_);
  return trace_audio_ray_locked(start_x, start_y, end_x, end_y);
}

NativeMap2D::AudioTransmission NativeMap2D::trace_audio_ray_locked(double start_x, double start_y,
                                                                   double end_x, double end_y) const {
  AudioTransmission result;
  const maps::Vec2 s{start_x, start_y};
  const maps::Vec2 e{end_x, end_y};
  for (const maps::MapWall& w : walls_) {
    if (maps::segments_intersect(s, e, {w.start_x, w.start_y}, {w.end_x, w.end_y})) {
      apply(result, maps::wall_attenuation(w.material_class));
    }
  }

  const double dx = end_x - start_x;
  const double dy = end_y - start_y;
  const double q = dx * dx + dy * dy;
  const double length = std::sqrt(q);
  // Distance from a point to its nearest point on the ray.
  auto distance_to_ray = [&](double px, double py) {
    double nx = start_x;
    double ny = start_y;
    if (!(q < kPointRayLengthSquared)) {
      const double t = std::clamp(((px - start_x) * dx + (py - start_y) * dy) / q, 0.0, 1.0);
      nx = start_x + t * dx;
      ny = start_y + t * dy;
    }
    return std::sqrt((nx - px) * (nx - px) + (ny - py) * (ny - py));
  };
  auto distance_from_start = [&](double px, double py) {
    return std::sqrt((px - start_x) * (px - start_x) + (py - start_y) * (py - start_y));
  };

  for (const maps::DoorObstacle& d : doors_) {
    if (d.is_open) continue;
    // A door beyond the end does not count; the bound is the ray's own length.
    if (distance_from_start(d.x, d.y) <= length && distance_to_ray(d.x, d.y) < kDoorReach) {
      apply(result, maps::kClosedDoorAttenuation);
    }
  }
  for (const maps::MapObject& o : map_objects_) {
    if (!o.is_obstacle) continue;
    if (distance_from_start(o.x, o.y) <= length + o.radius && distance_to_ray(o.x, o.y) < o.radius) {
      apply(result, maps::obstacle_attenuation(o.material_class));
    }
  }
  return result;
}

NativeMap2D::AudioTransmission trace_audio_ray(const NativeMap2D& map, double start_x, double start_y,
                                               double end_x, double end_y) {
  return map.evaluate_audio_ray(start_x, start_y, end_x, end_y);
}

}  // namespace tessal_core
