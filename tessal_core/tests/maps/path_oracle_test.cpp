// Our grid paths against two independent searches on random 100 x 100 grids
// under the same movement rules (orthogonal steps cost 1, diagonal steps
// sqrt(2), never between two impassable orthogonal cells):
// - a plain Dijkstra written here, which gives the optimal length exactly;
// - libtcod's A*, through its cost-callback interface. It stops as soon as it
//   first reaches the goal, so its route may be slightly longer than optimal:
//   it must agree on whether a path exists and never be shorter than ours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

#include "tessal_core/src/maps/native_map_2d.hpp"

#if TESSAL_HAVE_LIBTCOD
#include <libtcod.h>
#endif

namespace tessal_core {
namespace {

constexpr int kSide = 100;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kUnreachable = std::numeric_limits<double>::infinity();

struct Grid {
  std::vector<std::uint8_t> blocked = std::vector<std::uint8_t>(kSide * kSide, 0);
  bool passable(int x, int y) const {
    return x >= 0 && y >= 0 && x < kSide && y < kSide && !blocked[y * kSide + x];
  }
  // The movement rule under test, shared by both oracles.
  bool may_step(int x, int y, int dx, int dy) const {
    if (!passable(x + dx, y + dy)) return false;
    if (dx != 0 && dy != 0 && !passable(x + dx, y) && !passable(x, y + dy)) return false;
    return true;
  }
};

// Random straight walls of cells in the eight directions (they leave
// corner-touching gaps when diagonal), plus scattered single blocks.
Grid random_grid(std::mt19937& rng, int walls) {
  Grid grid;
  std::uniform_int_distribution<int> coord(0, kSide - 1), dir(-1, 1), length(3, 30);
  for (int w = 0; w < walls; ++w) {
    int x = coord(rng), y = coord(rng), dx = dir(rng), dy = dir(rng);
    if (dx == 0 && dy == 0) dx = 1;
    for (int n = length(rng); n > 0; --n, x += dx, y += dy) {
      if (x >= 0 && y >= 0 && x < kSide && y < kSide) grid.blocked[y * kSide + x] = 1;
    }
  }
  for (int i = 0; i < kSide * kSide / 50; ++i) grid.blocked[coord(rng) * kSide + coord(rng)] = 1;
  return grid;
}

double dijkstra(const Grid& grid, int sx, int sy, int gx, int gy, bool diagonals) {
  std::vector<double> dist(kSide * kSide, kUnreachable);
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
  dist[sy * kSide + sx] = 0.0;
  open.push({0.0, sy * kSide + sx});
  while (!open.empty()) {
    auto [d, at] = open.top();
    open.pop();
    if (d > dist[at]) continue;
    const int x = at % kSide, y = at / kSide;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx == 0 && dy == 0) || (!diagonals && dx != 0 && dy != 0) || !grid.may_step(x, y, dx, dy))
          continue;
        const int n = (y + dy) * kSide + (x + dx);
        const double nd = d + (dx != 0 && dy != 0 ? kSqrt2 : 1.0);
        if (nd < dist[n]) {
          dist[n] = nd;
          open.push({nd, n});
        }
      }
    }
  }
  return dist[gy * kSide + gx];
}

// Checks every step of a cell path against the movement rule; returns its cost.
double checked_cost(const Grid& grid, const std::vector<std::pair<int, int>>& cells, bool diagonals) {
  double cost = 0.0;
  for (std::size_t i = 1; i < cells.size(); ++i) {
    const int dx = cells[i].first - cells[i - 1].first;
    const int dy = cells[i].second - cells[i - 1].second;
    EXPECT_TRUE(std::abs(dx) <= 1 && std::abs(dy) <= 1 && (dx != 0 || dy != 0)) << "step " << i;
    EXPECT_TRUE(diagonals || dx == 0 || dy == 0) << "diagonal step " << i;
    EXPECT_TRUE(grid.may_step(cells[i - 1].first, cells[i - 1].second, dx, dy)) << "illegal step " << i;
    cost += (dx != 0 && dy != 0) ? kSqrt2 : 1.0;
  }
  return cost;
}

