// One AI tick for 100 agents on a 300 x 200 map with walls.
//
// AiTick_Hunting: every agent has been given a player as its target by its
// owner (as the server does for zombies) and chases it through a map of rooms
// with doorways while the four players keep walking; agents that reach a
// player attack. This is the expensive mix: vision with line of sight, path
// requests (one per agent every 0.5 s of game time) and movement.
// AiTick_HuntingNearby: the same with each agent starting within 30 units of
// its player, as when zombies spawn near the players.
// AiTick_Wandering: no targets; the agents idle, patrol and look around.
//
// The map is the grid map the AI tests use (cells of one unit, the native
// grid A* of tessal_core, line of sight by grid traversal): the engine's 2D
// map is not available to this benchmark yet, which the output states. Path finding belongs to the
// map, so the tick's time is split into the map's path queries and the AI's
// own share (counters map_paths_us_per_tick and ai_only_us_per_tick). Anchor:
// libtcod's A* on the same grid, beside the grid map's own path query.
#include <benchmark/benchmark.h>
#include <libtcod.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "tessal/ai/ai.hpp"
#include "tessal/ai/tests/support/grid_world.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace {

using tessal::ai::AIComponent;
using tessal::ai::AIContext;
using tessal::ai::Position;
using tessal::ai::testing::FacingAgent;
using tessal::ai::testing::GridMap;

constexpr int kWidth = 300;
constexpr int kHeight = 200;
constexpr int kAgents = 100;
constexpr int kPlayers = 4;
constexpr double kTick = 1.0 / 60.0;  // the server's enemy loop rate
constexpr int kRoom = 25;             // rooms of 25 x 25 cells
constexpr int kDoorway = 3;           // cells of each opening

// The grid map, with the time spent finding paths measured, so that the AI's
// own share of a tick can be told apart from the map's path finding.
class TimedGridMap final : public GridMap {
 public:
  using GridMap::GridMap;
  std::vector<Position> find_path(const Position& start, const Position& end) override {
    const auto t0 = std::chrono::steady_clock::now();
    auto path = GridMap::find_path(start, end);
    path_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return path;
  }
  double path_seconds = 0.0;
};

struct World {
  tessal_core::FakeClock clock;
  tessal_core::SeededRng rng{2024};
  std::unique_ptr<TimedGridMap> map;
  std::vector<std::shared_ptr<tessal::maps::LivingEntity>> players;
  std::vector<std::shared_ptr<FacingAgent>> agents;
  std::vector<std::shared_ptr<AIComponent>> ais;
  double time = 0.0;

  // `spawn_radius` > 0 places each agent within that distance of its target
  // (agents spawn near the players they hunt); 0 spreads them over the map.
  explicit World(bool hunting, double spawn_radius = 0.0) {
    map = std::make_unique<TimedGridMap>(kWidth, kHeight);
    // Walls with doorways: a wall line is laid cell by cell except at the openings.
    for (int x = kRoom; x < kWidth; x += kRoom) {
      for (int z = 0; z < kHeight; ++z) {
        if (z % kRoom >= kRoom / 2 && z % kRoom < kRoom / 2 + kDoorway) continue;
        map->add_wall(x, z, x, z);
      }
    }
    for (int z = kRoom; z < kHeight; z += kRoom) {
      for (int x = 0; x < kWidth; ++x) {
        if (x % kRoom >= kRoom / 2 && x % kRoom < kRoom / 2 + kDoorway) continue;
        map->add_wall(x, z, x, z);
      }
    }
    for (int i = 0; i < 400; ++i) {  // pillars, away from the doorways' centre lines
      const int x = static_cast<int>(rng.randint(1, kWidth - 2));
      const int z = static_cast<int>(rng.randint(1, kHeight - 2));
      if (x % kRoom >= kRoom / 2 - 1 && x % kRoom <= kRoom / 2 + kDoorway) continue;
      if (z % kRoom >= kRoom / 2 - 1 && z % kRoom <= kRoom / 2 + kDoorway) continue;
      map->add_wall(x, z, x, z);
    }
    for (int i = 0; i < kPlayers; ++i) {
      auto p = tessal::ai::testing::make_living("player", free_spot(), {"player"}, 1000000);
      map->add_entity(p);
      players.push_back(p);
    }
    for (int i = 0; i < kAgents; ++i) {
      const auto& prey = players[static_cast<std::size_t>(i) % players.size()];
      const Position spot = spawn_radius > 0.0 ? free_spot_near(prey->position, spawn_radius) : free_spot();
      auto z = std::make_shared<FacingAgent>("zombie", spot, std::set<std::string>{"zombie"},
                                             rng.uniform(0.0, 360.0));
      map->add_entity(z);
      tessal::ai::AIConfig config;
      config.waypoints = std::vector<Position>{free_spot(), free_spot(), free_spot()};
      auto ai = tessal::ai::attach_ai_to_entity(z, config, AIContext{&clock, &rng});
      if (hunting) ai->target = prey;
      agents.push_back(z);
      ais.push_back(ai);
    }
  }

