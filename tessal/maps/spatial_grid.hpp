// SpatialGrid: a uniform-cell index of shared objects by their boxes.
//
// The rectangle 0..width x 0..height is cut into square cells of `cell_size`;
// an object is filed under every cell its box (handed in by the caller)
// overlaps. Radius and box queries then look only at the objects of the cells
// they touch and return candidates: every object filed in those cells, once,
// without any exact distance or overlap test.
//
// Objects are told apart by identity (the address they share), never by value,
// so two equal wall segments are two entries. The grid keeps a shared handle to
// what it files, so a handle it hands out is always valid.
//
// Cell arithmetic. A point is first clamped into the rectangle (the far edges
// pulled in by 0.001), then divided by the cell size and truncated. When the
// extent is not a whole number of cells, the trailing strip beyond the last
// full cell is folded into the last column (row): objects there are indexed
// and found like any other, instead of falling between the cells.
//
// Not thread-safe: the owning map serialises every call.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tessal/maps/map2d_types.hpp"
#include "tessal_core/src/maps/cell_math.hpp"

namespace tessal::maps {

template <class T>
class SpatialGrid {
 public:
  using Handle = std::shared_ptr<T>;

  // Far edges are pulled in by this much so a point exactly on them falls in
  // the last cell rather than one past it.
  static constexpr double kEdgeMargin = 0.001;
  // Largest number of cells a grid may have; each cell costs one empty list.
  static constexpr std::int64_t kMaxCells = std::int64_t{1} << 20;

  // Throws std::invalid_argument for a cell size that is not positive and
  // finite, or extents that would need more than kMaxCells cells.
  SpatialGrid(double width, double height, double cell_size = 5.0)
      : width_(width), height_(height), cell_size_(cell_size) {
    if (!std::isfinite(cell_size) || cell_size <= 0.0) {
      throw std::invalid_argument("cell_size must be a positive finite number");
    }
    grid_width_ = tessal_core::maps::grid_extent(width, cell_size);
    grid_height_ = tessal_core::maps::grid_extent(height, cell_size);
    if (std::int64_t{grid_width_} * grid_height_ > kMaxCells) {
      throw std::invalid_argument("map size divided by the spatial cell size gives too many cells");
    }
    cells_.resize(static_cast<std::size_t>(grid_width_) * static_cast<std::size_t>(grid_height_));
  }

  double width() const { return width_; }
  double height() const { return height_; }
  double cell_size() const { return cell_size_; }
  int grid_width() const { return grid_width_; }
  int grid_height() const { return grid_height_; }

  // The cell of a point, clamped into the grid (see the note at the top).
  GridCell get_cell_coords(double x, double y) const {
    const double cx = std::fmax(0.0, std::fmin(x, width_ - kEdgeMargin));
    const double cy = std::fmax(0.0, std::fmin(y, height_ - kEdgeMargin));
    const int col = std::min(tessal_core::maps::trunc_to_i32(cx / cell_size_), grid_width_ - 1);
    const int row = std::min(tessal_core::maps::trunc_to_i32(cy / cell_size_), grid_height_ - 1);
    return {std::max(col, 0), std::max(row, 0)};
  }

  // The cells the box overlaps, column-major; empty for a box inverted across
  // cells. A box wholly outside yields the nearest border cells.
  std::vector<GridCell> get_cells_in_bounds(const AABB& bounds) const {
    std::vector<GridCell> out;
    const GridCell lo = get_cell_coords(std::fmax(0.0, bounds.min_x), std::fmax(0.0, bounds.min_y));
    const GridCell hi = get_cell_coords(std::fmin(width_, bounds.max_x), std::fmin(height_, bounds.max_y));
    for (int gx = lo.x; gx <= hi.x; ++gx) {
      for (int gy = lo.y; gy <= hi.y; ++gy) out.push_back({gx, gy});
    }
    return out;
  }

