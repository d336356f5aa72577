// Map2D speed and memory, side by side with libtcod's A*.
//
// The map is 300 x 200 units, cell size 1, with a few hundred random walls
// added through Map2D::add_wall (so they reach every structure: the wall grid,
// the acoustic segments, the native map). libtcod searches the same blocked
// cells, read back from the native map's own walls.
//
// Path queries: cold (every request new, so each one searches and then fills
// the bounded cache) and warm (64 requests cycled, every one a cache hit).
// Path cache memory: a simulated 30-minute match in which 24 zombies chase
// 4 moving players and re-plan twice a second; the counters report the
// cache's entries and stored points (bounded) at the end.
// Acoustic rebuild: 1,000 segments plus 40 doors, a full native rebuild per
// iteration; the target is well under one 16.7 ms frame.
// Ours and libtcod take turns, several runs each (bench/support/alternation.hpp).
#include <benchmark/benchmark.h>
#include <libtcod.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/alternation.hpp"
#include "tessal/maps/map2d.hpp"

namespace {

using tessal::maps::Map2D;
using tessal::maps::PathCache;
using tessal::maps::Position;

constexpr int kCols = 300;
constexpr int kRows = 200;
constexpr int kWalls = 400;
constexpr int kQueries = 64;

struct World {
  std::unique_ptr<Map2D> map = std::make_unique<Map2D>("bench", kCols, kRows, 1.0, false, 10.0, true);
  TCOD_map_t tcod_map = TCOD_map_new(kCols, kRows);
  std::vector<std::pair<Position, Position>> queries;

  World() {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> col(0, kCols - 1), row(0, kRows - 1), length(4, 30), kind(0, 9);
    // Walls run between cell centres along one axis, so the cells they block
    // are exactly the cells between their ends; libtcod gets the same cells.
    std::vector<std::uint8_t> blocked(kCols * kRows, 0);
    for (int i = 0; i < kWalls; ++i) {
      const int x = col(rng), y = row(rng), n = length(rng);
      const bool along_x = kind(rng) < 5;
      const int x1 = along_x ? std::min(x + n, kCols - 1) : x;
      const int y1 = along_x ? y : std::min(y + n, kRows - 1);
      map->add_wall({x + 0.5, 0, y + 0.5}, {x1 + 0.5, 0, y1 + 0.5});
      for (int cx = x; cx <= x1; ++cx) {
        for (int cy = y; cy <= y1; ++cy) blocked[cy * kCols + cx] = 1;
      }
    }
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kCols; ++x)
        TCOD_map_set_properties(tcod_map, x, y, true, blocked[y * kCols + x] == 0);
    }
    std::uniform_int_distribution<int> offset(-25, 25);
    while (queries.size() < kQueries) {
      const int sx = col(rng), sy = row(rng);
      const int gx = std::clamp(sx + offset(rng), 0, kCols - 1),
                gy = std::clamp(sy + offset(rng), 0, kRows - 1);
      if (!TCOD_map_is_walkable(tcod_map, sx, sy) || !TCOD_map_is_walkable(tcod_map, gx, gy)) continue;
      queries.push_back({{sx + 0.5, 0, sy + 0.5}, {gx + 0.5, 0, gy + 0.5}});
    }
  }
  ~World() { TCOD_map_delete(tcod_map); }
};

World& world() {
  static World instance;
  return instance;
}

// Every request is new: a tiny offset keeps the key unique while the cells stay the same.
void BM_Map2D_FindPath_Cold(benchmark::State& state) {
  World& w = world();
  std::size_t i = 0;
  double jitter = 0.0;
  for (auto _ : state) {
    const auto& [start, end] = w.queries[i++ % w.queries.size()];
    jitter += 1e-7;
    if (jitter > 0.4) jitter = 0.0;
    benchmark::DoNotOptimize(w.map->find_path({start.x + jitter, 0, start.z}, end));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Map2D_FindPath_Cold);

void BM_Map2D_FindPath_Warm(benchmark::State& state) {
  World& w = world();
  for (const auto& [start, end] : w.queries) w.map->find_path(start, end);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [start, end] = w.queries[i++ % w.queries.size()];
    benchmark::DoNotOptimize(w.map->find_path(start, end));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Map2D_FindPath_Warm);

void BM_Libtcod_AStar(benchmark::State& state) {
  World& w = world();
  TCOD_path_t path = TCOD_path_new_using_map(w.tcod_map, 1.41421356f);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [start, end] = w.queries[i++ % w.queries.size()];
    benchmark::DoNotOptimize(TCOD_path_compute(path, static_cast<int>(start.x), static_cast<int>(start.z),
                                               static_cast<int>(end.x), static_cast<int>(end.z)));
  }
  TCOD_path_delete(path);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Libtcod_AStar);

