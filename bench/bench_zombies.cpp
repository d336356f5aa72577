// Zombie agents chasing players on the Velvet Reel, side by side with
// libtcod's A* on the same blocked cells.
//
// BM_ZombieTicks runs 24, 48 or 96 zombies after 4 players in the foyer for
// 60 s of enemy-loop ticks (3,600 ticks of 1/60 s on a fake match clock; the
// route planner charges real search time). Every zombie starts pursuing with
// no route, so the first tick is the burst in which all of them ask at once.
// Counters: tick p50/p99/max (ms of real time per tick, all agents), route
// searches per simulated second, the largest queue and the path cache size.
//
// BM_Libtcod_AStar_Vrl searches libtcod's A* over the cells the match map's
// native grid blocks, for the burst's requests (each zombie to its player).
// Ours and the anchors take turns, several runs each (bench/support/alternation.hpp).
#include <benchmark/benchmark.h>
#include <libtcod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/support/alternation.hpp"
#include "game_server/config.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "game_server/maps/vrl.hpp"
#include "game_server/participant.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace {

namespace gc = game_server::game_components;
using tessal::maps::Position;

constexpr double kStep = 1.0 / 60.0;
constexpr int kTicks = 60 * 60;
constexpr int kPlayers = 4;

class QuietParticipant final : public game_server::Participant {
 public:
  QuietParticipant() : Participant(nullptr) {}
  void send_data(std::uint8_t, const tessal::utils::Json&, bool) override {}
  void send_wire(std::uint8_t, const std::string&, bool) override {}
  std::string describe() const override { return "bench"; }
};

struct World {
  explicit World(int zombies) {
    game_server::config::install_for_tests(tessal::utils::Json::object());
    gc::MapServices services;
    services.bus = &bus;
    services.clock = &clock;
    map = std::make_unique<game_server::maps::VelvetReel>("normal", services, DUSKWARD_MAP_DEFINITIONS_DIR);
    planner = std::make_shared<gc::RoutePlanner>(*map, clock,
                                                 std::make_shared<gc::ClockCostMeter>(tessal_core::system_clock()));
    const Position spots[kPlayers] = {{4, 0, 4}, {16, 0, 4}, {4, 0, 36}, {16, 0, 36}};
    for (const Position& p : spots) {
      auto participant = std::make_shared<QuietParticipant>();
      auto player = std::make_shared<gc::Player>("p" + std::to_string(players.size()), p);
      participant->player = player;
      map->players.push_back(participant);
      map->add_entity(player);
      players.push_back(player);
    }
    gc::ZombieAIServices ai;
    ai.context.clock = &clock;
    ai.context.rng = &rng;
    ai.bus = &bus;
    ai.planner = planner;
    for (int i = 0; agents.size() < static_cast<std::size_t>(zombies) && i < 10000; ++i) {
      const Position at{2.5 + (i % 16) * 1.0, 0.0, 8.5 + (i / 16) * 1.0};
      if (!map->is_valid_position(at)) continue;
      auto zombie = gc::make_zombie_record("zombie_" + std::to_string(i), at, 100, map.get());
      auto agent = gc::create_zombie_ai(zombie, {}, ai);
      map->add_entity(zombie);
      agent->target = players[agents.size() % kPlayers];
      agent->change_state(gc::ZombieState::PURSUING);
      agents.push_back(agent);
    }
  }
  ~World() { game_server::config::install_for_tests(std::nullopt); }

  tessal::utils::TopicBus bus;
  tessal_core::FakeClock clock{1000.0, 1.7e9};
  tessal_core::SeededRng rng{42};
  std::unique_ptr<game_server::maps::VelvetReel> map;
  std::shared_ptr<gc::RoutePlanner> planner;
  std::vector<std::shared_ptr<gc::Player>> players;
  std::vector<std::shared_ptr<gc::ZombieAI>> agents;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[index];
}

