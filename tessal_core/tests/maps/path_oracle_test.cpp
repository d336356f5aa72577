// Our grid paths against two independent searches on 100 x 100 grids (random
// walls, mazes, rooms) under the same movement rules (orthogonal steps cost 1,
// diagonal steps sqrt(2), and only when both orthogonal cells beside the step
// are passable):
// - a plain Dijkstra written here, which gives the optimal length exactly;
// - libtcod's A*, through its cost-callback interface. It stops as soon as it
//   first reaches the goal, so its route may be slightly longer than optimal:
//   it must agree on whether a path exists and never be shorter than ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <queue>
#include <random>
#include <vector>

#include "tessal_core/src/maps/native_map_2d.hpp"
#include "tessal_core/src/maps/segment_geometry.hpp"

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
    if (dx != 0 && dy != 0 && (!passable(x + dx, y) || !passable(x, y + dy))) return false;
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

// A perfect maze: cells at odd coordinates are rooms, carved by a random
// depth-first walk; every other cell is wall. Corridors one cell wide.
Grid maze_grid(std::mt19937& rng) {
  Grid grid;
  std::fill(grid.blocked.begin(), grid.blocked.end(), 1);
  std::vector<std::pair<int, int>> stack{{1, 1}};
  grid.blocked[1 * kSide + 1] = 0;
  const int steps[4][2] = {{2, 0}, {-2, 0}, {0, 2}, {0, -2}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    std::vector<int> open;
    for (int d = 0; d < 4; ++d) {
      const int nx = x + steps[d][0], ny = y + steps[d][1];
      if (nx > 0 && ny > 0 && nx < kSide - 1 && ny < kSide - 1 && grid.blocked[ny * kSide + nx]) open.push_back(d);
    }
    if (open.empty()) {
      stack.pop_back();
      continue;
    }
    const int d = open[std::uniform_int_distribution<int>(0, static_cast<int>(open.size()) - 1)(rng)];
    grid.blocked[(y + steps[d][1] / 2) * kSide + (x + steps[d][0] / 2)] = 0;
    grid.blocked[(y + steps[d][1]) * kSide + (x + steps[d][0])] = 0;
    stack.push_back({x + steps[d][0], y + steps[d][1]});
  }
  return grid;
}

