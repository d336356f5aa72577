// The engine's geometry toolbox for maps: pure functions of plain doubles.
//
// Distances, 3D vector arithmetic, 2D segment tests, rays against planes and
// boxes, point-in-polygon, a generic grid A* search, path simplification and
// quaternions. Nothing here keeps state or throws for degenerate geometry: a
// zero vector normalises to zero, parallel segments have no crossing point, a
// miss is std::nullopt. Every tolerance test uses the one absolute constant
// kEpsilon, compared strictly against raw quantities (a length, or a cross
// product whose size grows with the segments), never against ratios.
//
// All functions may run on any thread at the same time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "tessal/maps/types.hpp"

namespace tessal::maps {

// The module's only tolerance: one millionth, absolute.
inline constexpr double kEpsilon = 0.000001;

// ---- Distances (dx = point2 - point1 per axis) ----------------------------------

double calculate_distance(const Point2D& point1, const Point2D& point2);
double calculate_distance_3d(const Point3D& point1, const Point3D& point2);
double calculate_distance_squared(const Point2D& point1, const Point2D& point2);
double calculate_distance_squared_3d(const Point3D& point1, const Point3D& point2);
// Integer forms on grid cells; computed in 64 bits so extreme cells cannot overflow.
std::int64_t manhattan_distance(const GridPos& point1, const GridPos& point2);
std::int64_t manhattan_distance_3d(const GridPos3& point1, const GridPos3& point2);
std::int64_t chebyshev_distance(const GridPos& point1, const GridPos& point2);
std::int64_t chebyshev_distance_3d(const GridPos3& point1, const GridPos3& point2);
// The same formulas on real coordinates give reals.
double manhattan_distance(const Point2D& point1, const Point2D& point2);
double manhattan_distance_3d(const Point3D& point1, const Point3D& point2);
double chebyshev_distance(const Point2D& point1, const Point2D& point2);
double chebyshev_distance_3d(const Point3D& point1, const Point3D& point2);

// ---- 3D vectors ---------------------------------------------------------------

double vector_length(const Vector3D& vector);
double vector_length_squared(const Vector3D& vector);
// Unit vector; a vector shorter than kEpsilon gives (0, 0, 0).
Vector3D vector_normalize(const Vector3D& vector);
Vector3D vector_add(const Vector3D& v1, const Vector3D& v2);
Vector3D vector_subtract(const Vector3D& v1, const Vector3D& v2);  // v1 - v2
Vector3D vector_multiply(const Vector3D& vector, double scalar);
double vector_dot_product(const Vector3D& v1, const Vector3D& v2);
Vector3D vector_cross_product(const Vector3D& v1, const Vector3D& v2);
// Angle in radians in [0, pi]; 0.0 when either vector is shorter than kEpsilon.
double vector_angle(const Vector3D& v1, const Vector3D& v2);

// ---- 2D segments --------------------------------------------------------------

// (point2 - point1) x (point3 - point1): positive when point3 lies left of the
// directed line point1 -> point2, negative right, zero when collinear.
double cross_product(const Point2D& point1, const Point2D& point2, const Point2D& point3);
// Within kEpsilon of the segment's line (raw cross product) and inside its
// closed bounding box (no tolerance): ends count, points beyond them do not.
bool is_point_on_segment(const Point2D& segment_start, const Point2D& segment_end, const Point2D& point);
// Whether two closed segments meet; touching, shared ends and collinear
// overlaps count.
bool line_intersection(const Point2D& line1_start, const Point2D& line1_end, const Point2D& line2_start,
                       const Point2D& line2_end);
// The crossing point of two segments, taken along segment 1; nullopt for
// parallel, collinear or degenerate pairs (|det| < kEpsilon) and for misses.
std::optional<Point2D> line_intersection_point(const Point2D& line1_start, const Point2D& line1_end,
                                               const Point2D& line2_start, const Point2D& line2_end);
// Shortest distance from the point to the segment (not its infinite line). A
// segment of zero length measures to its single point.
double point_to_line_distance(const Point2D& point, const Point2D& line_start, const Point2D& line_end);
double point_to_line_distance_squared(const Point2D& point, const Point2D& line_start,
                                      const Point2D& line_end);

// ---- Rays, boxes, polygons ----------------------------------------------------

// Where the ray origin + t * direction (t >= 0) meets the plane; nullopt when
// the ray is parallel to it (|direction . normal| < kEpsilon) or the plane lies
// behind the origin.
std::optional<Point3D> ray_plane_intersection(const Point3D& ray_origin, const Vector3D& ray_direction,
                                              const Point3D& plane_point, const Vector3D& plane_normal);
// Slab test: the ray parameter of the entry point when the origin is in front
// of the box, of the exit point when it is inside or on the entry face; may be
// +infinity for a zero direction from inside. nullopt for a miss or a box
// wholly behind the origin.
std::optional<double> ray_aabb_intersection(const Point3D& ray_origin, const Vector3D& ray_direction,
                                            const Point3D& aabb_min, const Point3D& aabb_max);
// Even-odd rule with the boundary counting as inside; fewer than three
// vertices is no polygon (false).
bool point_in_polygon(const Point2D& point, std::span<const Point2D> polygon);

// ---- Grid search ---------------------------------------------------------------

using GridPredicate = std::function<bool(const GridPos&)>;
using GridNeighbors = std::function<std::vector<GridPos>(const GridPos&)>;
// The same list appended to `out`, which the search hands over empty and
// reuses from cell to cell: a caller that lists neighbours this way makes the
// search allocate nothing for them.
using GridNeighborsInto = std::function<void(const GridPos&, std::vector<GridPos>& out)>;
using GridHeuristic = std::function<double(const GridPos&)>;
using GridCost = std::function<double(const GridPos& from, const GridPos& to)>;

// A* from start to goal. `get_neighbors` alone decides which steps exist (and
// must keep the reachable set finite); `is_valid_position` is accepted for the
// callers' convenience and never called. Without `cost_func` a step costs the
// Euclidean distance of the two cells. Among open cells with equal f the
// smallest cell (x, then y) is expanded first. Returns the path from start to
// goal, both included, or an empty list when the goal is unreachable. Errors
// thrown by the caller's functions pass through.
std::vector<GridPos> a_star_search(const GridPos& start, const GridPos& goal,
                                   const GridPredicate& is_valid_position, const GridNeighbors& get_neighbors,
                                   const GridHeuristic& heuristic, const GridCost& cost_func = nullptr);
std::vector<GridPos> a_star_search(const GridPos& start, const GridPos& goal,
                                   const GridPredicate& is_valid_position,
                                   const GridNeighborsInto& get_neighbors, const GridHeuristic& heuristic,
                                   const GridCost& cost_func = nullptr);

// The 4 (or 8) cells around a cell: (x, y+1), (x+1, y), (x, y-1), (x-1, y), then
// the diagonals (x+1, y+1), (x+1, y-1), (x-1, y+1), (x-1, y-1). No bounds test.
std::vector<GridPos> generate_grid_neighbors(const GridPos& position, bool allow_diagonals = true);
// The 6 face cells (x+-1, y+-1, z+-1 in that order), then the 12 edge cells when
// `allow_diagonals`, then the 8 corner cells when `allow_3d_diagonals`.
std::vector<GridPos3> generate_grid_neighbors_3d(const GridPos3& position, bool allow_diagonals = true,
                                                 bool allow_3d_diagonals = true);

// ---- Path simplification -------------------------------------------------------

using LineOfSight3D = std::function<bool(const Point3D&, const Point3D&)>;
using LineOfSight2D = std::function<bool(const Point2D&, const Point2D&)>;

// Thins a path, keeping its first and last points and returning only points of
// the input in their input order. Paths of two points or fewer come back
// unchanged. With a line-of-sight test the visibility method runs (tolerance
// unused); otherwise the Douglas-Peucker reduction with `tolerance` (distances
// to the chord segment; a point exactly at the tolerance is dropped). A
// negative tolerance counts as 0.
std::vector<Point3D> simplify_path(const std::vector<Point3D>& path, double tolerance = 0.1,
                                   const LineOfSight3D& check_line_of_sight = nullptr);
// 2D paths can only be thinned by line of sight; the reduction works on 3D
// points, so without a test the path comes back unchanged.
std::vector<Point2D> simplify_path(const std::vector<Point2D>& path, double tolerance = 0.1,
                                   const LineOfSight2D& check_line_of_sight = nullptr);

// From each kept point, keeps the furthest point that it sees without a break
// in the run of visible points; the next point is always kept.
std::vector<Point3D> simplify_path_visibility(const std::vector<Point3D>& path,
                                              const LineOfSight3D& check_line_of_sight);
std::vector<Point2D> simplify_path_visibility(const std::vector<Point2D>& path,
                                              const LineOfSight2D& check_line_of_sight);
// Douglas-Peucker reduction. Runs with an explicit work list instead of
// recursion, so its stack use does not grow with the path's length.
std::vector<Point3D> simplify_path_douglas_peucker(const std::vector<Point3D>& path, double tolerance);

// ---- Quaternions (w, x, y, z) -------------------------------------------------

struct Quaternion {
  double w = 1.0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool operator==(const Quaternion&) const = default;
};

// Roll about X, pitch about Y, yaw about Z, radians.
struct EulerAngles {
  double roll = 0.0;
  double pitch = 0.0;
  double yaw = 0.0;
  bool operator==(const EulerAngles&) const = default;
};

// yaw-about-Z * pitch-about-Y * roll-about-X; unit length by construction.
Quaternion euler_to_quaternion(double roll, double pitch, double yaw);
// Uses q as given (not normalised); |sin pitch| >= 1 gives pitch = +-pi/2.
EulerAngles quaternion_to_euler(const Quaternion& q);
// Hamilton product: as rotations, q2 first, then q1.
Quaternion quaternion_multiply(const Quaternion& q1, const Quaternion& q2);
// Unit quaternion, or the identity for one shorter than kEpsilon.
Quaternion quaternion_normalize(const Quaternion& q);
// q v q*; q is not normalised, so a quaternion of length L also scales by L^2.
Vector3D quaternion_rotate_vector(const Quaternion& q, const Vector3D& v);
// The axis is normalised first (a too-short axis becomes the zero vector).
Quaternion quaternion_from_axis_angle(const Vector3D& axis, double angle);
// Spherical interpolation along the shorter arc, t clamped to [0, 1]; nearly
// parallel inputs are blended linearly. The result has unit length.
Quaternion quaternion_slerp(const Quaternion& q1, const Quaternion& q2, double t);

}  // namespace tessal::maps
