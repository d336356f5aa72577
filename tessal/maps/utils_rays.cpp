// Rays against planes and axis-aligned boxes, and point-in-polygon.
//
// Every division here is guarded by the test before it (|denominator| and
// |direction[i]| at least kEpsilon, an edge that is not horizontal), so no
// input divides by zero. Ray parameters are in units of the direction's length.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "tessal/maps/utils.hpp"

namespace tessal::maps {

std::optional<Point3D> ray_plane_intersection(const Point3D& ray_origin, const Vector3D& ray_direction,
                                              const Point3D& plane_point, const Vector3D& plane_normal) {
  const double denominator = vector_dot_product(ray_direction, plane_normal);
  if (std::abs(denominator) < kEpsilon) return std::nullopt;  // parallel to the plane or inside it
  const Vector3D vec_to_plane = vector_subtract(plane_point, ray_origin);
  const double t = vector_dot_product(vec_to_plane, plane_normal) / denominator;
  if (t < 0.0) return std::nullopt;  // the plane lies behind the origin
  return vector_add(ray_origin, vector_multiply(ray_direction, t));
}

std::optional<double> ray_aabb_intersection(const Point3D& ray_origin, const Vector3D& ray_direction,
                                            const Point3D& aabb_min, const Point3D& aabb_max) {
  double t_min = -std::numeric_limits<double>::infinity();
  double t_max = std::numeric_limits<double>::infinity();
  const double origin[3] = {ray_origin.x, ray_origin.y, ray_origin.z};
  const double direction[3] = {ray_direction.x, ray_direction.y, ray_direction.z};
  const double lo[3] = {aabb_min.x, aabb_min.y, aabb_min.z};
  const double hi[3] = {aabb_max.x, aabb_max.y, aabb_max.z};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(direction[i]) < kEpsilon) {
      // Parallel to this pair of faces: the origin must lie within the slab.
      if (origin[i] < lo[i] || origin[i] > hi[i]) return std::nullopt;
      continue;
    }
    double t1 = (lo[i] - origin[i]) / direction[i];
    double t2 = (hi[i] - origin[i]) / direction[i];
    if (t1 > t2) std::swap(t1, t2);
    t_min = std::max(t_min, t1);
    t_max = std::min(t_max, t2);
    if (t_min > t_max) return std::nullopt;
  }
  if (t_max < 0.0) return std::nullopt;  // wholly behind the origin
  return t_min > 0.0 ? t_min : t_max;
}

bool point_in_polygon(const Point2D& point, std::span<const Point2D> polygon) {
  const std::size_t n = polygon.size();
  if (n < 3) return false;
  bool inside = false;
  std::size_t j = n - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const Point2D& vi = polygon[i];
    const Point2D& vj = polygon[j];
    if (is_point_on_segment(vi, vj, point)) return true;  // the boundary counts as inside
    // Cast a ray towards +x; an edge counts when exactly one end lies strictly
    // above the ray, which also keeps the division away from a horizontal edge.
    if ((vi.y > point.y) != (vj.y > point.y) &&
        point.x < (vj.x - vi.x) * (point.y - vi.y) / (vj.y - vi.y) + vi.x) {
      inside = !inside;
    }
    j = i;
  }
  return inside;
}

}  // namespace tessal::maps