void BM_ZombieTicks(benchmark::State& state) {
  const int zombies = static_cast<int>(state.range(0));
  std::vector<double> ticks;
  gc::RoutePlanner::Stats stats;
  std::size_t cache = 0;
  for (auto _ : state) {
    state.PauseTiming();
    World world(zombies);
    ticks.clear();
    ticks.reserve(kTicks);
    state.ResumeTiming();
    for (int t = 0; t < kTicks; ++t) {
      const auto started = std::chrono::steady_clock::now();
      world.clock.advance(kStep);
      world.planner->begin_tick();
      for (const auto& agent : world.agents) agent->update(kStep);
      ticks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    state.PauseTiming();
    stats = world.planner->stats();
    cache = world.map->path_cache().size();
    state.ResumeTiming();
  }
  double mean = 0.0;
  for (double t : ticks) mean += t;
  state.counters["tick_mean_ms"] = mean / static_cast<double>(ticks.size());
  state.counters["tick_p50_ms"] = percentile(ticks, 0.50);
  state.counters["tick_p99_ms"] = percentile(ticks, 0.99);
  state.counters["tick_max_ms"] = *std::max_element(ticks.begin(), ticks.end());
  state.counters["burst_tick_ms"] = ticks.front();
  state.counters["searches_per_s"] = static_cast<double>(stats.searches) / (kTicks * kStep);
  state.counters["max_queue"] = static_cast<double>(stats.max_queue_size);
  state.counters["cache_paths"] = static_cast<double>(cache);
}
BENCHMARK(BM_ZombieTicks)->Arg(24)->Arg(48)->Arg(96)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Libtcod_AStar_Vrl(benchmark::State& state) {
  World world(96);
  const auto* native = world.map->native_map();
  const int cols = native->grid_cols();
  const int rows = native->grid_rows();
  TCOD_map_t tcod = TCOD_map_new(cols, rows);
  for (int x = 0; x < cols; ++x) {
    for (int y = 0; y < rows; ++y) TCOD_map_set_properties(tcod, x, y, true, !native->cell_blocked(x, y));
  }
  TCOD_path_t path = TCOD_path_new_using_map(tcod, 1.41421356f);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& agent = world.agents[i % world.agents.size()];
    const Position from = agent->entity()->get_position();
    const Position to = world.players[i % kPlayers]->position;
    benchmark::DoNotOptimize(TCOD_path_compute(path, static_cast<int>(from.x), static_cast<int>(from.z),
                                               static_cast<int>(to.x), static_cast<int>(to.z)));
    ++i;
  }
  TCOD_path_delete(path);
  TCOD_map_delete(tcod);
}
BENCHMARK(BM_Libtcod_AStar_Vrl);

void BM_Map2D_FindPath_Vrl(benchmark::State& state) {
  World world(96);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& agent = world.agents[i % world.agents.size()];
    // A new exact pair every time, so the cache never answers.
    Position from = agent->entity()->get_position();
    from.x += static_cast<double>(i % 1000) * 1e-6;
    benchmark::DoNotOptimize(world.map->find_path(from, world.players[i % kPlayers]->position));
    ++i;
  }
}
BENCHMARK(BM_Map2D_FindPath_Vrl);


// ---- A hard wave at the cap -------------------------------------------------------
//
// BM_HardWaveAtCap runs the real match tick (spawner, factory, every agent,
// the sweep and the snapshots) on the Velvet Reel in hard mode with all of
// its rooms open and 4 players in the foyer, wave 5 (100 zombies at 4
// players, so the cap of 24 holds them back). Ticks are measured once 24
// zombies are up, for 60 s of match time. Counters: tick mean/p50/p99/max
// (ms of real time), zombies alive at the end.
// BM_Libtcod_AStar_HardWave asks libtcod's A* the same route requests at the
// cap: each living zombie to the player it would chase (nearest).

