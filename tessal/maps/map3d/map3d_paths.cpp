// Map3D queries: named areas, the collision test of two entities, paths
// through area corners, the exact leg-against-wall test and the nearest valid
// position.
//
// A path is [start, end] when the straight leg is free; otherwise the search
// takes the candidates (the eight corners of every area in order of
// definition, then three midpoints), lists those reachable from the start and
// those that reach the end, and returns the first pair in that nested order
// that joins up: [start, w, end] for one shared candidate, [start, a, b, end]
// for two. Lengths are not compared. Results are cached by the exact six
// coordinates of the request, in the bounded path cache that every change of
// walls, doors or areas empties.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "tessal/maps/map2d_checks.hpp"
#include "tessal/maps/map3d/map3d.hpp"

namespace tessal::maps {

namespace {

// Whether the segment origin + t * dir, t in [0, max_t], meets the box grown
// by `slack` on every side (slab clipping, faces included).
bool segment_meets_box(const Position& origin, const Point3D& dir, double max_t, const Bounds& lo,
                       const Bounds& hi, double slack) {
  double t_min = 0.0;
  double t_max = max_t;
  const double o[3] = {origin.x, origin.y, origin.z};
  const double d[3] = {dir.x, dir.y, dir.z};
  const double mn[3] = {lo.x - slack, lo.y - slack, lo.z - slack};
  const double mx[3] = {hi.x + slack, hi.y + slack, hi.z + slack};
  for (int a = 0; a < 3; ++a) {
    if (d[a] == 0.0) {
      if (o[a] < mn[a] || o[a] > mx[a]) return false;
      continue;
    }
    double t1 = (mn[a] - o[a]) / d[a];
    double t2 = (mx[a] - o[a]) / d[a];
    if (t1 > t2) std::swap(t1, t2);
    t_min = std::max(t_min, t1);
    t_max = std::min(t_max, t2);
    if (!(t_min <= t_max)) return false;
  }
  return true;
}

}  // namespace

// ---- Areas ------------------------------------------------------------------------

const Area3D& Map3D::define_area(const std::string& area_name, double min_x, double min_y, double min_z,
                                 double max_x, double max_y, double max_z, utils::Json properties) {
  for (double v : {min_x, min_y, min_z, max_x, max_y, max_z}) require_coordinate(v, "area bounds");
  if (properties.is_null()) properties = utils::Json::object();
  areas_.push_back(Area3D{area_name, Bounds3D{min_x, min_y, min_z, max_x, max_y, max_z}, std::move(properties)});
  // The new corners are waypoints: a cached "no path" may have one now.
  path_cache_.clear();
  return areas_.back();
}

const Area3D* Map3D::get_area_at_position(const Position& position) const {
  for (const Area3D& area : areas_) {
    if (area.contains_point(position.x, position.y, position.z)) return &area;
  }
  return nullptr;
}

// ---- Collisions ---------------------------------------------------------------------

bool Map3D::check_collision(Entity& entity1, Entity& entity2) {
  const Position& a = entity1.position;
  const Position& b = entity2.position;
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double dz = b.z - a.z;
  const double reach = (size_of(entity1) + size_of(entity2)) / 2.0;
  return dx * dx + dy * dy + dz * dz < reach * reach;
}

// ---- Paths --------------------------------------------------------------------------

PathKey Map3D::get_path_key(const Position& start, const Position& end) {
  return PathKey{start.x, start.z, end.x, end.z, start.y, end.y};
}

Map3D::Path Map3D::find_path(const Position& start, const Position& end) {
  if (!is_finite_position(start) || !is_finite_position(end)) return {};
  const PathKey key = get_path_key(start, end);
  if (auto cached = path_cache_.get(key)) return std::move(*cached);
  Path path = has_direct_path(start, end) ? Path{start, end} : find_path_with_waypoints(start, end);
  path_cache_.put(key, path);
  return path;
}

Map3D::Path Map3D::find_path_with_waypoints(const Position& start, const Position& end) {
  std::vector<Position> candidates;
  candidates.reserve(8 * areas_.size() + 3);
  for (const Area3D& area : areas_) {
    const Bounds3D& b = area.bounds;
    for (int corner = 0; corner < 8; ++corner) {
      candidates.push_back({(corner & 1) != 0 ? b.max_x : b.min_x, (corner & 2) != 0 ? b.max_y : b.min_y,
                            (corner & 4) != 0 ? b.max_z : b.min_z});
    }
  }
  const double mid_x = (start.x + end.x) / 2.0;
  const double mid_y = (start.y + end.y) / 2.0;
  const double mid_z = (start.z + end.z) / 2.0;
  candidates.push_back({mid_x, mid_y, mid_z});
  candidates.push_back({mid_x, start.y, mid_z});
  candidates.push_back({mid_x, end.y, mid_z});

  std::vector<Position> from_start;
  std::vector<Position> to_end;
  for (const Position& w : candidates) {
    if (has_direct_path(start, w)) from_start.push_back(w);
  }
  for (const Position& w : candidates) {
    if (has_direct_path(w, end)) to_end.push_back(w);
  }
  for (const Position& a : from_start) {
    for (const Position& b : to_end) {
      if (a == b) return {start, a, end};
      if (has_direct_path(a, b)) return {start, a, b, end};
    }
  }
  return {};
}

bool Map3D::has_direct_path(const Position& start, const Position& end) {
  ++direct_path_tests_;
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double dz = end.z - start.z;
  const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (distance < kSamePointDistance) return true;
  const Point3D direction{dx / distance, dy / distance, dz / distance};
  Bounds3D reach = segment_box(start, end);
  reach.min_x -= kQuerySlack;
  reach.min_y -= kQuerySlack;
  reach.min_z -= kQuerySlack;
  reach.max_x += kQuerySlack;
  reach.max_y += kQuerySlack;
  reach.max_z += kQuerySlack;
  const bool blocked = octree_.any_overlapping(reach, [&](const Map3DIndexItem& item) {
    return item.kind == Map3DIndexItem::Kind::kWall &&
           ray_intersects_wall(start, direction, distance, *record(item.wall));
  });
  return !blocked;
}

bool Map3D::ray_intersects_wall(const Position& ray_origin, const Point3D& ray_direction, double max_distance,
                                const WallDef& wall) {
  const Normal& n = wall.normal;
  const Position& p = wall.point;
  const double denominator = ray_direction.x * n.x + ray_direction.y * n.y + ray_direction.z * n.z;
  if (std::fabs(denominator) < kParallelTolerance) {
    // Parallel: only a leg that runs inside the wall's plane can meet the
    // face, and it does where it overlaps the face (within the tolerance,
    // so a leg drifting by rounding off a zero-thickness box still counts).
    const double offset = (ray_origin.x - p.x) * n.x + (ray_origin.y - p.y) * n.y + (ray_origin.z - p.z) * n.z;
    if (!(std::fabs(offset) <= kParallelTolerance)) return false;
    return segment_meets_box(ray_origin, ray_direction, max_distance, wall.min_bounds, wall.max_bounds,
                             kParallelTolerance);
  }
  const double t = ((p.x - ray_origin.x) * n.x + (p.y - ray_origin.y) * n.y + (p.z - ray_origin.z) * n.z) /
                   denominator;
  if (t < 0.0 || t > max_distance) return false;
  const double ix = ray_origin.x + t * ray_direction.x;
  const double iy = ray_origin.y + t * ray_direction.y;
  const double iz = ray_origin.z + t * ray_direction.z;
  return wall.min_bounds.x <= ix && ix <= wall.max_bounds.x && wall.min_bounds.y <= iy &&
         iy <= wall.max_bounds.y && wall.min_bounds.z <= iz && iz <= wall.max_bounds.z;
}

// ---- Nearest valid position ------------------------------------------------------------

std::optional<Position> Map3D::get_nearest_valid_position(const Position& position) {
  if (!is_finite_position(position)) return std::nullopt;
  if (is_valid_position(position)) return position;
  // Half the world's extent at most, so the clamped point stays inside a
  // world narrower than twice the margin.
  const auto clamp_axis = [](double v, double extent) {
    const double margin = std::min(kClampMargin, extent / 2.0);
    return std::max(margin, std::min(v, extent - margin));
  };
  const double x = clamp_axis(position.x, width_);
  const double y = clamp_axis(position.y, height_);
  const double z = clamp_axis(position.z, depth_);
  // In a world narrower than twice the margin the candidates around the
  // clamped point can all lie outside it (every one does in a world under a
  // unit each way), so there the clamped point itself, the nearest of all, is
  // tried first.
  const double narrowest = std::min({width_, height_, depth_});
  if (narrowest < 2.0 * kClampMargin && is_valid_position({x, y, z})) return Position{x, y, z};
  for (double radius : kNearestRadii) {
    for (int v = -kElevationSteps; v <= kElevationSteps; ++v) {
      const double phi = v * std::numbers::pi / 4.0;
      for (int h = 0; h < kAzimuthSteps; ++h) {
        const double theta = h * std::numbers::pi / 4.0;
        const Position candidate{x + radius * std::cos(phi) * std::cos(theta), y + radius * std::sin(phi),
                                 z + radius * std::cos(phi) * std::sin(theta)};
        if (is_valid_position(candidate)) return candidate;
      }
    }
  }
  return std::nullopt;
}

}  // namespace tessal::maps
