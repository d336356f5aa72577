// One AI tick for 100 agents on a 300 x 200 map with walls.
//
// The world is the engine's own: a tessal::maps::Map2D of 300 x 200 units
// (cell size 1, native map, no occupancy grid, as a match map is built) with
// rooms of 25 x 25 whose walls have doorways, plus short free-standing walls:
// a few hundred segments in all, added through Map2D::add_wall so they reach
// the wall grid (line of sight, position validity) and the native map (grid
// path search). 100 agents built with create_standard_ai (vision with a 120
// degree field of view, the five standard behaviours) hunt or wander while
// four players walk in slow circles. A tick is what the server's enemy loop
// does once at 60 Hz: move the players, then update every agent.
//
// Steady ticks (averages over 30 s of game time, after 100 ticks to settle):
//   AiTick_Hunting        every agent has a player as its target (as the
//                         server gives zombies) and chases it across the map;
//                         agents reaching a player attack.
//   AiTick_HuntingNearby  the same with each agent spawned within 30 units of
//                         its player.
//   AiTick_Wandering      no targets: idle, patrol, look around.
// In the hunting cases the agents receive their targets one per tick over the
// first 100 ticks, as spawning zombies do, so their half-second re-planning is
// spread over the ticks rather than all landing in one. A chasing agent asks
// for a path every 0.5 s from wherever it stands, so exact repeats are rare:
// the path cache is as warm as the game makes it (counter cache_hit_rate).
// Counters: map_paths_us_per_tick is the time inside Map2D::find_path,
// ai_only_us_per_tick the rest; worst_tick_us the slowest single tick;
// no_route_per_tick the requests answered with no path (a chasing agent
// without a path asks again on every tick).
//
// The planning burst (one tick):
//   AiTick_AllPlanAtOnce/cold  all 100 agents, given their targets together,
//                              enter CHASE with no path, so each asks for its
//                              first path in the same tick; the path
//                              cache is emptied before each iteration, so every
//                              request runs the grid search.
//   AiTick_AllPlanAtOnce/warm  the same tick from the same positions with the
//                              100 paths already cached by an untimed round
//                              (exact repeats: agents that have not moved
//                              since they last asked).
//
// Anchor: libtcod's A* on the same blocked cells, beside Map2D::find_path,
// for one long path across the map; the two take turns, several runs each
// (bench/support/alternation.hpp).
#include <benchmark/benchmark.h>
#include <libtcod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/support/alternation.hpp"
#include "tessal/ai/ai.hpp"
#include "tessal/ai/assembly.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal/maps/map2d.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace {

using tessal::ai::AIComponent;
using tessal::ai::AIContext;
using tessal::ai::AIState;
using tessal::maps::Map2D;
using tessal::maps::Position;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 300;
constexpr int kHeight = 200;
constexpr int kAgents = 100;
constexpr int kPlayers = 4;
constexpr double kTick = 1.0 / 60.0;  // the server's enemy loop rate
constexpr int kRoom = 25;             // rooms of 25 x 25 units
constexpr int kDoorCells = 3;         // free cells in each doorway
constexpr int kFreeWalls = 120;       // short free-standing walls inside the rooms
constexpr int kSettleTicks = 100;     // targets handed out one per tick meanwhile
constexpr int kMeasuredTicks = 1800;  // 30 s of game time

// A zombie: a living entity that carries an AI and faces a fixed direction.
class Zombie final : public tessal::maps::LivingEntity,
                     public tessal::ai::AIHost,
                     public tessal::ai::FacingEntity {
 public:
  Zombie(Position p, double facing_degrees)
      : tessal::maps::LivingEntity("zombie", p, {"zombie"}, true, nullptr, 100), rotation(facing_degrees) {}
  double facing() const override { return rotation; }
  double rotation;
};