// 30 minutes of a match: 24 zombies walk toward the nearest of 4 wandering
// players and re-plan every half second, each from where it now stands.
void BM_Map2D_PathCacheMemory_30MinMatch(benchmark::State& state) {
  constexpr int kZombies = 24;
  constexpr int kPlayers = 4;
  constexpr double kReplanSeconds = 0.5;
  constexpr double kMatchSeconds = 30 * 60;
  constexpr double kZombieSpeed = 2.0;  // units per second
  for (auto _ : state) {
    state.PauseTiming();
    World& w = world();
    Map2D map("match", kCols, kRows, 1.0, false, 10.0, true);
    for (const auto& s : w.map->acoustic_wall_segments()) map.add_wall(s.start, s.end);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ux(1, kCols - 1), uz(1, kRows - 1), step(-1.5, 1.5);
    std::vector<Position> zombies(kZombies), players(kPlayers);
    auto place = [&] {
      for (;;) {
        if (auto p = map.get_closest_valid_position({ux(rng), 0, uz(rng)})) return *p;
      }
    };
    for (auto& z : zombies) z = place();
    for (auto& p : players) p = place();
    std::size_t peak_entries = 0, peak_points = 0, searches = 0;
    state.ResumeTiming();
    for (double t = 0; t < kMatchSeconds; t += kReplanSeconds) {
      for (auto& p : players) {
        const Position moved{std::clamp(p.x + step(rng), 0.5, kCols - 0.5), 0,
                             std::clamp(p.z + step(rng), 0.5, kRows - 0.5)};
        if (map.is_valid_position(moved)) p = moved;
      }
      for (auto& z : zombies) {
        const Position* target = &players[0];
        for (const auto& p : players) {
          if (std::hypot(p.x - z.x, p.z - z.z) < std::hypot(target->x - z.x, target->z - z.z)) target = &p;
        }
        const auto path = map.find_path(z, *target);
        ++searches;
        if (path.size() > 1) {
          // Walk along the path for one re-plan interval.
          const Position& next = path[std::min<std::size_t>(path.size() - 1, 2)];
          const double dx = next.x - z.x, dz = next.z - z.z, d = std::hypot(dx, dz);
          const double go = std::min(d, kZombieSpeed * kReplanSeconds);
          if (d > 0) z = {z.x + dx / d * go, 0, z.z + dz / d * go};
        }
      }
      peak_entries = std::max(peak_entries, map.path_cache().size());
      peak_points = std::max(peak_points, map.path_cache().stored_points());
    }
    state.counters["searches"] = static_cast<double>(searches);
    state.counters["cache_entries_peak"] = static_cast<double>(peak_entries);
    state.counters["cache_capacity"] = static_cast<double>(map.path_cache().capacity());
    state.counters["cache_points_peak"] = static_cast<double>(peak_points);
    // A point is three doubles; each entry also has its key and list/hash nodes (~96 bytes).
    state.counters["cache_bytes_peak_est"] = static_cast<double>(
        peak_points * sizeof(Position) + peak_entries * (sizeof(tessal::maps::PathKey) + 96));
  }
}
BENCHMARK(BM_Map2D_PathCacheMemory_30MinMatch)->Iterations(1)->Unit(benchmark::kMillisecond);

// A full acoustic rebuild: 1,000 static segments, 40 doors (half closed), 12 zones.
void BM_Map2D_AcousticRebuild_1000Segments(benchmark::State& state) {
  Map2D map("acoustic", kCols, kRows, 1.0, false, 10.0, true);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> ux(0, kCols), uz(0, kRows), len(-15, 15);
  const char* materials[] = {"brick", "concrete", "wood", "glass", "metal"};
  for (int i = 0; i < 1000; ++i) {
    const double x = ux(rng), z = uz(rng);
    map.add_wall(
        {x, 0, z},
        {std::clamp(x + len(rng), 0.0, double{kCols}), 0, std::clamp(z + len(rng), 0.0, double{kRows})}, 2.0,
        materials[i % 5]);
  }
  for (int i = 0; i < 40; ++i) {
    auto door = map.add_door({ux(rng), 0, uz(rng)}, 2.0, 2.0, (i % 4) * 45.0);
    if (i % 2 == 0) door->open();
  }
  for (int i = 0; i < 12; ++i)
    map.add_audio_zone("zone" + std::to_string(i), i * 25.0, 0, i * 25.0 + 25, kRows);
  for (auto _ : state) {
    map.rebuild_acoustic_geometry();
    benchmark::ClobberMemory();
  }
  state.counters["segments"] = static_cast<double>(map.acoustic_wall_segments().size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Map2D_AcousticRebuild_1000Segments)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_support::run_alternating(
      argc, argv, "libtcod's A* (TCOD_path_compute) on the same blocked cells.",
      {{"BM_Map2D_FindPath_Cold", "BM_Libtcod_AStar", "a path request that searches"},
       {"BM_Map2D_FindPath_Warm", "BM_Libtcod_AStar", "a path request the cache answers"}});
  return 0;
}
