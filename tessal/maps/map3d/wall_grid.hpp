// WallGrid: the 3D map's index of wall records for position tests.
//
// A position is blocked by a wall when it lies less than half a wall's
// thickness from the wall's plane, over the wall's face. Every wall and door
// stands upright (its normal lies in the ground plane), so the points a wall
// can block lie within that half thickness of its footprint: a segment on the
// ground. The grid cuts the ground of the world (x, z) into square cells and
// lists each wall in every cell that its footprint's band crosses, traced
// column by column (or row by row, along the axis the wall runs closer to),
// so a long diagonal wall is listed in a strip of cells, not in every cell of
// its box. A position test reads one cell: the walls listed there, plus the
// few kept in the side list, are the only ones that can block it.
//
// The octree stays the index of record (each wall stored once, at the deepest
// node that holds its box) and answers the box and segment queries of the
// path tests; this grid is a second, point-only index beside it, kept in step
// by the map: a wall added, removed or dropped by `clear` touches only its own
// cells.
//
// Size: the cells per axis follow the number of walls (about kCellsPerWall
// cells a wall, a power of two), never finer than kMinCellEdge and never more
// than kMaxCellsPerAxis a side; a wall is listed in at most a few cells per
// column it crosses (cells are at least as wide as a wall is thick, so a
// column's stretch of a wall's band spans at most seven cells: under
// 8 * kMaxCellsPerAxis entries a wall). The grid is allocated with the first wall and regrown
// (every entry placed again) when the walls double, so growing costs each
// insert a constant on average. A wall whose footprint the grid cannot trace
// (a normal off the ground plane, a bound that is not finite) or whose band
// would fill more than kMaxCellsPerSideWall cells by its box sits in the side
// list, which every test reads: nothing is ever missed.
//
// One thread at a time; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tessal/maps/map3d/wall_def.hpp"

namespace tessal::maps {

class WallGrid {
 public:
  using Handle = std::uint64_t;

  // Half the thickness of a wall: the exact test blocks positions strictly
  // closer than this to the plane.
  static constexpr double kHalfThickness = 0.5;
  // Cells reach this much further than the exact test can, so that rounding
  // in the test's projection (coordinates within 1e9, spacing about 1e-7)
  // never puts a blocked point outside its wall's cells. Generous on purpose:
  // a wall listed in one cell too many costs a test, a missing one a fault.
  static constexpr double kSlack = 1e-3;
  // Cells per wall the grid aims at: fine enough that a cell holds about one
  // wall when walls are spread over the ground.
  static constexpr double kCellsPerWall = 16.0;
  // A cell narrower than a wall's thickness only lists a wall in more cells
  // without shortening the lists.
  static constexpr double kMinCellEdge = 1.0;
  // At most 256 x 256 cells: bounds the grid's own memory whatever the map.
  static constexpr int kMaxCellsPerAxis = 256;
  // A wall that cannot be traced along its footprint is listed by its box
  // only while that box spans at most this many cells; beyond, the side list.
  static constexpr long kMaxCellsPerSideWall = 64;

  // The ground of the world: 0..width along x, 0..depth along z (both
  // positive and finite, as the map checks).
  WallGrid(double width, double depth);

  // Lists the wall; a handle already listed must be removed first.
  void insert(Handle handle, const WallDef& wall);
  // Unlists the wall; false when it was not listed.
  bool remove(Handle handle);
  // Unlists every wall and gives the cells back.
  void clear();

  std::size_t size() const { return footprints_.size(); }
  int cells_per_axis() const { return cells_x_ > cells_z_ ? cells_x_ : cells_z_; }
  // Cell entries plus side entries: grows with the walls, bounded per wall.
  std::size_t listed() const;

  // Calls fn(handle) for every wall that can block a position at (x, z) on
  // the world's ground, each once; stops as soon as fn returns true and then
  // returns true. Walls are listed only where their band reaches the ground,
  // so a point off the ground, read from the nearest border cell, may miss a
  // wall beyond the world (the map refuses such positions before asking).
  template <class Fn>
  bool any_near(double x, double z, Fn&& fn) const {
    for (const Handle h : side_) {
      if (fn(h)) return true;
    }
    if (cells_.empty()) return false;
    const std::vector<Handle>& cell =
        cells_[static_cast<std::size_t>(cell_of(z, cells_z_)) * static_cast<std::size_t>(cells_x_) +
               static_cast<std::size_t>(cell_of(x, cells_x_))];
    for (const Handle h : cell) {
      if (fn(h)) return true;
    }
    return false;
  }

 private:
  // What the grid keeps of a wall to find its cells again.
  struct Footprint {
    double normal_x, normal_y, normal_z;
    double point_x, point_z;
    double min_x, min_z, max_x, max_z;
  };

  // The cell along one axis of coordinate v: floor(v / edge), clamped to the
  // grid (a NaN goes to cell 0).
  int cell_of(double v, int cells) const {
    double t = v * inverse_edge_;
    t = t > 0.0 ? t : 0.0;
    const double last = static_cast<double>(cells - 1);
    t = t < last ? t : last;
    return static_cast<int>(t);
  }
  // Calls add(cell) for every cell the wall's band crosses (a cell may come
  // twice in a row; callers drop repeats); false when the wall belongs in
  // the side list.
  template <class Add>
  bool each_cell(const Footprint& f, Add&& add) const;
  void list(Handle handle, const Footprint& f);
  // Cuts the world into `per_axis` cells along its longer side and lists
  // every wall again.
  void regrow(int per_axis);
  int wanted_cells_per_axis(std::size_t walls) const;

  double width_;
  double depth_;
  int max_cells_per_axis_;
  int cells_x_ = 0;
  int cells_z_ = 0;
  double edge_ = 0.0;
  double inverse_edge_ = 0.0;
  std::vector<std::vector<Handle>> cells_;  // z-major: cells_[z * cells_x_ + x]
  std::vector<Handle> side_;
  std::unordered_map<Handle, Footprint> footprints_;
};

}  // namespace tessal::maps
