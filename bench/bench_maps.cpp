// Map geometry speed, side by side with libtcod's A* on the same grids.
//
// The grid is 300 x 200 cells (cell size 1) with a few hundred walls: mostly
// straight runs and some diagonal ones, plus one walled-in room whose centre
// cannot be reached. The same blocked cells feed libtcod in two ways: through
// its cost callback with our movement rule (no diagonal step between two
// blocked orthogonal cells), and through its own walkability map (its default
// rule, which cuts such corners).
//
// Paths are timed for short (about 10 to 25 cells), long (across the map) and
// unreachable goals. Ours answers an unreachable goal from region labels that
// it rebuilds once after each geometry change; that rebuild and our search
// without the shortcut are timed too. Line-of-sight and audio-ray queries run
// over the same walls, with doors and obstacle objects added.
#include <benchmark/benchmark.h>
#include <libtcod.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "tessal_core/src/astar/grid_astar.hpp"
#include "tessal_core/src/astar/grid_components.hpp"
#include "tessal_core/src/maps/native_map_2d.hpp"

namespace {

using tessal_core::NativeMap2D;
namespace astar = tessal_core::astar;

constexpr int kCols = 300;
constexpr int kRows = 200;
constexpr int kWalls = 400;
constexpr int kQueries = 64;  // distinct queries cycled through per benchmark

struct Query {
  int sx, sy, gx, gy;
};

struct World {
  std::vector<std::uint8_t> blocked = std::vector<std::uint8_t>(kCols * kRows, 0);
  NativeMap2D map{kCols, kRows, 1.0};
  TCOD_map_t tcod_map = TCOD_map_new(kCols, kRows);
  std::vector<Query> short_queries, long_queries, unreachable_queries;
  std::vector<std::pair<std::pair<double, double>, std::pair<double, double>>> rays;

  bool passable(int x, int y) const {
    return x >= 0 && y >= 0 && x < kCols && y < kRows && blocked[y * kCols + x] == 0;
  }
  astar::GridView view() const { return {kCols, kRows, blocked.data()}; }

  // A wall between two cell centres; axis-aligned or at 45 degrees it blocks
  // exactly the cells between them, which the local copy records.
  void wall(int x0, int y0, int x1, int y1) {
    map.add_wall(x0 + 0.5, y0 + 0.5, x1 + 0.5, y1 + 0.5, "brick");
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    const int dx = (x1 > x0) - (x1 < x0), dy = (y1 > y0) - (y1 < y0);
    for (int i = 0; i <= steps; ++i) {
      const int x = x0 + dx * i, y = y0 + dy * i;
      if (x >= 0 && y >= 0 && x < kCols && y < kRows) blocked[y * kCols + x] = 1;
    }
  }

  World() {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> col(0, kCols - 1), row(0, kRows - 1), length(4, 30), kind(0, 9);
    for (int i = 0; i < kWalls; ++i) {
      const int x = col(rng), y = row(rng), n = length(rng);
      switch (kind(rng)) {
        case 0:
          wall(x, y, std::min(x + n, kCols - 1), std::min(y + n, kRows - 1));
          break;
        case 1:
          wall(x, y, std::min(x + n, kCols - 1), std::max(y - n, 0));
          break;
        default:
          if (kind(rng) < 5)
            wall(x, y, std::min(x + n, kCols - 1), y);
          else
            wall(x, y, x, std::min(y + n, kRows - 1));
      }
    }
    // A closed room around (150, 100).
    wall(146, 96, 154, 96);
    wall(154, 96, 154, 104);
    wall(154, 104, 146, 104);
    wall(146, 104, 146, 96);
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kCols; ++x) TCOD_map_set_properties(tcod_map, x, y, true, passable(x, y));
    }
    for (int i = 0; i < 60; ++i) map.add_door_obstacle(col(rng) + 0.5, row(rng) + 0.5, i % 2 == 0);
    for (int i = 0; i < 60; ++i)
      map.add_map_object(col(rng) + 0.5, row(rng) + 0.5, "crate", "box", true, "wood");

