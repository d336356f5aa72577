// The match map's enemy loop on Velvet Reel, beside DetourCrowd.
//
// BM_MatchTick: one tick (spawner, 24 stand-in zombies chasing, sweep, bots,
// snapshots, report) with 4 players walking circles in the foyer; counters
// give the tick's p50/p99 in microseconds and the "move_zombies" bytes per
// second that each client receives (measured on the wire text).
// BM_DetourCrowd24: the anchor, in the same run: DetourCrowd moving 24 agents
// to 4 moving targets on a navmesh built by Recast from the same walls, one
// 1/60 s update per iteration; each agent's target is requested again at the
// rate our chasing zombies re-plan (every 0.5 s), the agents taking turns.
// The two take turns in one run, several runs each (bench/support/alternation.hpp).
// BM_MatchesPerCore/N: the real game server holding N matches on one core of
// the caller's affinity, four probe players each, measured for
// DUSKWARD_BENCH_MATCH_SECONDS (default 60) once every match holds its
// zombies (bench/support/server_matches.hpp): matches per core is N over the
// share of the core the server took.
#include <benchmark/benchmark.h>

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include "bench/support/alternation.hpp"
#include "bench/support/server_matches.hpp"
#include "game_server/config.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "game_server/maps/definition.hpp"
#include "game_server/maps/vrl.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace {

using game_server::game_components::MapServices;
using game_server::game_components::Player;
using tessal::maps::Position;

constexpr int kZombies = 24;
constexpr int kPlayers = 4;
constexpr double kTick = 1.0 / 60.0;
// The players walk circles of this radius (map units) around the foyer's middle.
constexpr double kCircleRadius = 6.0;
constexpr double kCircleSpeed = 0.5;  // radians per second

class BenchParticipant final : public game_server::Participant {
 public:
  explicit BenchParticipant(const std::string& name) : Participant(nullptr) { set_nickname(name); }
  void send_data(std::uint8_t, const tessal::utils::Json&, bool) override {}
  void send_wire(std::uint8_t, const std::string&, bool) override {}
  std::string describe() const override { return "bench"; }
};

Position circle_point(int player, double t) {
  const double a = t * kCircleSpeed + player * std::numbers::pi / 2;
  return {10.0 + kCircleRadius * std::cos(a), 0.0, 20.0 + kCircleRadius * std::sin(a)};
}

// A Velvet Reel match with its players and zombies, ready to tick.
struct Match {
  tessal::utils::TopicBus bus;
  tessal_core::SeededRng rng{7};
  std::shared_ptr<game_server::maps::VelvetReel> map;
  std::vector<std::shared_ptr<BenchParticipant>> people;
  std::unique_ptr<tessal::utils::Subscription> relay;
  std::unique_ptr<tessal::utils::Subscription> snapshots;
  std::size_t snapshot_bytes = 0;

  explicit Match(tessal_core::Clock& clock) {
    // The settings a match reads, without a config.json (the report off).
    game_server::config::install_for_tests(tessal::utils::Json{{"performance_debug", false}});
    MapServices s;
    s.bus = &bus;
    s.clock = &clock;
    s.rng = &rng;
    map = std::make_shared<game_server::maps::VelvetReel>("normal", s);
    relay = std::make_unique<tessal::utils::Subscription>(bus, "server.moved_object", [this](const auto& kw) {
      if (auto obj = kw.template get_object<tessal::maps::Entity>("obj"))
        map->queue_zombie_movement(obj->name, obj->position);
    });
    snapshots = std::make_unique<tessal::utils::Subscription>(
        bus, "server.zombie_movement_snapshots", [this](const auto& kw) {
          for (const auto& p : kw.get_json("packets")) snapshot_bytes += tessal::utils::wire::dump(p).size();
        });
    auto lock = map->lock();
    map->id = std::int64_t{2};
    for (int i = 0; i < kPlayers; ++i) {
      auto channel = std::make_shared<BenchParticipant>("p" + std::to_string(i));
      channel->player = std::make_shared<Player>("p" + std::to_string(i), circle_point(i, 0.0));
      map->add_entity(channel->player);
      map->players.push_back(channel);
      people.push_back(channel);
    }
    for (int i = 0; i < kZombies; ++i) {
      const double a = 2 * std::numbers::pi * i / kZombies;
      map->zombie_factory->create_zombie({10.0 + 8.0 * std::cos(a), 0.0, 20.0 + 15.0 * std::sin(a)});
    }
  }
  void move_players(double t) {
    auto lock = map->lock();
    for (int i = 0; i < kPlayers; ++i) {
      map->update_entity_position(people[static_cast<std::size_t>(i)]->player, circle_point(i, t));
    }
  }
};

