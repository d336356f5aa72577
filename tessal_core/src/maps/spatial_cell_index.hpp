// A uniform grid of 10-unit cells holding wall ids by their bounding boxes.
//
// Boxes are clamped onto the map before they are cut into cells, so a wall
// lying wholly outside the map is filed under the nearest border cells. A
// query returns every id filed in a cell that the query box touches, each
// once, in cell order; it makes no distance test.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tessal_core::maps {

struct Box {
  double min_x;
  double min_y;
  double max_x;
  double max_y;
};

class SpatialCellIndex {
 public:
  // Fixed edge of the index's cells, independent of the map's path grid: walls
  // are few and long, so coarse cells keep each wall's entry list short.
  static constexpr double kCellEdge = 10.0;

  SpatialCellIndex(double width, double height);

  // Number of index cells a map of that size needs (columns times rows).
  static std::int64_t cell_count(double width, double height);

  // Files `id` under the cells of `box`; an id filed before is moved.
  void insert(std::uint64_t id, const Box& box);

  // Every id filed in a cell of `box`, each once, in cell then filing order.
  std::vector<std::uint64_t> query(const Box& box) const;

  void clear();

 private:
  struct CellRange {
    std::int32_t cx0, cx1, cy0, cy1;
  };
  CellRange cells_of_box(const Box& box) const;
  // Keys of the grid cells in the range, ordered by column then row.
  std::vector<std::int64_t> cell_keys(const CellRange& range) const;
  // The filed cells in the range, in key order: the same cells as cell_keys
  // minus the empty ones, found without walking a range far larger than the
  // number of filed cells.
  std::vector<std::int64_t> filed_keys_in(const CellRange& range) const;

  double width_;
  double height_;
  std::int32_t cols_;
  std::int32_t rows_;
  // Cell key = cx * rows + cy, so key order is column-major, the order in
  // which a query walks the cells. Only cells inside the grid are ever filed.
  std::unordered_map<std::int64_t, std::vector<std::uint64_t>> cells_;
  std::unordered_map<std::uint64_t, std::vector<std::int64_t>> cells_of_id_;
  std::unordered_map<std::uint64_t, Box> boxes_;
};

}  // namespace tessal_core::maps