    // Queries whose goals our search reaches (checked once here).
    std::uniform_int_distribution<int> offset(-18, 18);
    auto reachable = [&](const Query& q) {
      return !map.find_path(q.sx + .5, q.sy + .5, q.gx + .5, q.gy + .5).empty();
    };
    while (short_queries.size() < kQueries) {
      Query q{col(rng), row(rng), 0, 0};
      q.gx = q.sx + offset(rng);
      q.gy = q.sy + offset(rng);
      if (passable(q.sx, q.sy) && passable(q.gx, q.gy) &&
          std::abs(q.gx - q.sx) + std::abs(q.gy - q.sy) >= 10 && reachable(q)) {
        short_queries.push_back(q);
      }
    }
    std::uniform_int_distribution<int> left(0, 20), right(kCols - 21, kCols - 1);
    while (long_queries.size() < kQueries) {
      Query q{left(rng), row(rng), right(rng), row(rng)};
      if (passable(q.sx, q.sy) && passable(q.gx, q.gy) && reachable(q)) long_queries.push_back(q);
    }
    // Goal: a free cell inside the room (random walls may cross it too).
    int room_x = -1, room_y = -1;
    for (int y = 97; y <= 103 && room_x < 0; ++y) {
      for (int x = 147; x <= 153 && room_x < 0; ++x) {
        if (passable(x, y)) room_x = x, room_y = y;
      }
    }
    while (unreachable_queries.size() < kQueries) {
      Query q{col(rng), row(rng), room_x, room_y};
      // Starts in the open (connected to a long query's start), so a search
      // without a shortcut floods most of the map.
      const Query open{q.sx, q.sy, long_queries[0].sx, long_queries[0].sy};
      if (passable(q.sx, q.sy) && reachable(open)) unreachable_queries.push_back(q);
    }
    std::uniform_real_distribution<double> x(0, kCols), y(0, kRows), d(-40, 40);
    for (int i = 0; i < kQueries; ++i) {
      const double sx = x(rng), sy = y(rng);
      rays.push_back({{sx, sy}, {sx + d(rng), sy + d(rng)}});
    }
  }
  ~World() { TCOD_map_delete(tcod_map); }
};

World& world() {
  static World instance;
  return instance;
}

float tcod_rule(int x_from, int y_from, int x_to, int y_to, void* user_data) {
  const World& w = *static_cast<const World*>(user_data);
  if (!w.passable(x_to, y_to)) return 0.0f;
  if (x_to != x_from && y_to != y_from && !w.passable(x_to, y_from) && !w.passable(x_from, y_to)) return 0.0f;
  return 1.0f;
}

const std::vector<Query>& queries_of(int kind) {
  World& w = world();
  return kind == 0 ? w.short_queries : kind == 1 ? w.long_queries : w.unreachable_queries;
}

void label(benchmark::State& state) {
  static const char* names[] = {"short", "long", "unreachable"};
  state.SetLabel(names[state.range(0)]);
}

void BM_Ours_FindPath(benchmark::State& state) {
  World& w = world();
  const auto& queries = queries_of(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    benchmark::DoNotOptimize(w.map.find_path(q.sx + 0.5, q.sy + 0.5, q.gx + 0.5, q.gy + 0.5));
  }
  state.SetItemsProcessed(state.iterations());
  label(state);
}
BENCHMARK(BM_Ours_FindPath)->DenseRange(0, 2);

// The search alone, without the region shortcut: what an unreachable goal
// would cost if the labels were not there.
void BM_Ours_SearchOnly(benchmark::State& state) {
  World& w = world();
  const auto& queries = queries_of(static_cast<int>(state.range(0)));
  const astar::GridView grid = w.view();
  std::vector<astar::Cell> path;
  std::size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    benchmark::DoNotOptimize(astar::grid_astar({q.sx, q.sy}, {q.gx, q.gy}, grid, true, path));
  }
  state.SetItemsProcessed(state.iterations());
  label(state);
}
BENCHMARK(BM_Ours_SearchOnly)->DenseRange(0, 2);

// Relabelling the regions, paid by the first path query after a change.
void BM_Ours_RegionRelabel(benchmark::State& state) {
  World& w = world();
  astar::GridComponents components;
  for (auto _ : state) {
    components.build(w.view());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ours_RegionRelabel);

void BM_Libtcod_AStar_SameRule(benchmark::State& state) {
  World& w = world();
  const auto& queries = queries_of(static_cast<int>(state.range(0)));
  TCOD_path_t path = TCOD_path_new_using_function(kCols, kRows, tcod_rule, &w, 1.41421356f);
  std::size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    benchmark::DoNotOptimize(TCOD_path_compute(path, q.sx, q.sy, q.gx, q.gy));
  }
  TCOD_path_delete(path);
  state.SetItemsProcessed(state.iterations());
  label(state);
}
BENCHMARK(BM_Libtcod_AStar_SameRule)->DenseRange(0, 2);

void BM_Libtcod_AStar_OwnMap(benchmark::State& state) {
  World& w = world();
  const auto& queries = queries_of(static_cast<int>(state.range(0)));
  TCOD_path_t path = TCOD_path_new_using_map(w.tcod_map, 1.41421356f);
  std::size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    benchmark::DoNotOptimize(TCOD_path_compute(path, q.sx, q.sy, q.gx, q.gy));
  }
  TCOD_path_delete(path);
  state.SetItemsProcessed(state.iterations());
  label(state);
}
BENCHMARK(BM_Libtcod_AStar_OwnMap)->DenseRange(0, 2);

void BM_Ours_LineOfSight(benchmark::State& state) {
  World& w = world();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [s, e] = w.rays[i++ % w.rays.size()];
    benchmark::DoNotOptimize(w.map.check_line_of_sight(s.first, s.second, e.first, e.second));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ours_LineOfSight);

void BM_Ours_AudioRay(benchmark::State& state) {
  World& w = world();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [s, e] = w.rays[i++ % w.rays.size()];
    benchmark::DoNotOptimize(w.map.evaluate_audio_ray(s.first, s.second, e.first, e.second));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ours_AudioRay);

}  // namespace

BENCHMARK_MAIN();