void BM_MatchTick(benchmark::State& state) {
  tessal_core::FakeClock clock;
  Match match(clock);
  match.map->running = true;
  std::vector<double> micros;
  double t = 0.0;
  for (auto _ : state) {
    match.move_players(t);
    const auto start = std::chrono::steady_clock::now();
    match.map->run_tick();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    clock.advance(kTick);
    t += kTick;
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  state.counters["move_zombies_bytes_per_s_per_client"] = t > 0 ? match.snapshot_bytes / t : 0.0;
  state.counters["zombies"] = static_cast<double>(match.map->zombie_factory->zombie_ais.size());
}
BENCHMARK(BM_MatchTick)->MinTime(3.0);

// ---- Anchor: Recast navmesh + DetourCrowd on the same walls ------------------------

void add_box(std::vector<float>& verts, std::vector<int>& tris, float x0, float z0, float x1, float z1, float h) {
  const int base = static_cast<int>(verts.size() / 3);
  const float xs[2] = {x0, x1}, zs[2] = {z0, z1}, ys[2] = {0.0f, h};
  for (float y : ys)
    for (float z : zs)
      for (float x : xs) verts.insert(verts.end(), {x, y, z});
  // Corners: index = y*4 + z*2 + x.
  const int faces[6][4] = {{4, 6, 7, 5}, {0, 1, 3, 2}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& f : faces) {
    tris.insert(tris.end(), {base + f[0], base + f[1], base + f[2], base + f[0], base + f[2], base + f[3]});
  }
}

struct Crowd {
  dtNavMesh* nav = nullptr;
  dtCrowd* crowd = nullptr;
  ~Crowd() {
    dtFreeCrowd(crowd);
    dtFreeNavMesh(nav);
  }
};

bool build_crowd(Crowd& out) {
  const auto def = game_server::maps::load_map_definition(DUSKWARD_MAP_DEFINITIONS_DIR "/vrl.yaml");
  std::vector<float> verts{0, 0, 0, static_cast<float>(def.width), 0, 0,
                           static_cast<float>(def.width), 0, static_cast<float>(def.height),
                           0, 0, static_cast<float>(def.height)};
  std::vector<int> tris{0, 3, 2, 0, 2, 1};
  constexpr float kHalfThickness = 0.1f;
  for (const auto& w : def.walls) {
    add_box(verts, tris, static_cast<float>(std::min(w.start.x, w.end.x)) - kHalfThickness,
            static_cast<float>(std::min(w.start.z, w.end.z)) - kHalfThickness,
            static_cast<float>(std::max(w.start.x, w.end.x)) + kHalfThickness,
            static_cast<float>(std::max(w.start.z, w.end.z)) + kHalfThickness, 2.0f);
  }
  const int nverts = static_cast<int>(verts.size() / 3);
  const int ntris = static_cast<int>(tris.size() / 3);
  rcConfig cfg{};
  cfg.cs = 0.25f;
  cfg.ch = 0.2f;
  cfg.walkableSlopeAngle = 45.0f;
  cfg.walkableHeight = static_cast<int>(std::ceil(1.8f / cfg.ch));
  cfg.walkableClimb = static_cast<int>(std::floor(0.4f / cfg.ch));
  cfg.walkableRadius = static_cast<int>(std::ceil(0.3f / cfg.cs));
  cfg.maxEdgeLen = static_cast<int>(12.0f / cfg.cs);
  cfg.maxSimplificationError = 1.3f;
  cfg.minRegionArea = 8 * 8;
  cfg.mergeRegionArea = 20 * 20;
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = 6.0f * cfg.cs;
  cfg.detailSampleMaxError = cfg.ch;
  rcCalcBounds(verts.data(), nverts, cfg.bmin, cfg.bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  rcContext ctx(false);
  rcHeightfield* hf = rcAllocHeightfield();
  rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
  std::vector<unsigned char> areas(static_cast<std::size_t>(ntris), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nverts, tris.data(), ntris, areas.data());
  rcRasterizeTriangles(&ctx, verts.data(), nverts, tris.data(), areas.data(), ntris, *hf, cfg.walkableClimb);
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);
  rcCompactHeightfield* chf = rcAllocCompactHeightfield();
  rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf);
  rcFreeHeightField(hf);
  rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf);
  rcBuildDistanceField(&ctx, *chf);
  rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea);
  rcContourSet* cset = rcAllocContourSet();
  rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset);
  rcPolyMesh* pmesh = rcAllocPolyMesh();
  rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh);
  rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
  rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh);
  rcFreeCompactHeightfield(chf);
  rcFreeContourSet(cset);
  for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = 1;
  dtNavMeshCreateParams params{};
  params.verts = pmesh->verts;
  params.vertCount = pmesh->nverts;
  params.polys = pmesh->polys;
  params.polyAreas = pmesh->areas;
  params.polyFlags = pmesh->flags;
  params.polyCount = pmesh->npolys;
  params.nvp = pmesh->nvp;
  params.detailMeshes = dmesh->meshes;
  params.detailVerts = dmesh->verts;
  params.detailVertsCount = dmesh->nverts;
  params.detailTris = dmesh->tris;
  params.detailTriCount = dmesh->ntris;
  params.walkableHeight = 1.8f;
  params.walkableRadius = 0.3f;
  params.walkableClimb = 0.4f;
  rcVcopy(params.bmin, pmesh->bmin);
  rcVcopy(params.bmax, pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  unsigned char* data = nullptr;
  int size = 0;
  const bool made = dtCreateNavMeshData(&params, &data, &size);
  rcFreePolyMesh(pmesh);
  rcFreePolyMeshDetail(dmesh);
  if (!made) return false;
  out.nav = dtAllocNavMesh();
  if (dtStatusFailed(out.nav->init(data, size, DT_TILE_FREE_DATA))) return false;
  out.crowd = dtAllocCrowd();
  return out.crowd->init(kZombies, 0.3f, out.nav);
}

