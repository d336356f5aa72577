// Segment intersection on the map plane, shared by line of sight and audio rays.
//
// Touching counts: segments that meet at an end point, overlap collinearly or
// where one is a point lying on the other intersect. Parallel and collinear
// tests use a fixed tolerance; a NaN coordinate makes every test false, so a
// segment with one never intersects anything.
#pragma once

namespace tessal_core::maps {

// Tolerance for parallel and collinear tests and zero-length segments.
inline constexpr double kSegmentTolerance = 1e-6;

struct Vec2 {
  double x;
  double y;
};

// Whether segment p1-p2 meets segment q1-q2 (both ends inclusive).
bool segments_intersect(Vec2 p1, Vec2 p2, Vec2 q1, Vec2 q2);

}  // namespace tessal_core::maps