struct HardWave {
  HardWave() {
    game_server::config::install_for_tests(tessal::utils::Json::object());
    gc::MapServices services;
    services.bus = &bus;
    services.clock = &clock;
    services.rng = &rng;
    map = std::make_shared<game_server::maps::VelvetReel>("hard", services, DUSKWARD_MAP_DEFINITIONS_DIR);
    map->id = std::int64_t{9};
    {
      auto lock = map->lock();
      for (const auto& area : map->area_table) {
        if (std::find(map->enabled_areas.begin(), map->enabled_areas.end(), area.id) == map->enabled_areas.end()) {
          map->enabled_areas.push_back(area.id);
        }
      }
      for (const auto& door : map->door_entities) {
        if (auto d = std::dynamic_pointer_cast<tessal::maps::Door2D>(door)) d->open();
      }
      map->_setup_spawn_points();
    }
    const Position spots[kPlayers] = {{6, 0, 6}, {14, 0, 6}, {6, 0, 34}, {14, 0, 34}};
    for (const Position& p : spots) {
      auto participant = std::make_shared<QuietParticipant>();
      auto player = std::make_shared<gc::Player>("p" + std::to_string(players.size()), p);
      player->health = 1 << 30;
      participant->player = player;
      map->players.push_back(participant);
      map->add_entity(player);
      players.push_back(player);
    }
    map->running = true;
    map->zombie_spawner->update_player_positions({spots, spots + kPlayers});
    map->zombie_spawner->start_wave(5);
  }
  ~HardWave() { game_server::config::install_for_tests(std::nullopt); }
  void tick() {
    clock.advance(kStep);
    map->run_tick();
  }
  std::int64_t alive() { return map->zombie_spawner->active_zombie_count(); }

  tessal::utils::TopicBus bus;
  tessal_core::FakeClock clock{1000.0, 1.7e9};
  tessal_core::SeededRng rng{23};
  std::shared_ptr<game_server::maps::VelvetReel> map;
  std::vector<std::shared_ptr<gc::Player>> players;
};

void BM_HardWaveAtCap(benchmark::State& state) {
  std::vector<double> ticks;
  std::int64_t alive = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HardWave wave;
    for (int t = 0; t < kTicks * 3 && wave.alive() < gc::ZombieSpawner::MAX_ACTIVE_ZOMBIES; ++t) wave.tick();
    ticks.clear();
    ticks.reserve(kTicks);
    state.ResumeTiming();
    for (int t = 0; t < kTicks; ++t) {
      const auto started = std::chrono::steady_clock::now();
      wave.tick();
      ticks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    state.PauseTiming();
    alive = wave.alive();
    state.ResumeTiming();
  }
  double mean = 0.0;
  for (double t : ticks) mean += t;
  state.counters["tick_mean_ms"] = mean / static_cast<double>(ticks.size());
  state.counters["tick_p50_ms"] = percentile(ticks, 0.50);
  state.counters["tick_p99_ms"] = percentile(ticks, 0.99);
  state.counters["tick_max_ms"] = *std::max_element(ticks.begin(), ticks.end());
  state.counters["zombies_alive"] = static_cast<double>(alive);
}
BENCHMARK(BM_HardWaveAtCap)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Libtcod_AStar_HardWave(benchmark::State& state) {
  HardWave wave;
  for (int t = 0; t < kTicks * 3 && wave.alive() < gc::ZombieSpawner::MAX_ACTIVE_ZOMBIES; ++t) wave.tick();
  std::vector<std::pair<Position, Position>> requests;
  for (const auto& zombie : wave.map->zombie_factory->zombie_entities) {
    if (!zombie->is_alive) continue;
    const gc::Player* nearest = nullptr;
    double best = 1e300;
    for (const auto& player : wave.players) {
      const double d = std::hypot(player->position.x - zombie->position.x, player->position.z - zombie->position.z);
      if (d < best) {
        best = d;
        nearest = player.get();
      }
    }
    if (nearest) requests.emplace_back(zombie->position, nearest->position);
  }
  const auto* native = wave.map->native_map();
  const int cols = native->grid_cols();
  const int rows = native->grid_rows();
  TCOD_map_t tcod = TCOD_map_new(cols, rows);
  for (int x = 0; x < cols; ++x) {
    for (int y = 0; y < rows; ++y) TCOD_map_set_properties(tcod, x, y, true, !native->cell_blocked(x, y));
  }
  TCOD_path_t path = TCOD_path_new_using_map(tcod, 1.41421356f);
  std::size_t i = 0;
  for (auto _ : state) {
    if (requests.empty()) break;
    const auto& [from, to] = requests[i++ % requests.size()];
    benchmark::DoNotOptimize(TCOD_path_compute(path, static_cast<int>(from.x), static_cast<int>(from.z),
                                               static_cast<int>(to.x), static_cast<int>(to.z)));
  }
  state.counters["requests"] = static_cast<double>(requests.size());
  TCOD_path_delete(path);
  TCOD_map_delete(tcod);
}
BENCHMARK(BM_Libtcod_AStar_HardWave);
}  // namespace
// ---- The horde share of a tick ----------------------------------------------------------
//
// Four hordes of 24 on the Velvet Reel against 4 players: one tick's horde
// work (each horde's update, its tactics manager, and every member's
// apply_tactics, which the agent's own update calls first). "Steady" ticks
// apply the current tactic without a selection; "Selecting" ticks make all
// four managers score their six tactics in the same tick. The anchor is a
// bare pass that gives each member its nearest live player. Targets: steady
// at most 0.25 ms, selecting at most 1 ms per tick.

