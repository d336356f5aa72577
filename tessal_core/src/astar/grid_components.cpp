#include "tessal_core/src/astar/grid_components.hpp"

namespace tessal_core::astar {

void GridComponents::build(const GridView& grid) {
  const std::int64_t cols = grid.cols;
  const std::size_t cells = static_cast<std::size_t>(cols) * static_cast<std::size_t>(grid.rows);
  labels_.assign(cells, kNone);
  queue_.clear();
  queue_.reserve(cells);
  std::int32_t next_label = 0;
  for (std::size_t seed = 0; seed < cells; ++seed) {
    if (grid.blocked[seed] != 0 || labels_[seed] != kNone) continue;
    const std::int32_t label = next_label++;
    labels_[seed] = label;
    queue_.clear();
    queue_.push_back(static_cast<std::int32_t>(seed));
    for (std::size_t head = 0; head < queue_.size(); ++head) {
      const std::int32_t at = queue_[head];
      const std::int64_t cx = at % cols;
      const std::int64_t cy = at / cols;
      const std::int64_t next[4][2] = {{cx, cy + 1}, {cx + 1, cy}, {cx, cy - 1}, {cx - 1, cy}};
      for (const auto& n : next) {
        if (!grid.passable(n[0], n[1])) continue;
        const std::int32_t index = static_cast<std::int32_t>(n[1] * cols + n[0]);
        if (labels_[index] != kNone) continue;
        labels_[index] = label;
        queue_.push_back(index);
      }
    }
  }
}

std::int32_t GridComponents::label_at(std::int64_t cx, std::int64_t cy, const GridView& grid) const {
  if (!grid.passable(cx, cy)) return kNone;
  return labels_[static_cast<std::size_t>(cy * grid.cols + cx)];
}

bool GridComponents::reachable(Cell start, Cell goal, const GridView& grid) const {
  const std::int32_t target = label_at(goal.x, goal.y, grid);
  if (target == kNone) return false;
  const std::int64_t sx = start.x;
  const std::int64_t sy = start.y;
  const std::int64_t around[5][2] = {{sx, sy}, {sx, sy + 1}, {sx + 1, sy}, {sx, sy - 1}, {sx - 1, sy}};
  for (const auto& c : around) {
    if (label_at(c[0], c[1], grid) == target) return true;
  }
  return false;
}

}  // namespace tessal_core::astar
