#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tessal_core/src/astar/grid_astar.hpp"
#include "tessal_core/src/maps/native_map_2d.hpp"

namespace tessal_core {
namespace {

using Points = std::vector<NativeMap2D::PathPoint>;

// Blocks exactly one cell (cell size 1) with a zero-length wall at its centre.
void block_cell(NativeMap2D& map, int cx, int cy) { map.add_wall(cx + 0.5, cy + 0.5, cx + 0.5, cy + 0.5); }

std::string describe(const Points& points) {
  std::string text;
  for (const auto& p : points) text += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") ";
  return text.empty() ? "(no path)" : text;
}

TEST(NativeMap2DPath, WorkedResultsOnAnEmptyGrid) {
  struct Case {
    double sx, sy, gx, gy;
    std::optional<bool> diagonals;
    Points want;
  };
  const Case cases[] = {
      {0.5, 0.5, 2.5, 2.5, false, {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}}},
      {0.5, 0.5, 2.5, 2.5, true, {{0, 0}, {1, 1}, {2, 2}}},
      {0.5, 0.5, 2.5, 2.5, std::nullopt, {{0, 0}, {1, 1}, {2, 2}}},  // diagonals by default
      {0.5, 0.5, 3.5, 1.5, true, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
      {0.5, 0.5, 3.5, 1.5, false, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 1}}},
      {0.2, 0.3, 0.9, 0.1, true, {{0, 0}}},  // one cell: its lower corner
      {0.5, 0.5, 3.5, 0.5, true, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {-0.5, 0.5, 2.5, 0.5, true, {{0, 0}, {1, 0}, {2, 0}}},   // -0.5 truncates into column 0
      {-1.5, 0.5, 1.5, 0.5, true, {{-1, 0}, {0, 0}, {1, 0}}},  // a start outside still expands
      {0.5, 0.5, 10.5, 0.5, true, {}},                         // goal at x >= width
      {0.5, 0.5, 0.5, -1.5, true, {}},                         // goal below the grid
  };
  for (const Case& c : cases) {
    NativeMap2D map(10, 10, 1.0);
    EXPECT_EQ(map.find_path(c.sx, c.sy, c.gx, c.gy, c.diagonals), c.want)
        << "(" << c.sx << ", " << c.sy << ") to (" << c.gx << ", " << c.gy << "): got "
        << describe(map.find_path(c.sx, c.sy, c.gx, c.gy, c.diagonals));
  }
}

TEST(NativeMap2DPath, CellSizeScalesCellsAndCorners) {
  NativeMap2D map(100, 100, 2.0);
  EXPECT_EQ(map.find_path(1.0, 1.0, 5.0, 1.0), (Points{{0, 0}, {2, 0}, {4, 0}}));
}

TEST(NativeMap2DPath, WallAcrossTheMapLeavesNoPath) {
  NativeMap2D map(10, 10, 1.0);
  map.add_wall(5, -1, 5, 11);
  EXPECT_TRUE(map.find_path(1.5, 1.5, 8.5, 1.5).empty());
  EXPECT_TRUE(map.find_path(1.5, 1.5, 8.5, 1.5, false).empty());
  EXPECT_FALSE(map.find_path(1.5, 1.5, 4.5, 8.5).empty());  // same side
}

TEST(NativeMap2DPath, NoDiagonalStepBetweenTwoBlockedOrthogonalCells) {
  struct Case {
    std::vector<std::pair<int, int>> blocked;
    bool diagonals;
    Points want;
  };
  const Case cases[] = {
      // Both cells beside the step blocked: the corner is sealed.
      {{{1, 0}, {0, 1}}, true, {}},
      {{{1, 0}, {0, 1}}, false, {}},
      // One side open: the diagonal is still taken.
      {{{1, 0}}, true, {{0, 0}, {1, 1}}},
      {{{0, 1}}, true, {{0, 0}, {1, 1}}},
      {{{1, 0}}, false, {{0, 0}, {0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    NativeMap2D map(10, 10, 1.0);
    for (auto [x, y] : c.blocked) block_cell(map, x, y);
    EXPECT_EQ(map.find_path(0.5, 0.5, 1.5, 1.5, c.diagonals), c.want)
        << c.blocked.size() << " blocked, diagonals " << c.diagonals;
  }
}

TEST(NativeMap2DPath, DiagonalWallIsNotSlippedThrough) {
  NativeMap2D map(10, 10, 1.0);
  map.add_wall(0.5, 0.5, 9.5, 9.5);  // blocks the cells (k, k) only; they touch at corners
  EXPECT_TRUE(map.find_path(5.5, 0.5, 0.5, 5.5).empty());
  // Either side remains connected within itself.
  EXPECT_FALSE(map.find_path(9.5, 0.5, 1.5, 0.5).empty());
}

TEST(NativeMap2DPath, OnlyWallsBlock) {
  NativeMap2D map(10, 10, 1.0);
  map.add_door_obstacle(3.5, 0.5, false);
  map.add_map_object(3.5, 0.5, "crate", "box", true);
  map.add_zone("z", 0, 0, 10, 10);
  EXPECT_EQ(map.find_path(0.5, 0.5, 3.5, 0.5), (Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
}

TEST(NativeMap2DPath, StartInABlockedCellStillLeaves) {
  NativeMap2D map(10, 10, 1.0);
  block_cell(map, 0, 0);
  EXPECT_EQ(map.find_path(0.5, 0.5, 2.5, 0.5), (Points{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_TRUE(map.find_path(2.5, 0.5, 0.5, 0.5).empty());          // but it is never entered
  EXPECT_EQ(map.find_path(0.5, 0.5, 0.7, 0.7), (Points{{0, 0}}));  // same cell: given as is
}

TEST(NativeMap2DPath, EnclosedGoalIsUnreachableAndChangesAreSeen) {
  NativeMap2D map(20, 20, 1.0);
  EXPECT_FALSE(map.find_path(0.5, 0.5, 15.5, 15.5).empty());
  // A closed box of walls around cell (15, 15).
  map.add_wall(14.5, 14.5, 16.5, 14.5);
  map.add_wall(16.5, 14.5, 16.5, 16.5);
  map.add_wall(16.5, 16.5, 14.5, 16.5);
  map.add_wall(14.5, 16.5, 14.5, 14.5);
  EXPECT_TRUE(map.find_path(0.5, 0.5, 15.5, 15.5).empty());
  EXPECT_TRUE(map.find_path(0.5, 0.5, 15.5, 15.5, false).empty());
  // Starting inside the box reaches nothing outside it either.
  EXPECT_TRUE(map.find_path(15.5, 15.5, 0.5, 0.5).empty());
  map.clear();
  EXPECT_FALSE(map.find_path(0.5, 0.5, 15.5, 15.5).empty());
}

TEST(GridAstar, BoundOnExpandedCells) {
  std::vector<std::uint8_t> blocked(50 * 50, 0);
  const astar::GridView grid{50, 50, blocked.data()};
  std::vector<astar::Cell> path{{7, 7}};
  EXPECT_EQ(astar::grid_astar({0, 0}, {49, 0}, grid, true, path, 10), astar::SearchStatus::limit_reached);
  EXPECT_TRUE(path.empty());
  // Within the bound the result is the full search's.
  EXPECT_EQ(astar::grid_astar({0, 0}, {49, 0}, grid, true, path, 50), astar::SearchStatus::found);
  EXPECT_EQ(path.size(), 50u);
  EXPECT_EQ(path.front(), (astar::Cell{0, 0}));
  EXPECT_EQ(path.back(), (astar::Cell{49, 0}));
}

TEST(GridAstar, ExtremeStartCellsDoNotOverflow) {
  std::vector<std::uint8_t> blocked(4, 0);
  const astar::GridView grid{2, 2, blocked.data()};
  std::vector<astar::Cell> path;
  const std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  const std::int32_t hi = std::numeric_limits<std::int32_t>::max();
  for (astar::Cell start : {astar::Cell{lo, lo}, astar::Cell{hi, hi}, astar::Cell{lo, 0}}) {
    EXPECT_EQ(astar::grid_astar(start, {1, 1}, grid, true, path), astar::SearchStatus::no_path);
  }
  NativeMap2D map(10, 10, 1.0);
  EXPECT_TRUE(map.find_path(-1e300, 0.5, 1.5, 1.5).empty());
  EXPECT_TRUE(map.find_path(std::numeric_limits<double>::quiet_NaN(), 1e300, 1.5, 1.5).empty());
}

}  // namespace
}  // namespace tessal_core