// Map2D with the time spent finding paths measured, so that the AI's own
// share of a tick can be told apart from the map's path finding, and with
// the path cache's hits counted.
class BenchMap final : public Map2D {
 public:
  BenchMap() : Map2D("bench", kWidth, kHeight, 1.0, false, 10.0, true) {}
  Path find_path(const Position& start, const Position& end) override {
    ++requests;
    if (path_cache().contains(get_path_key(start, end))) ++cache_hits;
    const auto t0 = Clock::now();
    Path path = Map2D::find_path(start, end);
    path_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (path.empty()) ++no_route;
    return path;
  }
  void empty_path_cache() { invalidate_paths(); }
  double path_seconds = 0.0;
  std::int64_t requests = 0;
  std::int64_t cache_hits = 0;
  std::int64_t no_route = 0;  // requests answered with an empty path
};

struct World {
  tessal_core::FakeClock clock;
  tessal_core::SeededRng rng{2024};
  std::unique_ptr<BenchMap> map = std::make_unique<BenchMap>();
  std::vector<std::uint8_t> blocked = std::vector<std::uint8_t>(kWidth * kHeight, 0);  // for libtcod
  std::vector<std::shared_ptr<tessal::maps::LivingEntity>> players;
  std::vector<std::shared_ptr<Zombie>> agents;
  std::vector<std::shared_ptr<AIComponent>> ais;
  int walls = 0;
  double time = 0.0;

  // `spawn_radius` > 0 places each agent within that distance of its
  // player; 0 spreads the agents over the map.
  explicit World(double spawn_radius = 0.0) {
    build_walls();
    for (int i = 0; i < kPlayers; ++i) {
      auto p = std::make_shared<tessal::maps::LivingEntity>(
          "player", free_spot(), std::set<std::string>{"player"}, true, nullptr, 1000000);
      map->add_entity(p);
      players.push_back(p);
    }
    for (int i = 0; i < kAgents; ++i) {
      const Position spot =
          spawn_radius > 0.0 ? free_spot_near(prey(i)->position, spawn_radius) : free_spot();
      auto z = std::make_shared<Zombie>(spot, rng.uniform(0.0, 360.0));
      map->add_entity(z);
      auto ai = tessal::ai::create_standard_ai(z, 10.0, 1.5, 2.0, 10, 1.0, std::nullopt,
                                               std::vector<Position>{free_spot(), free_spot(), free_spot()},
                                               AIContext{&clock, &rng});
      z->set_ai(ai);
      agents.push_back(z);
      ais.push_back(ai);
    }
  }

  const std::shared_ptr<tessal::maps::LivingEntity>& prey(int agent) const {
    return players[static_cast<std::size_t>(agent) % players.size()];
  }

  // A wall between cell centres along one axis blocks exactly the grid cells
  // from one end to the other; libtcod gets those cells.
  void wall(int x0, int z0, int x1, int z1) {
    map->add_wall({x0 + 0.5, 0.0, z0 + 0.5}, {x1 + 0.5, 0.0, z1 + 0.5});
    ++walls;
    for (int x = x0; x <= x1; ++x) {
      for (int z = z0; z <= z1; ++z) blocked[static_cast<std::size_t>(z * kWidth + x)] = 1;
    }
  }