// Our chasing zombies ask for a new route every kPathRecalculationSeconds
// (horde followers as often); counted in BM_MatchTick's match, that is about
// 1.9 requests per zombie per second, some of them being busy attacking. The
// crowd's agents get a new target request at the same rate.
constexpr long kReplanTicks = static_cast<long>(
    game_server::game_components::ZombiePursueBehavior::kPathRecalculationSeconds / kTick + 0.5);

void BM_DetourCrowd24(benchmark::State& state) {
  Crowd c;
  if (!build_crowd(c)) {
    state.SkipWithError("navmesh build failed");
    return;
  }
  dtCrowdAgentParams ap{};
  ap.radius = 0.3f;
  ap.height = 1.8f;
  ap.maxAcceleration = 8.0f;
  ap.maxSpeed = 2.4f;  // the stand-in's 3.0 x vel 0.8
  ap.collisionQueryRange = ap.radius * 12.0f;
  ap.pathOptimizationRange = ap.radius * 30.0f;
  ap.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                   DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
  ap.obstacleAvoidanceType = 3;
  ap.separationWeight = 2.0f;
  for (int i = 0; i < kZombies; ++i) {
    const double a = 2 * std::numbers::pi * i / kZombies;
    const float p[3] = {static_cast<float>(10.0 + 8.0 * std::cos(a)), 0.0f, static_cast<float>(20.0 + 15.0 * std::sin(a))};
    c.crowd->addAgent(p, &ap);
  }
  const dtNavMeshQuery* query = c.crowd->getNavMeshQuery();
  const float extents[3] = {2.0f, 4.0f, 2.0f};
  auto request_target = [&](int agent, double at) {
    const Position target = circle_point(agent % kPlayers, at);
    const float tp[3] = {static_cast<float>(target.x), 0.0f, static_cast<float>(target.z)};
    dtPolyRef ref = 0;
    float nearest[3];
    query->findNearestPoly(tp, extents, c.crowd->getFilter(0), &ref, nearest);
    if (ref) c.crowd->requestMoveTarget(agent, ref, nearest);
    return ref != 0;
  };
  // Every agent has its first target, as a zombie has its first route once it chases.
  for (int i = 0; i < kZombies; ++i) request_target(i, 0.0);
  double t = 0.0;
  long tick = 0, requests = 0;
  for (auto _ : state) {
    for (int i = 0; i < kZombies; ++i) {
      if ((tick + i) % kReplanTicks == 0) requests += request_target(i, t) ? 1 : 0;
    }
    c.crowd->update(static_cast<float>(kTick), nullptr);
    t += kTick;
    ++tick;
  }
  state.counters["agents"] = c.crowd->getAgentCount();
  state.counters["requests_per_agent_per_s"] = t > 0 ? static_cast<double>(requests) / kZombies / t : 0.0;
  state.SetLabel("DetourCrowd, each agent's target requested again every 0.5 s in turn");
}
BENCHMARK(BM_DetourCrowd24)->MinTime(3.0);

