// Map and entity model benchmarks.
//
// CollisionPass: one frame of a map holding 50 moving entities and 500 walls:
// the update walk, then the collision pass testing every mover against every
// wall (25,000 pairs), with a mover-radius-against-segment test on the ground
// plane as a concrete map would make it. Target: well under 1 ms per frame.
//
// GridAStar vs Anchor_TcodAStar: the engine's generic A* and libtcod's A* on
// the same 300 x 200 grid with 25% walls, corner to corner, 8 neighbours with
// diagonal steps of sqrt(2). Our neighbour callback lists a cell's neighbours
// into the search's own buffer, so it allocates nothing per expanded cell.
// The two take turns, several runs each, and the summary prints the median
// and range of each (bench/support/alternation.hpp).
#include <benchmark/benchmark.h>
#include <libtcod.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <typeinfo>
#include <vector>

#include "bench/support/alternation.hpp"
#include "tessal/maps/base.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal/maps/utils.hpp"

namespace {

using namespace tessal::maps;

// How close a mover's centre may come to a wall before they collide.
constexpr double kMoverRadius = 0.4;
constexpr int kMovers = 50;
constexpr int kWalls = 500;
constexpr double kArena = 100.0;

// A concrete map whose collision test measures a mover's ground-plane distance to a wall.
class ArenaMap : public Map {
 public:
  int collisions = 0;
  bool check_collision(Entity& moving, Entity& obstacle) override {
    if (typeid(obstacle) != typeid(Wall)) return false;
    const auto& wall = static_cast<const Wall&>(obstacle);
    const double x = moving.position.x;
    const double z = moving.position.z;
    // Bounding-box reject first: most pairs are far apart.
    if (x + kMoverRadius < std::min(wall.start.x, wall.end.x) ||
        x - kMoverRadius > std::max(wall.start.x, wall.end.x) ||
        z + kMoverRadius < std::min(wall.start.z, wall.end.z) ||
        z - kMoverRadius > std::max(wall.start.z, wall.end.z)) {
      return false;
    }
    return point_to_line_distance_squared({x, z}, {wall.start.x, wall.start.z}, {wall.end.x, wall.end.z}) <
           kMoverRadius * kMoverRadius;
  }
};

class Mover : public Entity {
 public:
  using Entity::Entity;
  int hits = 0;
  void on_collision(Entity&) override { ++hits; }
};

void CollisionPass(benchmark::State& state) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(0.0, kArena);
  std::uniform_real_distribution<double> length(1.0, 5.0);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  ArenaMap map;
  for (int i = 0; i < kWalls; ++i) {
    const Position start{coord(rng), 0.0, coord(rng)};
    const double a = angle(rng);
    const double l = length(rng);
    const Position end{start.x + l * std::cos(a), 0.0, start.z + l * std::sin(a)};
    map.add_entity(
        std::make_shared<Wall>("wall", Position{}, std::set<std::string>{}, true, nullptr, start, end));
  }
  std::vector<std::shared_ptr<Mover>> movers;
  for (int i = 0; i < kMovers; ++i) {
    movers.push_back(std::make_shared<Mover>("mover", Position{coord(rng), 0.0, coord(rng)},
                                             std::set<std::string>{"zombie"}));
    map.add_entity(movers.back());
  }
  int handled = 0;
  map.register_collision_handler("obstacle", "zombie", [&](Entity&, Entity&) { ++handled; });
  for (auto _ : state) {
    map.update();
    benchmark::ClobberMemory();
  }
  state.counters["pairs/frame"] = kMovers * kWalls;
  state.counters["collisions/frame"] =
      benchmark::Counter(static_cast<double>(handled) / static_cast<double>(state.iterations()));
}
BENCHMARK(CollisionPass)->Unit(benchmark::kMicrosecond);

constexpr int kGridWidth = 300;
constexpr int kGridHeight = 200;
constexpr double kWallShare = 0.25;

