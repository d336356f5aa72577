/*
 * Turns a box into a clamped range of cells, the range into integer keys, and files ids in a hash
 * table under those keys. A second table remembers the keys of each id, so that filing it again
 * can first take it out of its old cells. Queries go through the same clamping, which is why a box
 * beyond the border still meets the walls filed there.
 */
#include "tessal_core/src/maps/spatial_cell_index.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "tessal_core/src/maps/cell_math.hpp"

namespace tessal_core::maps {
namespace {

// Keeps a clamped coordinate strictly inside the extent so that the far border
// still maps to the last cell rather than one past it.
constexpr double kBorderInset = 0.001;

// For an extent of 100, a value of 250 becomes 99.999 and falls in cell 9, while -5 becomes 0 and
// falls in cell 0. A NaN maximum ends at the far border.
double clamp_max(double value, double extent) {
  // The maximum is lowered to the extent, raised to 0, then lowered to just
  // inside the extent (std::fmin/fmax keep the number when one side is NaN).
  return std::fmin(std::fmax(std::fmin(value, extent), 0.0), extent - kBorderInset);
}

// A NaN minimum becomes 0, so a box that is NaN on both sides of an axis spans that whole axis.
double clamp_min(double value, double extent) {
  return std::fmin(std::fmax(value, 0.0), extent - kBorderInset);
}

}  // namespace

SpatialCellIndex::SpatialCellIndex(double width, double height)
    : width_(width),
      height_(height),
      cols_(grid_extent(width, kCellEdge)),
      rows_(grid_extent(height, kCellEdge)) {}

// Both ends are inclusive: x from 12 to 37 gives columns 1 to 3, and a maximum of exactly 20
// inside a wider map already takes in column 2.
SpatialCellIndex::CellRange SpatialCellIndex::cells_of_box(const Box& box) const {
  return CellRange{trunc_to_i32(clamp_min(box.min_x, width_) / kCellEdge),
                   trunc_to_i32(clamp_max(box.max_x, width_) / kCellEdge),
                   trunc_to_i32(clamp_min(box.min_y, height_) / kCellEdge),
                   trunc_to_i32(clamp_max(box.max_y, height_) / kCellEdge)};
}

std::int64_t SpatialCellIndex::cell_count(double width, double height) {
  // Widened before multiplying, so the product is not computed in 32 bits.
  return std::int64_t{grid_extent(width, kCellEdge)} * grid_extent(height, kCellEdge);
}

namespace {
struct ClippedRange {
  std::int64_t cx0, cx1, cy0, cy1;
  std::int64_t size() const { return cx1 < cx0 || cy1 < cy0 ? 0 : (cx1 - cx0 + 1) * (cy1 - cy0 + 1); }
};
}  // namespace

std::vector<std::int64_t> SpatialCellIndex::cell_keys(const CellRange& range) const {
  std::vector<std::int64_t> keys;
  // Only cells inside the grid matter; clip the range first so a huge box
  // costs no more than the grid itself.
  const std::int64_t cx0 = std::max<std::int64_t>(range.cx0, 0);
  const std::int64_t cx1 = std::min<std::int64_t>(range.cx1, std::int64_t{cols_} - 1);
  const std::int64_t cy0 = std::max<std::int64_t>(range.cy0, 0);
  const std::int64_t cy1 = std::min<std::int64_t>(range.cy1, std::int64_t{rows_} - 1);
  for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
    for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
      // Unique because cy stays below rows_. With 20 rows, column 3 and row 7 give 67, which
      // filed_keys_in splits again by 67 / 20 = 3 and 67 % 20 = 7.
      keys.push_back(cx * rows_ + cy);
    }
  }
  return keys;
}

void SpatialCellIndex::insert(std::uint64_t id, const Box& box) {
  // Without this removal a moved id would still be found at its old place. Filing it again also
  // puts it behind the other ids in its cells.
  if (auto old = cells_of_id_.find(id); old != cells_of_id_.end()) {
    for (std::int64_t key : old->second) {
      auto& ids = cells_[key];
      ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    }
    cells_of_id_.erase(old);
  }
  boxes_[id] = box;
  std::vector<std::int64_t> keys = cell_keys(cells_of_box(box));
  for (std::int64_t key : keys) cells_[key].push_back(id);
  cells_of_id_[id] = std::move(keys);
}

std::vector<std::uint64_t> SpatialCellIndex::query(const Box& box) const {
  std::vector<std::uint64_t> result;
  std::unordered_set<std::uint64_t> seen;
  for (std::int64_t key : filed_keys_in(cells_of_box(box))) {
    auto cell = cells_.find(key);
    if (cell == cells_.end()) continue;
    for (std::uint64_t id : cell->second) {
      // A wall crossing several cells is filed in each of them; the first cell walked fixes its
      // place in the result.
      if (seen.insert(id).second) result.push_back(id);
    }
  }
  return result;
}

std::vector<std::int64_t> SpatialCellIndex::filed_keys_in(const CellRange& range) const {
  const ClippedRange clipped{
      std::max<std::int64_t>(range.cx0, 0), std::min<std::int64_t>(range.cx1, std::int64_t{cols_} - 1),
      std::max<std::int64_t>(range.cy0, 0), std::min<std::int64_t>(range.cy1, std::int64_t{rows_} - 1)};
  // Takes the cheaper walk. A range of 50 x 50 cells with 40 filed scans the 40 entries instead of
  // building 2500 keys. Keys from this branch may have nothing filed under them, which query
  // skips.
  if (clipped.size() <= static_cast<std::int64_t>(cells_.size())) return cell_keys(range);
  std::vector<std::int64_t> keys;
  for (const auto& [key, ids] : cells_) {
    const std::int64_t cx = key / rows_;
    const std::int64_t cy = key % rows_;
    if (cx >= clipped.cx0 && cx <= clipped.cx1 && cy >= clipped.cy0 && cy <= clipped.cy1) keys.push_back(key);
  }
  // The hash table yields keys in arbitrary order; sorting makes both branches return ids in the
  // same order.
  std::sort(keys.begin(), keys.end());
  return keys;
}

void SpatialCellIndex::clear() {
  // The first two tables mirror each other and must be emptied together.
  cells_.clear();
  cells_of_id_.clear();
  boxes_.clear();
}

}  // namespace tessal_core::maps