#if TESSAL_HAVE_LIBTCOD
float tcod_cost(int x_from, int y_from, int x_to, int y_to, void* user_data) {
  const Grid& grid = *static_cast<const Grid*>(user_data);
  return grid.may_step(x_from, y_from, x_to - x_from, y_to - y_from) ? 1.0f : 0.0f;
}

// libtcod's route cost, or infinity when it finds none.
double libtcod_cost(const Grid& grid, int sx, int sy, int gx, int gy, bool diagonals) {
  TCOD_path_t path = TCOD_path_new_using_function(kSide, kSide, tcod_cost, const_cast<Grid*>(&grid),
                                                  diagonals ? static_cast<float>(kSqrt2) : 0.0f);
  double cost = kUnreachable;
  if (TCOD_path_compute(path, sx, sy, gx, gy)) {
    std::vector<std::pair<int, int>> cells{{sx, sy}};
    for (int i = 0; i < TCOD_path_size(path); ++i) {
      int x = 0, y = 0;
      TCOD_path_get(path, i, &x, &y);
      cells.emplace_back(x, y);
    }
    cost = checked_cost(grid, cells, diagonals);
  }
  TCOD_path_delete(path);
  return cost;
}
#endif

TEST(PathOracle, RandomGridsGiveOptimalLengths) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> coord(0, kSide - 1);
  int found = 0, unreachable = 0, libtcod_equal = 0;
  for (int round = 0; round < 16; ++round) {
    const Grid grid = random_grid(rng, 30 + round * 6);
    NativeMap2D map(kSide, kSide, 1.0);
    for (int i = 0; i < kSide * kSide; ++i) {
      if (grid.blocked[i]) map.add_wall(i % kSide + 0.5, i / kSide + 0.5, i % kSide + 0.5, i / kSide + 0.5);
    }
    for (int pair = 0; pair < 12; ++pair) {
      int sx, sy;
      do {
        sx = coord(rng);
        sy = coord(rng);
      } while (!grid.passable(sx, sy));
      int gx, gy;
      do {  // one goal in four may be a blocked cell
        gx = coord(rng);
        gy = coord(rng);
      } while (pair % 4 != 0 && !grid.passable(gx, gy));
      if (sx == gx && sy == gy) continue;
      for (bool diagonals : {true, false}) {
        const auto points = map.find_path(sx + 0.5, sy + 0.5, gx + 0.5, gy + 0.5, diagonals);
        const double optimal = dijkstra(grid, sx, sy, gx, gy, diagonals);
        if (optimal == kUnreachable) {
          ++unreachable;
          EXPECT_TRUE(points.empty()) << sx << "," << sy << " -> " << gx << "," << gy;
        } else {
          ++found;
          ASSERT_FALSE(points.empty()) << sx << "," << sy << " -> " << gx << "," << gy;
          std::vector<std::pair<int, int>> cells;
          for (const auto& p : points) cells.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
          EXPECT_EQ(cells.front(), std::make_pair(sx, sy));
          EXPECT_EQ(cells.back(), std::make_pair(gx, gy));
          // Distinct step mixes differ in cost by far more than this.
          EXPECT_NEAR(checked_cost(grid, cells, diagonals), optimal, 1e-9)
              << sx << "," << sy << " -> " << gx << "," << gy << " diagonals " << diagonals;
        }
#if TESSAL_HAVE_LIBTCOD
        const double theirs = libtcod_cost(grid, sx, sy, gx, gy, diagonals);
        EXPECT_EQ(theirs == kUnreachable, optimal == kUnreachable);
        if (optimal != kUnreachable) {
          EXPECT_GE(theirs, optimal - 1e-9);
          if (std::fabs(theirs - optimal) < 1e-9) ++libtcod_equal;
        }
#endif
      }
    }
  }
  // The random grids must exercise both outcomes.
  EXPECT_GT(found, 100);
  EXPECT_GT(unreachable, 10);
  RecordProperty("found", found);
  RecordProperty("unreachable", unreachable);
  RecordProperty("libtcod_equal", libtcod_equal);
}

}  // namespace
}  // namespace tessal_core