// Rooms: a lattice of walls every 10 to 16 cells with one-cell to three-cell
// doorways, some doorways left shut, and a few pillars inside the rooms.
Grid room_grid(std::mt19937& rng) {
  Grid grid;
  std::uniform_int_distribution<int> spacing(10, 16), gap(1, 3), chance(0, 9), coord(0, kSide - 1);
  std::vector<int> xs, ys;
  for (int x = spacing(rng); x < kSide; x += spacing(rng)) xs.push_back(x);
  for (int y = spacing(rng); y < kSide; y += spacing(rng)) ys.push_back(y);
  for (int x : xs)
    for (int y = 0; y < kSide; ++y) grid.blocked[y * kSide + x] = 1;
  for (int y : ys)
    for (int x = 0; x < kSide; ++x) grid.blocked[y * kSide + x] = 1;
  auto doorways = [&](const std::vector<int>& lines, bool vertical) {
    for (int line : lines) {
      for (int at = 3; at < kSide - 3; at += 8) {
        if (chance(rng) < 2) continue;  // shut
        for (int w = gap(rng); w > 0; --w) {
          const int i = at + w;
          if (vertical) grid.blocked[i * kSide + line] = 0;
          else grid.blocked[line * kSide + i] = 0;
        }
      }
    }
  };
  doorways(xs, true);
  doorways(ys, false);
  for (int i = 0; i < 40; ++i) grid.blocked[coord(rng) * kSide + coord(rng)] = 1;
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

struct Tally {
  int found = 0;
  int unreachable = 0;
  int libtcod_equal = 0;
};

// Checks our paths on `grid` for `pairs` random start/goal pairs (one goal in
// four may be a blocked cell) against the Dijkstra oracle and libtcod.
void check_grid(const Grid& grid, std::mt19937& rng, int pairs, Tally& tally) {
  std::uniform_int_distribution<int> coord(0, kSide - 1);
  NativeMap2D map(kSide, kSide, 1.0);
  for (int i = 0; i < kSide * kSide; ++i) {
    if (grid.blocked[i]) map.add_wall(i % kSide + 0.5, i / kSide + 0.5, i % kSide + 0.5, i / kSide + 0.5);
  }
  for (int pair = 0; pair < pairs; ++pair) {
    int sx, sy;
    do {
      sx = coord(rng);
      sy = coord(rng);
    } while (!grid.passable(sx, sy));
    int gx, gy;
    do {
      gx = coord(rng);
      gy = coord(rng);
    } while (pair % 4 != 0 && !grid.passable(gx, gy));
    if (sx == gx && sy == gy) continue;
    for (bool diagonals : {true, false}) {
      const auto points = map.find_path(sx + 0.5, sy + 0.5, gx + 0.5, gy + 0.5, diagonals);
      const double optimal = dijkstra(grid, sx, sy, gx, gy, diagonals);
      if (optimal == kUnreachable) {
        ++tally.unreachable;
        EXPECT_TRUE(points.empty()) << sx << "," << sy << " -> " << gx << "," << gy;
      } else {
        ++tally.found;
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
        if (std::fabs(theirs - optimal) < 1e-9) ++tally.libtcod_equal;
      }
#endif
    }
  }
}

void record(const Tally& tally) {
  ::testing::Test::RecordProperty("found", tally.found);
  ::testing::Test::RecordProperty("unreachable", tally.unreachable);
  ::testing::Test::RecordProperty("libtcod_equal", tally.libtcod_equal);
}

TEST(PathOracle, RandomGridsGiveOptimalLengths) {
  std::mt19937 rng(20240611);
  Tally tally;
  for (int round = 0; round < 16; ++round) check_grid(random_grid(rng, 30 + round * 6), rng, 12, tally);
  // The random grids must exercise both outcomes.
  EXPECT_GT(tally.found, 100);
  EXPECT_GT(tally.unreachable, 10);
  record(tally);
}

TEST(PathOracle, MazesGiveOptimalLengths) {
  std::mt19937 rng(77);
  Tally tally;
  for (int round = 0; round < 4; ++round) check_grid(maze_grid(rng), rng, 12, tally);
  EXPECT_GT(tally.found, 40);  // long winding routes, one per pair
  record(tally);
}

TEST(PathOracle, RoomMapsGiveOptimalLengths) {
  std::mt19937 rng(4242);
  Tally tally;
  for (int round = 0; round < 8; ++round) check_grid(room_grid(rng), rng, 12, tally);
  EXPECT_GT(tally.found, 80);
  EXPECT_GT(tally.unreachable, 0);  // shut doorways and blocked goals
  record(tally);
}

// Walkers follow a route as straight lines between the returned cell corners.
// On maps of free segments (any angle, any length, ends anywhere) no such line
// may meet a wall.
TEST(PathOracle, CornerLinesOfRoutesCrossNoWall) {
  std::mt19937 rng(9001);
  constexpr double kMapSide = 60.0;
  std::uniform_real_distribution<double> coord(0.0, kMapSide), length(2.0, 14.0), angle(0.0, 6.283185307179586);
  int routes = 0;
  int crossing = 0;
  for (int round = 0; round < 8; ++round) {
    NativeMap2D map(kMapSide, kMapSide, 1.0);
    std::vector<std::array<double, 4>> walls;
    for (int w = 0; w < 60; ++w) {
      const double x = coord(rng), y = coord(rng), l = length(rng), a = angle(rng);
      walls.push_back({x, y, x + l * std::cos(a), y + l * std::sin(a)});
      map.add_wall(walls.back()[0], walls.back()[1], walls.back()[2], walls.back()[3]);
    }
    for (int pair = 0; pair < 49; ++pair) {
      // A body stands in a free cell (the search leaves a blocked start cell,
      // but a walker inside a wall's cell is already in the wall).
      double sx, sy;
      do {
        sx = coord(rng);
        sy = coord(rng);
      } while (map.cell_blocked(static_cast<int>(sx), static_cast<int>(sy)));
      const auto points = map.find_path(sx, sy, coord(rng), coord(rng));
      if (points.size() < 2) continue;
      ++routes;
      bool crossed = false;
      for (std::size_t i = 1; i < points.size() && !crossed; ++i) {
        for (const auto& w : walls) {
          if (maps::segments_intersect({points[i - 1].x, points[i - 1].y}, {points[i].x, points[i].y},
                                       {w[0], w[1]}, {w[2], w[3]})) {
            crossed = true;
            break;
          }
        }
      }
      crossing += crossed ? 1 : 0;
    }
  }
  EXPECT_GT(routes, 150);
  EXPECT_EQ(crossing, 0) << "of " << routes << " routes";
}

}  // namespace
}  // namespace tessal_core
