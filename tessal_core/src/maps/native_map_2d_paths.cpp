// Grid paths of NativeMap2D: world coordinates to cells and back around the
// A* search.
#include <cstddef>

#include "tessal_core/src/astar/grid_astar.hpp"
#include "tessal_core/src/maps/cell_math.hpp"
#include "tessal_core/src/maps/native_map_2d.hpp"

namespace tessal_core {
namespace {

// Longest cell list a thread keeps for the next query (a path across a
// 300 x 200 map is a few hundred cells); a longer one is released.
constexpr std::size_t kRetainedPathCells = 4096;

}  // namespace

bool NativeMap2D::cell_blocked(std::int32_t cx, std::int32_t cy) const {
  std::shared_lock lock(mutex_);
  return !grid_view().passable(cx, cy);
}

void NativeMap2D::ensure_components() const {
  if (components_valid_.load(std::memory_order_acquire)) return;
  std::lock_guard guard(components_mutex_);
  if (components_valid_.load(std::memory_order_relaxed)) return;
  components_.build(grid_view());
  components_valid_.store(true, std::memory_order_release);
}

std::vector<NativeMap2D::PathPoint> NativeMap2D::find_path(double start_x, double start_y, double goal_x,
                                                           double goal_y,
                                                           std::optional<bool> allow_diagonals) const {
  return search_path(start_x, start_y, goal_x, goal_y, allow_diagonals).points;
}

NativeMap2D::PathSearch NativeMap2D::search_path(double start_x, double start_y, double goal_x, double goal_y,
                                                 std::optional<bool> allow_diagonals,
                                                 std::size_t max_expanded) const {
  const astar::Cell start{maps::trunc_to_i32(start_x / cell_size_), maps::trunc_to_i32(start_y / cell_size_)};
  const astar::Cell goal{maps::trunc_to_i32(goal_x / cell_size_), maps::trunc_to_i32(goal_y / cell_size_)};
  PathSearch result;
  auto corner = [&](astar::Cell c) {
    return PathPoint{static_cast<double>(c.x) * cell_size_, static_cast<double>(c.y) * cell_size_};
  };
  if (start == goal) {
    result.points.push_back(corner(start));
    result.status = PathStatus::found;
    return result;
  }

  std::shared_lock lock(mutex_);
  const astar::GridView grid = grid_view();
  if (!grid.passable(goal.x, goal.y)) return result;
  ensure_components();
  if (!components_.reachable(start, goal, grid)) return result;

  // The cell list is per thread and reused, so a query allocates only its
  // result once the thread has searched a path of that length.
  thread_local std::vector<astar::Cell> cells;
  switch (astar::grid_astar(start, goal, grid, allow_diagonals.value_or(true), cells, max_expanded)) {
    case astar::SearchStatus::found:
      break;
    case astar::SearchStatus::no_path:
      return result;
    case astar::SearchStatus::limit_reached:
      result.status = PathStatus::gave_up;
      return result;
  }
  result.status = PathStatus::found;
  result.points.reserve(cells.size());
  for (astar::Cell c : cells) result.points.push_back(corner(c));
  if (cells.capacity() > kRetainedPathCells) std::vector<astar::Cell>().swap(cells);
  return result;
}

}  // namespace tessal_core
