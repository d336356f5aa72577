// A* search on a uniform grid of square cells.
//
// Cells are entered orthogonally at cost 1 and, when diagonals are allowed,
// diagonally at cost sqrt(2); the heuristic is the straight-line distance to
// the goal. Ties between equal-cost routes are decided by a fixed neighbour
// order and a fixed binary-heap discipline (documented in the source), so the
// same grid always yields the same path.
//
// A diagonal step is taken only when both orthogonal cells beside it are
// passable. Callers walk the returned cells' corners in straight lines, and a
// diagonal step between corners runs along the diagonal of one of the four
// cells around the step (for some directions one of the two side cells): with
// only one side free, the walker's line crosses the blocked side cell, that
// is the wall. With both sides free every line a walker follows lies in
// passable cells.
//
// The search state lives in flat arrays indexed by cell and invalidated by a
// generation stamp, so a query allocates nothing but its result once the
// arrays have grown to the grid's size. A thread keeps such arrays only for
// grids up to kRetainedWorkspaceCells; a larger grid gets arrays for the one
// call, mapped from the system (zero pages, paid for only where the search
// goes) and unmapped afterwards, so no thread keeps tens of megabytes after
// searching a large map.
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

// found: `path` holds the route. no_path: the goal cannot be reached.
// limit_reached: the search closed `max_expanded` cells without deciding and
// gave up; the goal may well be reachable.
enum class SearchStatus { found, no_path, limit_reached };

// No bound: a search may close every cell of the grid (and an outside start),
// so a reachable goal is always found.
inline constexpr std::size_t kNoExpansionLimit = static_cast<std::size_t>(-1);

// Largest grid whose search arrays a thread keeps between calls, at about 20
// bytes a cell: some 5 MiB. Match maps (300 x 200 = 60,000 cells) stay well
// inside it and allocate nothing per query.
inline constexpr std::size_t kRetainedWorkspaceCells = std::size_t{1} << 18;

// Bytes of search arrays the calling thread keeps right now (for tests and
// memory accounting).
std::size_t retained_workspace_bytes();

// Finds a cheapest route from `start` to `goal`, closing at most
// `max_expanded` cells (none, the default, means the whole grid, so the
// answer is exact). On success `path` holds the
// cells from start to goal inclusive; otherwise it is left empty. The start
// cell itself is never tested: a start outside the grid or in a blocked cell
// still expands its passable neighbours. A start equal to the goal gives the
// one-cell path whatever the cell. `path` is cleared first. The grid must have
// fewer than 2^31 cells (std::invalid_argument otherwise): cells are indexed
// with 32-bit integers.
SearchStatus grid_astar(Cell start, Cell goal, const GridView& grid, bool allow_diagonals,
                        std::vector<Cell>& path, std::size_t max_expanded = kNoExpansionLimit);

}  // namespace tessal_core::astar
