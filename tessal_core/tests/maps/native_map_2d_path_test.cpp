#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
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

TEST(NativeMap2DPath, DiagonalStepNeedsBothOrthogonalCellsFree) {
  struct Case {
    std::vector<std::pair<int, int>> blocked;
    bool diagonals;
    Points want;
  };
  const Case cases[] = {
      // Both cells beside the step blocked: the corner is sealed.
      {{{1, 0}, {0, 1}}, true, {}},
      {{{1, 0}, {0, 1}}, false, {}},
      // One side blocked: the walker's line from corner to corner would run
      // through that cell, so the route takes two orthogonal steps instead.
      {{{1, 0}}, true, {{0, 0}, {0, 1}, {1, 1}}},
      {{{0, 1}}, true, {{0, 0}, {1, 0}, {1, 1}}},
      {{{1, 0}}, false, {{0, 0}, {0, 1}, {1, 1}}},
      // Both sides free: one diagonal step.
      {{}, true, {{0, 0}, {1, 1}}},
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
  // Runs through the cells (k, k) and exactly through their shared corners;
  // the cells beside each corner pass are blocked too, to be safe from
  // rounding, so the wall is a staircase two cells thick.
  map.add_wall(0.5, 0.5, 9.5, 9.5);
  EXPECT_TRUE(map.find_path(5.5, 0.5, 0.5, 5.5).empty());
  EXPECT_TRUE(map.cell_blocked(3, 3));
  EXPECT_TRUE(map.cell_blocked(3, 2));
  // Either side remains connected within itself.
  EXPECT_FALSE(map.find_path(9.5, 0.5, 2.5, 0.5).empty());
  EXPECT_FALSE(map.find_path(0.5, 9.5, 0.5, 2.5).empty());
}

// A wall blocks every cell it passes through, also those it only clips
// between two of its half-cell samples; a wall along a grid line blocks the
// cells that own the line (the ones above or right of it), not their
// neighbours.
TEST(NativeMap2DPath, WallBlocksEveryCellItPassesThrough) {
  struct Case {
    double x0, y0, x1, y1;
    std::vector<std::pair<int, int>> blocked;
  };
  const Case cases[] = {
      // A shallow wall crossing y = 1 at x = 1.05: it clips (1, 0) between two
      // samples (at x 0.64 and 1.19).
      {0.1, 0.9, 3.9, 1.3, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {3, 1}}},
      // Along the grid line y = 3: row 3 only.
      {1.0, 3.0, 4.0, 3.0, {{1, 3}, {2, 3}, {3, 3}, {4, 3}}},
      // Along x = 2: column 2 only.
      {2.0, 0.5, 2.0, 2.5, {{2, 0}, {2, 1}, {2, 2}}},
      // A short wall past the corner (2, 1): through (1, 1), (1, 0), (2, 0).
      {1.8, 1.1, 2.1, 0.8, {{1, 1}, {1, 0}, {2, 0}}},
  };
  for (const Case& c : cases) {
    NativeMap2D map(10, 10, 1.0);
    map.add_wall(c.x0, c.y0, c.x1, c.y1);
    std::vector<std::pair<int, int>> got;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x)
        if (map.cell_blocked(x, y)) got.emplace_back(x, y);
    std::sort(got.begin(), got.end());
    std::vector<std::pair<int, int>> want = c.blocked;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
  }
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

// A U-shaped wall of side 600 on a 2048 x 2048 map: reaching the goal inside
// the U from behind its base closes far more than 2^18 cells, yet the goal is
// reachable, so it must be found.
TEST(NativeMap2DPath, LongDetourOnTheLargestMapIsFound) {
  NativeMap2D map(2048, 2048, 1.0);
  map.add_wall(700.5, 700.5, 1300.5, 700.5);   // base
  map.add_wall(700.5, 700.5, 700.5, 1300.5);   // left arm
  map.add_wall(1300.5, 700.5, 1300.5, 1300.5); // right arm
  const auto search = map.search_path(1000.5, 600.5, 1000.5, 800.5);
  ASSERT_EQ(search.status, NativeMap2D::PathStatus::found);
  EXPECT_EQ(search.points.front(), (NativeMap2D::PathPoint{1000, 600}));
  EXPECT_EQ(search.points.back(), (NativeMap2D::PathPoint{1000, 800}));
  EXPECT_GT(search.points.size(), 600u);  // around an arm's end, not through the base
  EXPECT_EQ(map.find_path(1000.5, 600.5, 1000.5, 800.5), search.points);
  // The large grid's arrays are the call's own: the thread keeps at most the
  // small-grid workspace afterwards.
  EXPECT_LE(astar::retained_workspace_bytes(), astar::kRetainedWorkspaceCells * 24);
}

TEST(NativeMap2DPath, StatusTellsUnreachableFromGaveUp) {
  NativeMap2D map(100, 100, 1.0);
  map.add_wall(50.5, -1, 50.5, 101);
  using Status = NativeMap2D::PathStatus;
  struct Case {
    double gx;
    std::size_t budget;
    Status want;
  };
  const Case cases[] = {
      {80.5, astar::kNoExpansionLimit, Status::unreachable},  // walled off
      {80.5, 5, Status::unreachable},                         // known at once, whatever the budget
      {200.5, 5, Status::unreachable},                        // outside the grid
      {40.5, 5, Status::gave_up},                             // reachable, budget too small
      {40.5, astar::kNoExpansionLimit, Status::found},
  };
  for (const Case& c : cases) {
    const auto search = map.search_path(0.5, 0.5, c.gx, 90.5, true, c.budget);
    EXPECT_EQ(search.status, c.want) << c.gx << " budget " << c.budget;
    EXPECT_EQ(search.points.empty(), c.want != Status::found);
  }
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