  Position free_spot() {
    for (;;) {
      const Position p{rng.uniform(1.0, kWidth - 1.0), 0.0, rng.uniform(1.0, kHeight - 1.0)};
      if (map->is_valid_position(p)) return p;
    }
  }

  Position free_spot_near(const Position& center, double radius) {
    for (;;) {
      const Position p{center.x + rng.uniform(-radius, radius), 0.0, center.z + rng.uniform(-radius, radius)};
      if (map->is_valid_position(p) && std::hypot(p.x - center.x, p.z - center.z) <= radius) return p;
    }
  }

  // Players walk in slow circles so that targets keep moving.
  void move_players() {
    for (std::size_t i = 0; i < players.size(); ++i) {
      auto& p = players[i];
      const double a = time * 0.5 + static_cast<double>(i);
      const Position next{p->position.x + std::cos(a) * 3.0 * kTick, 0.0,
                          p->position.z + std::sin(a) * 3.0 * kTick};
      if (map->is_valid_position(next)) p->position = next;
    }
  }

  void tick() {
    move_players();
    for (auto& ai : ais) ai->update(kTick);
    clock.advance(kTick);
    time += kTick;
  }
};

void run_ticks(benchmark::State& state, bool hunting, double spawn_radius = 0.0) {
  World world(hunting, spawn_radius);
  for (int i = 0; i < 60; ++i) world.tick();  // one second to settle into chases
  const int requests_before = world.map->path_requests;
  world.map->path_seconds = 0.0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) world.tick();
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  int attacking = 0, chasing = 0;
  for (auto& ai : world.ais) {
    attacking += ai->state == tessal::ai::AIState::ATTACK;
    chasing += ai->state == tessal::ai::AIState::CHASE;
  }
  state.counters["agents"] = kAgents;
  state.counters["chasing"] = chasing;
  state.counters["attacking"] = attacking;
  const double ticks = static_cast<double>(state.iterations());
  state.counters["map_paths_us_per_tick"] = world.map->path_seconds * 1e6 / ticks;
  state.counters["ai_only_us_per_tick"] = (total - world.map->path_seconds) * 1e6 / ticks;
  state.counters["paths_per_tick"] = static_cast<double>(world.map->path_requests - requests_before) /
                                     static_cast<double>(state.iterations());
}

void AiTick_Hunting(benchmark::State& state) { run_ticks(state, true); }
void AiTick_HuntingNearby(benchmark::State& state) { run_ticks(state, true, 30.0); }
void AiTick_Wandering(benchmark::State& state) { run_ticks(state, false); }
BENCHMARK(AiTick_Hunting)->Unit(benchmark::kMicrosecond)->Iterations(1800);
BENCHMARK(AiTick_HuntingNearby)->Unit(benchmark::kMicrosecond)->Iterations(1800);
BENCHMARK(AiTick_Wandering)->Unit(benchmark::kMicrosecond)->Iterations(1800);

// One path between two far-apart points in different rooms: our grid map and
// libtcod on the same cells.
void GridMap_FindPath(benchmark::State& state) {
  World world(false);
  const Position from{2.5, 0, 2.5}, to{kWidth - 3.5, 0, kHeight - 3.5};
  std::size_t length = 0;
  for (auto _ : state) {
    auto path = world.map->find_path(from, to);
    length = path.size();
    benchmark::DoNotOptimize(path.data());
  }
  state.counters["points"] = static_cast<double>(length);
}
BENCHMARK(GridMap_FindPath)->Unit(benchmark::kMicrosecond);

void Anchor_TcodAStar(benchmark::State& state) {
  World world(false);
  TCOD_map_t tmap = TCOD_map_new(kWidth, kHeight);
  for (int z = 0; z < kHeight; ++z) {
    for (int x = 0; x < kWidth; ++x) {
      const bool free = !world.map->is_wall(x, z);
      TCOD_map_set_properties(tmap, x, z, free, free);
    }
  }
  TCOD_path_t path = TCOD_path_new_using_map(tmap, 1.41f);
  int length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TCOD_path_compute(path, 2, 2, kWidth - 4, kHeight - 4));
    length = TCOD_path_size(path);
  }
  state.counters["cells"] = length;
  TCOD_path_delete(path);
  TCOD_map_delete(tmap);
}
BENCHMARK(Anchor_TcodAStar)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::AddCustomContext(
      "ai_map", "fake GridMap from tessal/ai/tests/support (the engine's Map2D is not available yet)");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
