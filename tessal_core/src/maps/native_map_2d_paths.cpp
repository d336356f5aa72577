// Grid paths of NativeMap2D: world coordinates to cells and back around the
// A* search.
#include <cstddef>

#include "tessal_core/src/astar/grid_astar.hpp"
#include "tessal_core/src/maps/cell_math.hpp"
#include "tessal_core/src/maps/native_map_2d.hpp"

namespace tessal_core {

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
  const astar::Cell start{maps::trunc_to_i32(start_x / cell_size_), maps::trunc_to_i32(start_y / cell_size_)};
  const astar::Cell goal{maps::trunc_to_i32(goal_x / cell_size_), maps::trunc_to_i32(goal_y / cell_size_)};
  std::vector<PathPoint> points;
  auto corner = [&](astar::Cell c) {
    return PathPoint{static_cast<double>(c.x) * cell_size_, static_cast<double>(c.y) * cell_size_};
  };
  if (start == goal) {
    points.push_back(corner(start));
    return points;
  }

  std::shared_lock lock(mutex_);
  const astar::GridView grid = grid_view();
  if (!grid.passable(goal.x, goal.y)) return points;
  ensure_components();
  if (!components_.reachable(start, goal, grid)) return points;

  // The cell list is per thread and reused, so a query allocates only its
  // result once the thread has searched a path of that length.
  thread_local std::vector<astar::Cell> cells;
  if (astar::grid_astar(start, goal, grid, allow_diagonals.value_or(true), cells) !=
      astar::SearchStatus::found) {
    return points;
  }
  points.reserve(cells.size());
  for (astar::Cell c : cells) points.push_back(corner(c));
  return points;
}

}  // namespace tessal_core
