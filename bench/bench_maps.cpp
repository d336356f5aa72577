// Map geometry speed, side by side with libtcod's A* on the same grids.
//
// The grid is 300 x 200 cells (cell size 1) with a few hundred walls: mostly
// straight runs and some diagonal ones, plus one walled-in room whose centre
// cannot be reached. The same blocked cells (read back from our map) feed
// libtcod in two ways: through its cost callback with our movement rule (a
// diagonal step only when both orthogonal cells beside it are free), and
// through its own walkability map (its default rule, which cuts corners).
// The largest map the native map allows, 2048 x 2048 with walls at the same
// density, repeats the path cases (the "_2048" benchmarks): ours keeps no
// search arrays of that size between queries, libtcod keeps its own.
//
// Paths are timed for short (about 10 to 25 cells), long (across the map) and
// unreachable goals. Ours answers an unreachable goal from region labels that
// it rebuilds once after each geometry change; that rebuild and our search
// without the shortcut are timed too. Line-of-sight and audio-ray queries run
// over the same walls, with doors and obstacle objects added. Ours and
// libtcod take turns, several runs each, and the summary prints the median
// and range of each (bench/support/alternation.hpp).
#include <benchmark/benchmark.h>
#include <libtcod.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/alternation.hpp"
#include "tessal_core/src/astar/grid_astar.hpp"
#include "tessal_core/src/astar/grid_components.hpp"
#include "tessal_core/src/maps/native_map_2d.hpp"

namespace {

using tessal_core::NativeMap2D;
namespace astar = tessal_core::astar;

constexpr int kCols = 300;
constexpr int kRows = 200;
constexpr int kWalls = 400;
constexpr int kBigSide = 2048;
// The same wall density on the large map.
constexpr int kBigWalls = kWalls * kBigSide / kCols * kBigSide / kRows;
constexpr int kQueries = 64;  // distinct queries cycled through per benchmark

struct Query {
  int sx, sy, gx, gy;
};

struct World {
  int cols;
  int rows;
  std::vector<std::uint8_t> blocked;
  NativeMap2D map;
  TCOD_map_t tcod_map;
  std::vector<Query> short_queries, long_queries, unreachable_queries;
  std::vector<std::pair<std::pair<double, double>, std::pair<double, double>>> rays;

  bool passable(int x, int y) const {
    return x >= 0 && y >= 0 && x < cols && y < rows && blocked[y * cols + x] == 0;
  }
  astar::GridView view() const { return {cols, rows, blocked.data()}; }

  // A wall between two cell centres.
  void wall(int x0, int y0, int x1, int y1) { map.add_wall(x0 + 0.5, y0 + 0.5, x1 + 0.5, y1 + 0.5, "brick"); }

  World(int cols_, int rows_, int walls)
      : cols(cols_),
        rows(rows_),
        blocked(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_), 0),
        map(cols_, rows_, 1.0),
        tcod_map(TCOD_map_new(cols_, rows_)) {
    const int kCols = cols, kRows = rows, kWalls = walls;
    const int cx = cols / 2, cy = rows / 2;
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
    // A closed room around the centre.
    wall(cx - 4, cy - 4, cx + 4, cy - 4);
    wall(cx + 4, cy - 4, cx + 4, cy + 4);
    wall(cx + 4, cy + 4, cx - 4, cy + 4);
    wall(cx - 4, cy + 4, cx - 4, cy - 4);
    // The local copy of the blocked cells is the map's own.
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kCols; ++x) blocked[y * kCols + x] = map.cell_blocked(x, y) ? 1 : 0;
    }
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
    for (int y = cy - 3; y <= cy + 3 && room_x < 0; ++y) {
      for (int x = cx - 3; x <= cx + 3 && room_x < 0; ++x) {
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
  static World instance(kCols, kRows, kWalls);
  return instance;
}

World& big_world() {
  static World instance(kBigSide, kBigSide, kBigWalls);
  return instance;
}

float tcod_rule(int x_from, int y_from, int x_to, int y_to, void* user_data) {
  const World& w = *static_cast<const World*>(user_data);
  if (!w.passable(x_to, y_to)) return 0.0f;
  if (x_to != x_from && y_to != y_from && (!w.passable(x_to, y_from) || !w.passable(x_from, y_to))) return 0.0f;
  return 1.0f;
}

const std::vector<Query>& queries_of(int kind, World& w = world()) {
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
  TCOD_path_t path = TCOD_path_new_using_function(w.cols, w.rows, tcod_rule, &w, 1.41421356f);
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

// The largest map: long and unreachable goals (range 1 and 2; 0 is short).
void BM_Ours_FindPath_2048(benchmark::State& state) {
  World& w = big_world();
  const auto& queries = queries_of(static_cast<int>(state.range(0)), w);
  std::size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    benchmark::DoNotOptimize(w.map.find_path(q.sx + 0.5, q.sy + 0.5, q.gx + 0.5, q.gy + 0.5));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["retained_bytes"] = static_cast<double>(astar::retained_workspace_bytes());
  label(state);
}
BENCHMARK(BM_Ours_FindPath_2048)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_Libtcod_AStar_SameRule_2048(benchmark::State& state) {
  World& w = big_world();
  const auto& queries = queries_of(static_cast<int>(state.range(0)), w);
  TCOD_path_t path = TCOD_path_new_using_function(w.cols, w.rows, tcod_rule, &w, 1.41421356f);
  std::size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ % queries.size()];
    benchmark::DoNotOptimize(TCOD_path_compute(path, q.sx, q.sy, q.gx, q.gy));
  }
  TCOD_path_delete(path);
  state.SetItemsProcessed(state.iterations());
  label(state);
}
BENCHMARK(BM_Libtcod_AStar_SameRule_2048)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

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

std::vector<bench_support::Comparison> comparisons() {
  std::vector<bench_support::Comparison> out;
  const char* kinds[] = {"short", "long", "unreachable"};
  for (int k = 0; k < 3; ++k) {
    const std::string arg = "/" + std::to_string(k);
    out.push_back({"BM_Ours_FindPath" + arg, "BM_Libtcod_AStar_SameRule" + arg,
                   std::string(kinds[k]) + " paths, 300 x 200, libtcod with our movement rule"});
    out.push_back({"BM_Ours_FindPath" + arg, "BM_Libtcod_AStar_OwnMap" + arg,
                   std::string(kinds[k]) + " paths, 300 x 200, libtcod on its own map (cuts corners)"});
    out.push_back({"BM_Ours_FindPath_2048" + arg, "BM_Libtcod_AStar_SameRule_2048" + arg,
                   std::string(kinds[k]) + " paths, 2048 x 2048, libtcod with our movement rule"});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::run_alternating(argc, argv,
                                 "libtcod's A* (TCOD_path_compute) on the same blocked cells, through its "
                                 "cost callback with our movement rule and on its own walkability map.",
                                 comparisons());
  return 0;
}
