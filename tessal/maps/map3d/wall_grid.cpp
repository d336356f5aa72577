// WallGrid: listing walls in the cells their footprint's band crosses.
#include "tessal/maps/map3d/wall_grid.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace tessal::maps {

namespace {

// A normal this close to unit length is taken as one: a blocked point then
// lies within half a thickness of the wall's footprint.
constexpr double kUnitTolerance = 1e-9;

bool all_finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

WallGrid::WallGrid(double width, double depth) : width_(width), depth_(depth) {
  const double cells = std::floor(std::max(width, depth) / kMinCellEdge);
  max_cells_per_axis_ = cells < 1.0 ? 1 : cells > kMaxCellsPerAxis ? kMaxCellsPerAxis : static_cast<int>(cells);
}

std::size_t WallGrid::listed() const {
  std::size_t n = side_.size();
  for (const auto& cell : cells_) n += cell.size();
  return n;
}

int WallGrid::wanted_cells_per_axis(std::size_t walls) const {
  const double want = std::sqrt(kCellsPerWall * static_cast<double>(walls));
  int per_axis = 1;
  while (per_axis < max_cells_per_axis_ && per_axis < want) per_axis *= 2;
  return std::min(per_axis, max_cells_per_axis_);
}

void WallGrid::insert(Handle handle, const WallDef& wall) {
  const Footprint f{wall.normal.x, wall.normal.y, wall.normal.z, wall.point.x, wall.point.z,
                    wall.min_bounds.x, wall.min_bounds.z, wall.max_bounds.x, wall.max_bounds.z};
  footprints_[handle] = f;
  const int wanted = wanted_cells_per_axis(footprints_.size());
  if (cells_.empty() || wanted > cells_per_axis()) {
    regrow(wanted);  // lists the new wall too
  } else {
    list(handle, f);
  }
}

bool WallGrid::remove(Handle handle) {
  const auto it = footprints_.find(handle);
  if (it == footprints_.end()) return false;
  auto unlist = [handle](std::vector<Handle>& from) {
    const auto at = std::find(from.begin(), from.end(), handle);
    if (at == from.end()) return;
    *at = from.back();
    from.pop_back();
  };
  if (!each_cell(it->second, [&](std::size_t cell) { unlist(cells_[cell]); })) unlist(side_);
  footprints_.erase(it);
  return true;
}

void WallGrid::clear() {
  cells_ = {};
  side_ = {};
  footprints_.clear();
  cells_x_ = 0;
  cells_z_ = 0;
}

void WallGrid::list(Handle handle, const Footprint& f) {
  if (!each_cell(f, [&](std::size_t cell) { cells_[cell].push_back(handle); })) side_.push_back(handle);
}

void WallGrid::regrow(int per_axis) {
  edge_ = std::max(width_, depth_) / per_axis;
  inverse_edge_ = 1.0 / edge_;
  auto cells_along = [&](double extent) {
    const double n = std::ceil(extent / edge_);
    return n < 1.0 ? 1 : n > per_axis ? per_axis : static_cast<int>(n);
  };
  cells_x_ = cells_along(width_);
  cells_z_ = cells_along(depth_);
  cells_.assign(static_cast<std::size_t>(cells_x_) * static_cast<std::size_t>(cells_z_), {});
  side_.clear();
  for (const auto& [handle, f] : footprints_) list(handle, f);
}

template <class Add>
bool WallGrid::each_cell(const Footprint& f, Add&& add) const {
  if (!all_finite({f.normal_x, f.normal_y, f.normal_z, f.point_x, f.point_z, f.min_x, f.min_z, f.max_x, f.max_z})) {
    return false;
  }
  constexpr double r = kHalfThickness + kSlack;
  const double length = std::sqrt(f.normal_x * f.normal_x + f.normal_y * f.normal_y + f.normal_z * f.normal_z);
  if (std::fabs(length - 1.0) > kUnitTolerance) return false;
  const auto at = [&](int x, int z) {
    return static_cast<std::size_t>(z) * static_cast<std::size_t>(cells_x_) + static_cast<std::size_t>(x);
  };

  if (f.normal_y != 0.0) {
    // Not upright: its band is not a strip along a ground segment. Its box
    // grown by half a thickness holds every point it blocks; a box that
    // misses the ground of the world blocks no position the map accepts.
    if (f.max_x + r < 0.0 || f.min_x - r > width_ || f.max_z + r < 0.0 || f.min_z - r > depth_) return true;
    const int x0 = cell_of(f.min_x - r, cells_x_), x1 = cell_of(f.max_x + r, cells_x_);
    const int z0 = cell_of(f.min_z - r, cells_z_), z1 = cell_of(f.max_z + r, cells_z_);
    if (static_cast<long>(x1 - x0 + 1) * (z1 - z0 + 1) > kMaxCellsPerSideWall) return false;
    for (int z = z0; z <= z1; ++z) {
      for (int x = x0; x <= x1; ++x) add(at(x, z));
    }
    return true;
  }

  // Upright: a blocked point p is q + d * n with q on the plane inside the
  // box and |d| < 1/2, so p lies within 1/2 of the footprint, the part of the
  // line n . (q - point) = 0 inside the box. Walk the cells along the axis u
  // the wall runs closer to (|n_v| >= |n_u|, so the line's slope in v against
  // u is at most 1 and a column's stretch of the line spans few cells).
  const bool along_x = std::fabs(f.normal_z) >= std::fabs(f.normal_x);
  const double nu = along_x ? f.normal_x : f.normal_z, nv = along_x ? f.normal_z : f.normal_x;
  const double pu = along_x ? f.point_x : f.point_z, pv = along_x ? f.point_z : f.point_x;
  const double min_u = along_x ? f.min_x : f.min_z, max_u = along_x ? f.max_x : f.max_z;
  const double min_v = along_x ? f.min_z : f.min_x, max_v = along_x ? f.max_z : f.max_x;
  const int cells_u = along_x ? cells_x_ : cells_z_, cells_v = along_x ? cells_z_ : cells_x_;
  const double extent_u = along_x ? width_ : depth_, extent_v = along_x ? depth_ : width_;
  const double slope = nu / nv;  // |slope| <= 1
  const int u0 = cell_of(min_u - r, cells_u), u1 = cell_of(max_u + r, cells_u);
  for (int u = u0; u <= u1; ++u) {
    // The points of column u that lie on the world's ground (the map accepts
    // no other), and the stretch of footprint a point there can lie beside:
    // a wall beyond the world is listed only in the border cells its band
    // reaches into.
    const double col_lo = u * edge_, col_hi = u == cells_u - 1 ? extent_u : (u + 1) * edge_;
    const double ua = std::max(col_lo - r, min_u), ub = std::min(col_hi + r, max_u);
    if (ua > ub) continue;
    const double va = pv - (ua - pu) * slope, vb = pv - (ub - pu) * slope;
    const double line_lo = std::min(va, vb) - kSlack, line_hi = std::max(va, vb) + kSlack;
    const double lo = std::max(line_lo, min_v), hi = std::min(line_hi, max_v);
    if (lo > hi || hi + r < 0.0 || lo - r > extent_v) continue;
    const int v0 = cell_of(lo - r, cells_v), v1 = cell_of(hi + r, cells_v);
    for (int v = v0; v <= v1; ++v) add(along_x ? at(u, v) : at(v, u));
  }
  return true;
}

}  // namespace tessal::maps