  void build_walls() {
    // Room walls: each wall line runs the whole map, one segment from doorway
    // to doorway, so that two lines cross inside a segment of each and leave
    // no gap at the junction.
    const int door_lo = kRoom / 2 - kDoorCells / 2;  // first free cell of a doorway
    auto wall_line = [&](int extent, auto&& lay) {
      int from = 0;
      for (int start = 0; start < extent; start += kRoom) {
        lay(from, start + door_lo - 1);
        from = start + door_lo + kDoorCells;
      }
      lay(from, extent - 1);
    };
    for (int x = kRoom; x < kWidth; x += kRoom)
      wall_line(kHeight, [&](int z0, int z1) { wall(x, z0, x, z1); });
    for (int z = kRoom; z < kHeight; z += kRoom)
      wall_line(kWidth, [&](int x0, int x1) { wall(x0, z, x1, z); });
    // Free-standing walls of 3 to 8 units, kept two cells clear of the room walls.
    for (int placed = 0; placed < kFreeWalls;) {
      const int x = static_cast<int>(rng.randint(0, kWidth - 1));
      const int z = static_cast<int>(rng.randint(0, kHeight - 1));
      const int n = static_cast<int>(rng.randint(3, 8));
      const bool along_x = rng.random() < 0.5;
      const int x1 = along_x ? x + n : x;
      const int z1 = along_x ? z : z + n;
      auto clear_of_rooms = [](int lo, int hi, int extent) {
        if (hi >= extent - 1) return false;
        for (int v = lo - 2; v <= hi + 2; ++v) {
          if (v % kRoom == 0) return false;
        }
        return true;
      };
      if (!clear_of_rooms(x, x1, kWidth) || !clear_of_rooms(z, z1, kHeight)) continue;
      wall(x, z, x1, z1);
      ++placed;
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

  // Players walk in slow circles so that targets keep moving; the map's
  // spatial index follows them.
  void move_players() {
    for (std::size_t i = 0; i < players.size(); ++i) {
      auto& p = players[i];
      const double a = time * 0.5 + static_cast<double>(i);
      const Position next{p->position.x + std::cos(a) * 3.0 * kTick, 0.0,
                          p->position.z + std::sin(a) * 3.0 * kTick};
      if (map->is_valid_position(next)) map->update_entity_position(p, next);
    }
  }

  void tick() {
    move_players();
    for (auto& ai : ais) ai->update(kTick);
    clock.advance(kTick);
    time += kTick;
  }
};

void report_states(benchmark::State& state, const World& world) {
  int chasing = 0, attacking = 0, searching = 0;
  for (const auto& ai : world.ais) {
    chasing += ai->state == AIState::CHASE;
    attacking += ai->state == AIState::ATTACK;
    searching += ai->state == AIState::SEARCH;
  }
  state.counters["agents"] = kAgents;
  state.counters["walls"] = world.walls;
  state.counters["chasing"] = chasing;
  state.counters["attacking"] = attacking;
  state.counters["searching"] = searching;
}

void run_ticks(benchmark::State& state, bool hunting, double spawn_radius = 0.0) {
  World world(spawn_radius);
  for (int i = 0; i < kSettleTicks; ++i) {
    if (hunting && i < kAgents) world.ais[static_cast<std::size_t>(i)]->target = world.prey(i);
    world.tick();
  }
  std::vector<Position> before;
  for (const auto& a : world.agents) before.push_back(a->position);
  const std::int64_t requests_before = world.map->requests;
  const std::int64_t hits_before = world.map->cache_hits;
  const std::int64_t no_route_before = world.map->no_route;
  world.map->path_seconds = 0.0;
  double total = 0.0, worst = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    world.tick();
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    total += t;
    worst = std::max(worst, t);
  }
  const double ticks = static_cast<double>(state.iterations());
  const auto requests = static_cast<double>(world.map->requests - requests_before);
  int moved = 0;
  for (std::size_t i = 0; i < world.agents.size(); ++i) {
    const Position& p = world.agents[i]->position;
    moved += std::hypot(p.x - before[i].x, p.z - before[i].z) > 1.0;
  }
  report_states(state, world);
  state.counters["moved_over_1_unit"] = moved;
  state.counters["paths_per_tick"] = requests / ticks;
  state.counters["no_route_per_tick"] = static_cast<double>(world.map->no_route - no_route_before) / ticks;
  state.counters["cache_hit_rate"] =
      requests > 0 ? static_cast<double>(world.map->cache_hits - hits_before) / requests : 0.0;
  state.counters["map_paths_us_per_tick"] = world.map->path_seconds * 1e6 / ticks;
  state.counters["ai_only_us_per_tick"] = (total - world.map->path_seconds) * 1e6 / ticks;
  state.counters["worst_tick_us"] = worst * 1e6;
}

void AiTick_Hunting(benchmark::State& state) { run_ticks(state, true); }
void AiTick_HuntingNearby(benchmark::State& state) { run_ticks(state, true, 30.0); }
void AiTick_Wandering(benchmark::State& state) { run_ticks(state, false); }
BENCHMARK(AiTick_Hunting)->Unit(benchmark::kMicrosecond)->Iterations(kMeasuredTicks);
BENCHMARK(AiTick_HuntingNearby)->Unit(benchmark::kMicrosecond)->Iterations(kMeasuredTicks);
BENCHMARK(AiTick_Wandering)->Unit(benchmark::kMicrosecond)->Iterations(kMeasuredTicks);

// The tick in which all 100 agents, spread over the map, ask for their first
// path. Before each iteration (untimed) the agents and players go back to
// their places and every agent re-enters CHASE with no path; `cold` also
// empties the path cache.
void AiTick_AllPlanAtOnce(benchmark::State& state, bool cold) {
  World world;
  std::vector<Position> agent_spots, player_spots;
  for (const auto& a : world.agents) agent_spots.push_back(a->position);
  for (const auto& p : world.players) player_spots.push_back(p->position);
  auto reset = [&] {
    for (std::size_t i = 0; i < world.players.size(); ++i) {
      world.map->update_entity_position(world.players[i], player_spots[i]);
    }
    world.time = 0.0;
    for (std::size_t i = 0; i < world.agents.size(); ++i) {
      world.agents[i]->position = agent_spots[i];
      world.ais[i]->change_state(AIState::IDLE);
      world.ais[i]->target = world.prey(static_cast<int>(i));
      world.ais[i]->change_state(AIState::CHASE);  // on_enter drops the old path
    }
  };
  if (!cold) {  // one untimed round fills the cache with exactly these requests
    reset();
    world.tick();
  }
  std::int64_t requests = 0, searches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset();
    if (cold) world.map->empty_path_cache();
    const std::int64_t r0 = world.map->requests, h0 = world.map->cache_hits;
    state.ResumeTiming();
    world.tick();
    requests += world.map->requests - r0;
    searches += (world.map->requests - r0) - (world.map->cache_hits - h0);
  }
  report_states(state, world);
  state.counters["paths_per_tick"] = static_cast<double>(requests) / static_cast<double>(state.iterations());
  state.counters["searches_per_tick"] =
      static_cast<double>(searches) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(AiTick_AllPlanAtOnce, cold, true)->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK_CAPTURE(AiTick_AllPlanAtOnce, warm, false)->Unit(benchmark::kMicrosecond)->Iterations(50);

// One path across the map, from the first room to the last: Map2D (path
// cache emptied each time, so the native grid search runs) and libtcod on
// the same blocked cells.
const Position kFar0{2.5, 0.0, 2.5};
const Position kFar1{kWidth - 3.5, 0.0, kHeight - 3.5};

void Map2D_FindPath_AcrossMap(benchmark::State& state) {
  World world;
  std::size_t length = 0;
  for (auto _ : state) {
    world.map->empty_path_cache();
    auto path = world.map->find_path(kFar0, kFar1);
    length = path.size();
    benchmark::DoNotOptimize(path.data());
  }
  state.counters["points"] = static_cast<double>(length);
}
BENCHMARK(Map2D_FindPath_AcrossMap)->Unit(benchmark::kMicrosecond);

void Anchor_TcodAStar_AcrossMap(benchmark::State& state) {
  World world;
  TCOD_map_t tmap = TCOD_map_new(kWidth, kHeight);
  for (int z = 0; z < kHeight; ++z) {
    for (int x = 0; x < kWidth; ++x) {
      const bool free = world.blocked[static_cast<std::size_t>(z * kWidth + x)] == 0;
      TCOD_map_set_properties(tmap, x, z, free, free);
    }
  }
  TCOD_path_t path = TCOD_path_new_using_map(tmap, 1.41421356f);
  int length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TCOD_path_compute(path, static_cast<int>(kFar0.x), static_cast<int>(kFar0.z),
                                               static_cast<int>(kFar1.x), static_cast<int>(kFar1.z)));
    length = TCOD_path_size(path);
  }
  state.counters["cells"] = length;
  TCOD_path_delete(path);
  TCOD_map_delete(tmap);
}
BENCHMARK(Anchor_TcodAStar_AcrossMap)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::AddCustomContext("ai_map",
                              "tessal::maps::Map2D 300 x 200, cell 1, native grid paths, path cache on");
  benchmark::AddCustomContext("ai_tick",
                              "move 4 players, then AIComponent::update for 100 standard AIs (60 Hz); "
                              "time per tick");
  bench_support::run_alternating(argc, argv, "libtcod's A* (TCOD_path_compute) on the same cells.",
                                 {{"Map2D_FindPath_AcrossMap", "Anchor_TcodAStar_AcrossMap", "one path across the map"}});
  return 0;
}
