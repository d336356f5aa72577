// Distances, vectors and 2D segment tests of the geometry toolbox.
//
// The formulas are written out in the order the callers' results depend on
// (plain IEEE doubles, no contraction), so equal inputs give bit-identical
// results on every machine. Clamps are written as min-then-max so that a NaN
// parameter lands on the upper bound instead of propagating.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tessal/maps/utils.hpp"

namespace tessal::maps {

namespace {

// Clamp into [0, 1]: first the smaller of 1 and t, then the larger of 0 and that.
double clamp_unit(double t) { return std::max(0.0, std::min(1.0, t)); }

}  // namespace

// Takes the root of the squared form. A root never reverses an ordering, so code that only
// compares distances can use the squared form and skip it. (0, 0) to (3, 4) gives sqrt(25) = 5.
double calculate_distance(const Point2D& point1, const Point2D& point2) {
  return std::sqrt(calculate_distance_squared(point1, point2));
}

double calculate_distance_3d(const Point3D& point1, const Point3D& point2) {
  return std::sqrt(calculate_distance_squared_3d(point1, point2));
}

double calculate_distance_squared(const Point2D& point1, const Point2D& point2) {
  const double dx = point2.x - point1.x;
  const double dy = point2.y - point1.y;
  return dx * dx + dy * dy;
}

double calculate_distance_squared_3d(const Point3D& point1, const Point3D& point2) {
  const double dx = point2.x - point1.x;
  const double dy = point2.y - point1.y;
  const double dz = point2.z - point1.z;
  return dx * dx + dy * dy + dz * dz;
}

// The braces widen the first operand before the subtraction, so the difference itself is taken in
// 64 bits. Columns -2147483648 and 2147483647 give 4294967295, which would overflow an int.
std::int64_t manhattan_distance(const GridPos& point1, const GridPos& point2) {
  return std::llabs(std::int64_t{point2.x} - point1.x) + std::llabs(std::int64_t{point2.y} - point1.y);
}

std::int64_t manhattan_distance_3d(const GridPos3& point1, const GridPos3& point2) {
  return std::llabs(std::int64_t{point2.x} - point1.x) + std::llabs(std::int64_t{point2.y} - point1.y) +
         std::llabs(std::int64_t{point2.z} - point1.z);
}

// The larger axis difference alone counts: (0, 0) to (3, -5) gives 5, where the Manhattan form
// gives 8. It widens before subtracting for the same reason.
std::int64_t chebyshev_distance(const GridPos& point1, const GridPos& point2) {
  return std::max(std::llabs(std::int64_t{point2.x} - point1.x),
                  std::llabs(std::int64_t{point2.y} - point1.y));
}

std::int64_t chebyshev_distance_3d(const GridPos3& point1, const GridPos3& point2) {
  return std::max({std::llabs(std::int64_t{point2.x} - point1.x),
                   std::llabs(std::int64_t{point2.y} - point1.y),
                   std::llabs(std::int64_t{point2.z} - point1.z)});
}

double manhattan_distance(const Point2D& point1, const Point2D& point2) {
  return std::abs(point2.x - point1.x) + std::abs(point2.y - point1.y);
}

double manhattan_distance_3d(const Point3D& point1, const Point3D& point2) {
  return std::abs(point2.x - point1.x) + std::abs(point2.y - point1.y) + std::abs(point2.z - point1.z);
}

double chebyshev_distance(const Point2D& point1, const Point2D& point2) {
  return std::max(std::abs(point2.x - point1.x), std::abs(point2.y - point1.y));
}

double chebyshev_distance_3d(const Point3D& point1, const Point3D& point2) {
  return std::max(
      {std::abs(point2.x - point1.x), std::abs(point2.y - point1.y), std::abs(point2.z - point1.z)});
}

double vector_length(const Vector3D& vector) { return std::sqrt(vector_length_squared(vector)); }

double vector_length_squared(const Vector3D& vector) {
  return vector.x * vector.x + vector.y * vector.y + vector.z * vector.z;
}

Vector3D vector_normalize(const Vector3D& vector) {
  const double length = vector_length(vector);
  // Must come before the division, since a zero vector would otherwise give 0/0, a NaN in each
  // component. The test is strict, so a length of exactly kEpsilon is still divided.
  if (length < kEpsilon) return {0.0, 0.0, 0.0};
  return {vector.x / length, vector.y / length, vector.z / length};
}

Vector3D vector_add(const Vector3D& v1, const Vector3D& v2) {
  return {v1.x + v2.x, v1.y + v2.y, v1.z + v2.z};
}

Vector3D vector_subtract(const Vector3D& v1, const Vector3D& v2) {
  return {v1.x - v2.x, v1.y - v2.y, v1.z - v2.z};
}

Vector3D vector_multiply(const Vector3D& vector, double scalar) {
  return {vector.x * scalar, vector.y * scalar, vector.z * scalar};
}

double vector_dot_product(const Vector3D& v1, const Vector3D& v2) {
  return v1.x * v2.x + v1.y * v2.y + v1.z * v2.z;
}

// Order matters: swapping the arguments flips the sign of the result. (1, 0, 0) x (0, 1, 0) gives
// (0, 0, 1).
Vector3D vector_cross_product(const Vector3D& v1, const Vector3D& v2) {
  return {v1.y * v2.z - v1.z * v2.y, v1.z * v2.x - v1.x * v2.z, v1.x * v2.y - v1.y * v2.x};
}

double vector_angle(const Vector3D& v1, const Vector3D& v2) {
  const double dot = vector_dot_product(v1, v2);
  const double len1 = vector_length(v1);
  const double len2 = vector_length(v2);
  // Keeps the quotient below from dividing by zero. The 0.0 returned here looks the same as the
  // angle of two vectors with equal direction, so callers that must tell them apart have to check
  // the lengths themselves.
  if (len1 < kEpsilon || len2 < kEpsilon) return 0.0;
  // A quotient a hair beyond +-1 from rounding must give 0 or pi, not NaN.
  const double cos_angle = std::max(-1.0, std::min(1.0, dot / (len1 * len2)));
  // (1, 0, 0) and (0, 2, 0) give acos(0 / 2) = pi/2. The result is unsigned, so swapping the
  // vectors does not change it.
  return std::acos(cos_angle);
}

// The size is the segment's length times point3's distance from its line, so a fixed tolerance on
// it is tighter for long segments. (0, 0), (2, 0), (1, 3) gives 2 * 3 - 0 * 1 = 6: length 2,
// distance 3.
double cross_product(const Point2D& point1, const Point2D& point2, const Point2D& point3) {
  return (point2.x - point1.x) * (point3.y - point1.y) - (point2.y - point1.y) * (point3.x - point1.x);
}

bool is_point_on_segment(const Point2D& segment_start, const Point2D& segment_end, const Point2D& point) {
  // A zero-length segment gives 0 here for every finite point, which leaves the box test to
  // decide; it then accepts only the point itself. On a horizontal segment the box has no height:
  // for (0, 0) to (4, 0), the point (2, 1e-9) passes this test with 4e-9 but fails the box.
  if (std::abs(cross_product(segment_start, segment_end, point)) > kEpsilon) return false;
  return std::min(segment_start.x, segment_end.x) <= point.x &&
         point.x <= std::max(segment_start.x, segment_end.x) &&
         std::min(segment_start.y, segment_end.y) <= point.y &&
         point.y <= std::max(segment_start.y, segment_end.y);
}

bool line_intersection(const Point2D& line1_start, const Point2D& line1_end, const Point2D& line2_start,
                       const Point2D& line2_end) {
  const double d1x = line1_end.x - line1_start.x;
  const double d1y = line1_end.y - line1_start.y;
  const double d2x = line2_end.x - line2_start.x;
  const double d2y = line2_end.y - line2_start.y;
  // Cross product of the two directions, zero when they are parallel. It scales with both lengths:
  // perpendicular segments of length 0.0005 give only 2.5e-7 and take the branch below.
  const double det = d1x * d2y - d1y * d2x;
  if (std::abs(det) < kEpsilon) {
    // Parallel, degenerate or too short to tell: only a collinear touch counts.
    if (std::abs(cross_product(line1_start, line1_end, line2_start)) < kEpsilon) {
      // Both directions are needed because one segment may lie wholly inside the other. With
      // segment 1 from (2, 0) to (4, 0) and segment 2 from (0, 0) to (10, 0), only the last two
      // tests succeed.
      return is_point_on_segment(line1_start, line1_end, line2_start) ||
             is_point_on_segment(line1_start, line1_end, line2_end) ||
             is_point_on_segment(line2_start, line2_end, line1_start) ||
             is_point_on_segment(line2_start, line2_end, line1_end);
    }
    return false;
  }
  const double dx = line2_start.x - line1_start.x;
  const double dy = line2_start.y - line1_start.y;
  // Solves line1_start + t1 * d1 = line2_start + t2 * d2; crossing both sides with one direction
  // eliminates the other unknown. For (0, 0)-(4, 4) and (0, 4)-(4, 0), det is -32 and both
  // parameters are -16 / -32 = 0.5.
  const double t1 = (dx * d2y - dy * d2x) / det;
  const double t2 = (dx * d1y - dy * d1x) / det;
  return 0.0 <= t1 && t1 <= 1.0 && 0.0 <= t2 && t2 <= 1.0;
}

std::optional<Point2D> line_intersection_point(const Point2D& line1_start, const Point2D& line1_end,
                                               const Point2D& line2_start, const Point2D& line2_end) {
  const double d1x = line1_end.x - line1_start.x;
  const double d1y = line1_end.y - line1_start.y;
  const double d2x = line2_end.x - line2_start.x;
  const double d2y = line2_end.y - line2_start.y;
  const double det = d1x * d2y - d1y * d2x;
  // There is no collinear fallback here, so overlapping segments for which line_intersection
  // returns true give nullopt. An empty result therefore does not prove that the segments are
  // apart.
  if (std::abs(det) < kEpsilon) return std::nullopt;
  const double dx = line2_start.x - line1_start.x;
  const double dy = line2_start.y - line1_start.y;
  const double t1 = (dx * d2y - dy * d2x) / det;
  const double t2 = (dx * d1y - dy * d1x) / det;
  if (0.0 <= t1 && t1 <= 1.0 && 0.0 <= t2 && t2 <= 1.0) {
    return Point2D{line1_start.x + t1 * d1x, line1_start.y + t1 * d1y};
  }
  return std::nullopt;
}

namespace {

// The point of the segment nearest to `point`, or nullopt when the segment has
// no usable length. That covers ends that differ so little that the squared
// length underflows to zero: they are measured as one point instead of
// dividing by zero.
std::optional<Point2D> closest_point_on_segment(const Point2D& point, const Point2D& line_start,
                                                const Point2D& line_end) {
  if (line_start == line_end) return std::nullopt;
  const double ex = line_end.x - line_start.x;
  const double ey = line_end.y - line_start.y;
  const double line_length_sq = ex * ex + ey * ey;
  // Still needed after the equality test: ends 1e-200 apart differ, yet their squared length is 0.
  if (line_length_sq == 0.0) return std::nullopt;
  // Position of the perpendicular foot along the segment, clamped so that points beyond an end
  // measure to that end. For (0, 0)-(10, 0) and the point (13, 4), 130 / 100 = 1.3 becomes 1, so
  // the nearest point is (10, 0).
  const double t =
      clamp_unit(((point.x - line_start.x) * ex + (point.y - line_start.y) * ey) / line_length_sq);
  return Point2D{line_start.x + t * ex, line_start.y + t * ey};
}

}  // namespace

double point_to_line_distance(const Point2D& point, const Point2D& line_start, const Point2D& line_end) {
  const auto closest = closest_point_on_segment(point, line_start, line_end);
  // An empty result means the segment counts as a single point, so its start stands in for the
  // nearest point.
  return calculate_distance(point, closest.value_or(line_start));
}

// Shares the nearest-point helper with the rooted form, so both treat short segments and ends
// alike. In the example of (13, 4) against (0, 0)-(10, 0), this gives 25 and the other 5.
double point_to_line_distance_squared(const Point2D& point, const Point2D& line_start,
                                      const Point2D& line_end) {
  const auto closest = closest_point_on_segment(point, line_start, line_end);
  return calculate_distance_squared(point, closest.value_or(line_start));
}

}  // namespace tessal::maps
