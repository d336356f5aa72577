#include "tessal_core/src/astar/grid_components.hpp"

#include <algorithm>
#include <cstddef>

namespace tessal_core::astar {

void GridComponents::build(const GridView& grid) {
  // Two-pass labelling: a row-major scan gives each passable cell the label of
  // its left or lower neighbour (joining the two when both have one), then a
  // second pass replaces every label by its root. Sequential memory access
  // keeps this near a few nanoseconds a cell.
  const std::size_t cols = static_cast<std::size_t>(grid.cols);
  const std::size_t rows = static_cast<std::size_t>(grid.rows);
  labels_.assign(cols * rows, kNone);
  queue_.clear();  // the union-find parents, one per provisional label
  auto root = [&](std::int32_t label) {
    while (queue_[static_cast<std::size_t>(label)] != label) {
      const std::int32_t parent = queue_[static_cast<std::size_t>(label)];
      queue_[static_cast<std::size_t>(label)] = queue_[static_cast<std::size_t>(parent)];  // path halving
      label = parent;
    }
    return label;
  };
  for (std::size_t y = 0; y < rows; ++y) {
    const std::size_t row = y * cols;
    for (std::size_t x = 0; x < cols; ++x) {
      const std::size_t at = row + x;
      if (grid.blocked[at] != 0) continue;
      const std::int32_t left = x > 0 ? labels_[at - 1] : kNone;
      const std::int32_t below = y > 0 ? labels_[at - cols] : kNone;
      if (left == kNone && below == kNone) {
        const auto label = static_cast<std::int32_t>(queue_.size());
        queue_.push_back(label);
        labels_[at] = label;
      } else if (left == kNone || below == kNone) {
        labels_[at] = left == kNone ? below : left;
      } else {
        const std::int32_t a = root(left);
        const std::int32_t b = root(below);
        if (a != b) queue_[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
        labels_[at] = left;
      }
    }
  }
  for (std::int32_t& label : labels_) {
    if (label != kNone) label = root(label);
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