#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/game_components/zombie_tactics.hpp"

namespace {

constexpr int kHordes = 4;
constexpr int kHordeSize = 24;

struct HordeBench {
  HordeBench() : world(kHordes * kHordeSize) {
    std::vector<tessal::maps::EntityPtr> everyone(world.players.begin(), world.players.end());
    for (int h = 0; h < kHordes; ++h) {
      gc::HordeSettings settings;
      settings.max_size = kHordeSize;
      hordes.push_back(gc::create_zombie_horde(settings, &world.rng, &ids));
      managers.push_back(gc::create_tactics_manager());
    }
    for (std::size_t i = 0; i < world.agents.size(); ++i) {
      world.agents[i]->target_players = everyone;
      hordes[i % kHordes]->add_zombie(*world.agents[i]);
    }
    for (int t = 0; t < 2; ++t) tick();  // first selections made
  }
  void tick() {
    for (int h = 0; h < kHordes; ++h) {
      hordes[h]->update(kStep);
      managers[h]->update(*hordes[h], kStep);
    }
    for (int h = 0; h < kHordes; ++h) {
      for (gc::ZombieAI* member : hordes[h]->zombies) hordes[h]->apply_tactics(*member, kStep);
    }
  }
  World world;
  gc::HordeIdCounter ids;
  std::vector<std::shared_ptr<gc::ZombieHorde>> hordes;
  std::vector<std::shared_ptr<gc::TacticsManager>> managers;
};

void BM_HordeShare_Steady(benchmark::State& state) {
  HordeBench bench;
  for (auto _ : state) {
    for (auto& manager : bench.managers) manager->current_cooldown = manager->tactic_cooldown;
    bench.tick();
  }
}
BENCHMARK(BM_HordeShare_Steady)->Unit(benchmark::kMicrosecond);

void BM_HordeShare_Selecting(benchmark::State& state) {
  HordeBench bench;
  for (auto _ : state) {
    for (auto& manager : bench.managers) manager->current_cooldown = 0.0;
    bench.tick();
  }
}
BENCHMARK(BM_HordeShare_Selecting)->Unit(benchmark::kMicrosecond);

// The anchor: each member's nearest live player, nothing else.
void BM_HordeAnchor_NearestPlayer(benchmark::State& state) {
  HordeBench bench;
  for (auto _ : state) {
    for (const auto& agent : bench.world.agents) {
      const auto entity = agent->entity();
      tessal::maps::EntityPtr nearest;
      double best = 0.0;
      for (const auto& player : bench.world.players) {
        if (!player->is_alive) continue;
        const double d = bench.world.map->calculate_distance(entity->get_position(), player->get_position());
        if (!nearest || d < best) {
          best = d;
          nearest = player;
        }
      }
      agent->target = nearest;
    }
  }
}
BENCHMARK(BM_HordeAnchor_NearestPlayer)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench_support::run_alternating(
      argc, argv,
      "libtcod's A* over the cells the match map's native grid blocks; for the horde share, a bare pass that "
      "gives each member its nearest live player.",
      {{"BM_Map2D_FindPath_Vrl", "BM_Libtcod_AStar_Vrl", "the burst's route requests on the Velvet Reel"},
       {"BM_HordeShare_Steady", "BM_HordeAnchor_NearestPlayer", "four hordes of 24, one tick"},
       {"BM_HordeShare_Selecting", "BM_HordeAnchor_NearestPlayer", "four hordes of 24, one tick"}});
  return 0;
}
