// A* search on a uniform grid of square cells.
//
// Cells are entered orthogonally at cost 1 and, when diagonals are allowed,
// diagonally at cost sqrt(2); the heuristic is the straight-line distance to
// the goal. Ties between equal-cost routes are decided by a fixed neighbour
// order and a fixed binary-heap discipline (documented in the source), so the
// same grid always yields the same path.
//
// A diagonal step is never taken between two impassable orthogonal cells:
// without this rule a route slips through a wall drawn diagonally across the
// grid, whose cells touch only at their corners.
//
// The search state lives in flat per-thread arrays indexed by cell and
// invalidated by a generation stamp, so a query allocates nothing but its
// result once the arrays have grown to the grid's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessal_core::astar {

struct Cell {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Cell&) const = default;
};

// Read-only view of the grid: `blocked[cy * cols + cx]` is non-zero for a cell
// that walls block. Cells outside 0 <= cx < cols, 0 <= cy < rows are
// impassable.
struct GridView {
  std::int32_t cols = 0;
  std::int32_t rows = 0;
  const std::uint8_t* blocked = nullptr;

  bool passable(std::int64_t cx, std::int64_t cy) const {
    return cx >= 0 && cy >= 0 && cx < cols && cy < rows && blocked[cy * cols + cx] == 0;
  }
};

enum class SearchStatus { found, no_path, limit_reached };

// Bound on the cells one search may close. Larger than any grid a match map
// uses (a 300 x 200 map closes at most 60,000 cells), small enough that a
// single query never holds a 60 Hz tick for long. Search results within the
// bound are exact; past it the search gives up and reports no path.
inline constexpr std::size_t kMaxExpandedCells = std::size_t{1} << 18;

// Finds a cheapest route from `start` to `goal`. On success `path` holds the
// cells from start to goal inclusive; otherwise it is left empty. The start
// cell itself is never tested: a start outside the grid or in a blocked cell
// still expands its passable neighbours. A start equal to the goal gives the
// one-cell path whatever the cell. `path` is cleared first. The grid must have
// fewer than 2^31 cells (std::invalid_argument otherwise): cells are indexed
// with 32-bit integers.
SearchStatus grid_astar(Cell start, Cell goal, const GridView& grid, bool allow_diagonals,
                        std::vector<Cell>& path, std::size_t max_expanded = kMaxExpandedCells);

}  // namespace tessal_core::astar