  // Files the object under the cells of `bounds`, replacing an earlier filing.
  void insert(const Handle& obj, const AABB& bounds) {
    if (!obj) throw std::invalid_argument("cannot file a null object");
    auto it = object_cells_.find(obj.get());
    if (it != object_cells_.end()) {
      unlink(obj.get(), it->second);
      it->second.clear();
    }
    const std::vector<GridCell> cells = get_cells_in_bounds(bounds);
    if (cells.empty()) return;
    std::vector<GridCell>& mine = object_cells_[obj.get()];
    for (const GridCell& c : cells) {
      cell_list(c).push_back(obj);
      mine.push_back(c);
    }
  }
  // Exactly insert.
  void update(const Handle& obj, const AABB& bounds) { insert(obj, bounds); }

  // Unfiles the object; an object that is not filed is ignored.
  void remove(const T* obj) {
    auto it = object_cells_.find(obj);
    if (it == object_cells_.end()) return;
    unlink(obj, it->second);
    object_cells_.erase(it);
  }
  void remove(const Handle& obj) { remove(obj.get()); }

  bool contains(const T* obj) const { return object_cells_.contains(obj); }
  // The cells the object is filed under, in filing order (empty when none).
  std::vector<GridCell> cells_of(const T* obj) const {
    auto it = object_cells_.find(obj);
    return it == object_cells_.end() ? std::vector<GridCell>{} : it->second;
  }

  void clear() {
    for (auto& list : cells_) list.clear();
    object_cells_.clear();
  }

  // A copy of the cell's list for the point's cell, in filing order.
  std::vector<Handle> query_point(double x, double y) const { return cell_list(get_cell_coords(x, y)); }

  // Candidates near the point: the objects of every cell under the square of
  // half-side `radius`, each once, in cell order then filing order.
  std::vector<Handle> query_radius(double x, double y, double radius) const {
    return query_area(AABB{x - radius, y - radius, x + radius, y + radius});
  }
  std::vector<Handle> query_area(const AABB& bounds) const {
    std::vector<Handle> out;
    const std::vector<GridCell> cells = get_cells_in_bounds(bounds);
    if (cells.size() == 1) {
      const auto& list = cell_list(cells.front());
      out.assign(list.begin(), list.end());
      return out;
    }
    std::unordered_set<const T*> seen;
    for (const GridCell& c : cells) {
      for (const Handle& h : cell_list(c)) {
        if (seen.insert(h.get()).second) out.push_back(h);
      }
    }
    return out;
  }

  // Visits the candidates of query_area without building a list; stops when
  // `fn` returns true and then returns true itself.
  template <class Fn>
  bool any_in_area(const AABB& bounds, Fn&& fn) const {
    const std::vector<GridCell> cells = get_cells_in_bounds(bounds);
    for (const GridCell& c : cells) {
      for (const Handle& h : cell_list(c)) {
        if (fn(*h)) return true;
      }
    }
    return false;
  }

 private:
  std::vector<Handle>& cell_list(const GridCell& c) {
    return cells_[static_cast<std::size_t>(c.x) * static_cast<std::size_t>(grid_height_) +
                  static_cast<std::size_t>(c.y)];
  }
  const std::vector<Handle>& cell_list(const GridCell& c) const {
    return cells_[static_cast<std::size_t>(c.x) * static_cast<std::size_t>(grid_height_) +
                  static_cast<std::size_t>(c.y)];
  }
  void unlink(const T* obj, const std::vector<GridCell>& cells) {
    for (const GridCell& c : cells) {
      auto& list = cell_list(c);
      auto pos = std::find_if(list.begin(), list.end(), [&](const Handle& h) { return h.get() == obj; });
      if (pos != list.end()) list.erase(pos);
    }
  }

  double width_;
  double height_;
  double cell_size_;
  int grid_width_ = 1;
  int grid_height_ = 1;
  // One list per cell, column-major (x * grid_height + y).
  std::vector<std::vector<Handle>> cells_;
  std::unordered_map<const T*, std::vector<GridCell>> object_cells_;
};

}  // namespace tessal::maps