// ---- Matches per core ----------------------------------------------------------------

// Seconds each case measures its matches for, once they all hold their
// zombies: a minute brings a run within a few percent of the real server
// measured the same way right after it (half a minute varied by a quarter
// from run to run on a shared machine).
constexpr double kDefaultMatchSeconds = 60.0;

double match_seconds() {
  if (const char* v = std::getenv("DUSKWARD_BENCH_MATCH_SECONDS")) return std::max(1.0, std::atof(v));
  return kDefaultMatchSeconds;
}

// The 60 Hz budget: one core's second, shared by the matches' ticks.
constexpr double kTicksPerSecond = 60.0;

void BM_MatchesPerCore(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bench_support::ServerMatchesFigures figures;
  for (auto _ : state) figures = bench_support::run_server_matches(n, match_seconds(), DUSKWARD_PROBE_EXE);
  if (!figures.ran) {
    state.SkipWithError(figures.problem.c_str());
    return;
  }
  state.counters["matches_per_core"] = figures.matches_per_core();
  state.counters["server_core_share"] = figures.cpu_share;
  state.counters["cpu_us_per_match_tick"] = figures.cpu_per_tick_us;
  state.counters["ticks_per_s_per_match"] = figures.ticks_per_second;
  state.counters["fewest_zombies"] = static_cast<double>(figures.zombies_fewest);
  state.SetLabel("server on core " + std::to_string(figures.server_core) + ", probes on " + figures.probe_cores);
}
BENCHMARK(BM_MatchesPerCore)->Arg(1)->Arg(8)->Arg(24)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

void print_matches_per_core(const bench_support::RunsByCase& runs) {
  bool first = true;
  for (const int n : {1, 8, 24}) {
    const auto it = runs.find("BM_MatchesPerCore/" + std::to_string(n));
    if (it == runs.end() || !it->second.counters.contains("matches_per_core")) continue;
    const auto& c = it->second.counters;
    if (first) {
      std::printf(
          "\nMatches per core: the game server in this process (hard mode, debug) on one core, each match "
          "with four probe players standing in the foyer and its %lld zombies; one core's second against %.0f "
          "ticks a second of every match:\n",
          static_cast<long long>(game_server::game_components::ZombieSpawner::MAX_ACTIVE_ZOMBIES),
          kTicksPerSecond);
      first = false;
    }
    std::printf("  %2d matches: %5.1f matches per core (server %5.1f%% of a core, %6.1f us of CPU per match "
                "tick, %.1f ticks a second per match)\n",
                n, c.at("matches_per_core").front(), 100 * c.at("server_core_share").front(),
                c.at("cpu_us_per_match_tick").front(), c.at("ticks_per_s_per_match").front());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto runs = bench_support::run_alternating(
      argc, argv,
      "DetourCrowd moving 24 agents to 4 moving targets on a Recast navmesh of the same walls, each agent's "
      "target requested again every 0.5 s in turn, as our chasers re-plan.",
      {{"BM_MatchTick", "BM_DetourCrowd24", "24 chasers, one 1/60 s tick"}});
  print_matches_per_core(runs);
  return 0;
}