// A seeded 25% wall grid whose corners are free and connected.
std::vector<bool> make_grid() {
  for (unsigned seed = 1;; ++seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution wall(kWallShare);
    std::vector<bool> blocked(kGridWidth * kGridHeight);
    for (std::size_t i = 0; i < blocked.size(); ++i) blocked[i] = wall(rng);
    blocked[0] = false;
    blocked[blocked.size() - 1] = false;
    TCOD_map_t tmap = TCOD_map_new(kGridWidth, kGridHeight);
    for (int y = 0; y < kGridHeight; ++y) {
      for (int x = 0; x < kGridWidth; ++x) {
        const bool free = !blocked[y * kGridWidth + x];
        TCOD_map_set_properties(tmap, x, y, free, free);
      }
    }
    TCOD_path_t path = TCOD_path_new_using_map(tmap, 1.41f);
    const bool found = TCOD_path_compute(path, 0, 0, kGridWidth - 1, kGridHeight - 1);
    TCOD_path_delete(path);
    TCOD_map_delete(tmap);
    if (found) return blocked;
  }
}

const std::vector<bool>& grid() {
  static const std::vector<bool> g = make_grid();
  return g;
}

void GridAStar(benchmark::State& state) {
  const auto& blocked = grid();
  const GridPos goal{kGridWidth - 1, kGridHeight - 1};
  // The 8 steps in generate_grid_neighbors' order, listed into the search's
  // own buffer: nothing is allocated per expanded cell.
  static constexpr GridPos kSteps[] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  const GridNeighborsInto neighbors = [&](const GridPos& p, std::vector<GridPos>& out) {
    for (const GridPos& d : kSteps) {
      const GridPos n{p.x + d.x, p.y + d.y};
      if (n.x < 0 || n.y < 0 || n.x >= kGridWidth || n.y >= kGridHeight) continue;
      if (blocked[n.y * kGridWidth + n.x]) continue;
      out.push_back(n);
    }
  };
  auto heuristic = [&](const GridPos& p) {
    return std::sqrt(static_cast<double>(
        calculate_distance_squared(Point2D{static_cast<double>(p.x), static_cast<double>(p.y)},
                                   Point2D{static_cast<double>(goal.x), static_cast<double>(goal.y)})));
  };
  std::size_t length = 0;
  for (auto _ : state) {
    auto path = a_star_search({0, 0}, goal, nullptr, neighbors, heuristic);
    length = path.size();
    benchmark::DoNotOptimize(path);
  }
  state.counters["path cells"] = static_cast<double>(length);
}
BENCHMARK(GridAStar)->Unit(benchmark::kMillisecond);

void Anchor_TcodAStar(benchmark::State& state) {
  const auto& blocked = grid();
  TCOD_map_t tmap = TCOD_map_new(kGridWidth, kGridHeight);
  for (int y = 0; y < kGridHeight; ++y) {
    for (int x = 0; x < kGridWidth; ++x) {
      const bool free = !blocked[y * kGridWidth + x];
      TCOD_map_set_properties(tmap, x, y, free, free);
    }
  }
  TCOD_path_t path = TCOD_path_new_using_map(tmap, 1.41f);
  int length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TCOD_path_compute(path, 0, 0, kGridWidth - 1, kGridHeight - 1));
    length = TCOD_path_size(path);
  }
  state.counters["path cells"] = length + 1;
  state.SetLabel("libtcod's A* (TCOD_path_compute) on its own map of the same cells, diagonal cost 1.41");
  TCOD_path_delete(path);
  TCOD_map_delete(tmap);
}
BENCHMARK(Anchor_TcodAStar)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_support::run_alternating(
      argc, argv, "libtcod's A* (TCOD_path_compute) on its own map of the same cells, diagonal cost 1.41.",
      {{"GridAStar", "Anchor_TcodAStar", "corner to corner on 300 x 200 with 25% walls"}});
  return 0;
}
