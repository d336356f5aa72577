// Connected regions of a grid's passable cells.
//
// With or without diagonal steps, and with the rule that a diagonal step needs
// both orthogonal cells beside it passable, every diagonal step can be
// replaced by two orthogonal ones through either of them. So the cells a search can
// reach are exactly the 4-connected region(s) of the start's passable
// orthogonal neighbours (and of the start itself). Labelling the regions once
// per geometry change turns an unreachable goal into a constant-time answer
// instead of a flood of the whole grid.
#pragma once

#include <cstdint>
#include <vector>

#include "tessal_core/src/astar/grid_astar.hpp"

namespace tessal_core::astar {

class GridComponents {
 public:
  // Labels every passable cell of `grid`; impassable cells get kNone.
  void build(const GridView& grid);

  // Whether a search from `start` can ever enter `goal`. `goal` must be a
  // passable cell of the grid that was built; `start` may be anywhere.
  bool reachable(Cell start, Cell goal, const GridView& grid) const;

 private:
  static constexpr std::int32_t kNone = -1;
  std::int32_t label_at(std::int64_t cx, std::int64_t cy, const GridView& grid) const;

  std::vector<std::int32_t> labels_;
  std::vector<std::int32_t> queue_;  // scratch of build(), kept to avoid reallocating
};

}  // namespace tessal_core::astar
