/*
 * Decides whether two segments meet by solving for their crossing point with cross products. When
 * the directions are too close to parallel for that division, it falls back to asking whether an
 * end of one segment lies on the other.
 */
#include "tessal_core/src/maps/segment_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace tessal_core::maps {
namespace {

double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
Vec2 sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }

// Point inside the box of a-b widened by the tolerance on every side.
bool in_widened_box(Vec2 point, Vec2 a, Vec2 b) {
  return point.x >= std::min(a.x, b.x) - kSegmentTolerance &&
         point.x <= std::max(a.x, b.x) + kSegmentTolerance &&
         point.y >= std::min(a.y, b.y) - kSegmentTolerance &&
         point.y <= std::max(a.y, b.y) + kSegmentTolerance;
}

}  // namespace

bool segments_intersect(Vec2 p1, Vec2 p2, Vec2 q1, Vec2 q2) {
  const Vec2 r = sub(p2, p1);
  const Vec2 s = sub(q2, q1);
  const double d = cross(r, s);
  // Solves p1 + t * r = q1 + u * s; the segments meet when both fractions lie in 0..1. For
  // (0,0)-(4,0) and (1,-1)-(1,3), d is 16 and t and u are both 4 / 16 = 0.25, the point (1,0).
  if (std::fabs(d) >= kSegmentTolerance) {
    const Vec2 w = sub(q1, p1);
    const double t = cross(w, s) / d;
    const double u = cross(w, r) / d;
    return t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0;
  }
  if (std::fabs(cross(r, sub(q1, p1))) >= kSegmentTolerance) return false;  // parallel, apart
  // Collinear within the tolerance (zero-length segments land here too).
  if (in_widened_box(q1, p1, p2)) return true;
  if (std::fabs(cross(r, sub(q2, p1))) <= kSegmentTolerance && in_widened_box(q2, p1, p2)) return true;
  // Needed when the first segment lies inside the second or is a single point: r is then no help,
  // so the line test uses s. The box alone would accept (1,3) against (0,0)-(4,4); the cross
  // product of 8 rejects it.
  if (std::fabs(cross(s, sub(p1, q1))) <= kSegmentTolerance && in_widened_box(p1, q1, q2)) return true;
  if (std::fabs(cross(s, sub(p2, q1))) <= kSegmentTolerance && in_widened_box(p2, q1, q2)) return true;
  return false;
}

}  // namespace tessal_core::maps
