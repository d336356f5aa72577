// zsim's wave scenarios (see wave_scenarios.hpp).
#include "game_server/tools/zsim/wave_scenarios.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "game_server/config.hpp"
#include "game_server/game_components/map_objects.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "game_server/maps/configured.hpp"
#include "game_server/participant.hpp"
#include "game_server/tools/zsim/sim_support.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace zsim {
namespace {

namespace gc = game_server::game_components;
using tessal::maps::Position;

// The waves scenario's player fires this often at the nearest zombie within
// the server's hit distance.
constexpr double kShotInterval = 0.5;
constexpr int kShotDamage = 1000;
// Spawns the camp scenario counts after the player counts as camping.
constexpr int kCampSpawns = 200;

struct World {
  explicit World(const WaveScenarioOptions& o) : rng(o.seed) {
    game_server::config::install_for_tests(tessal::utils::Json::object());
    gc::MapServices services;
    services.bus = &bus;
    services.clock = &clock;
    services.rng = &rng;
    map = std::make_shared<SimMap>(o.map_id, services,
                                        o.maps_dir.empty() ? std::filesystem::path{} : std::filesystem::path(o.maps_dir),
                                        o.mode);
    map->id = std::int64_t{2};
    map->running = true;
  }
  std::shared_ptr<gc::Player> add_player(const std::string& name, Position at) {
    auto participant = std::make_shared<SilentParticipant>();
    participant->set_nickname(name);
    auto player = std::make_shared<gc::Player>(name, at);
    player->health = std::numeric_limits<int>::max() / 2;  // nothing applies hits here anyway
    participant->player = player;
    map->players.push_back(participant);
    map->add_entity(player);
    return player;
  }
  double now() const { return static_cast<double>(ticks) * kStep; }
  // One enemy-loop tick of the match, as the loop runs it.
  void tick() {
    clock.advance(kStep);
    ++ticks;
    if (!map->run_tick()) throw std::runtime_error("the match stopped");
  }
  gc::ZombieSpawner& spawner() { return *map->zombie_spawner; }
  gc::ZombieFactory& factory() { return *map->zombie_factory; }

  tessal::utils::TopicBus bus;
  tessal_core::FakeClock clock{1000.0, 1.7e9};
  tessal_core::SeededRng rng;
  std::shared_ptr<SimMap> map;
  std::int64_t ticks = 0;
};

std::string text(const Position& p) {
  char out[64];
  std::snprintf(out, sizeof out, "(%.2f, %.2f)", p.x, p.z);
  return out;
}

// The spawn point whose count holds `zombie`, or null.
const gc::SpawnPoint* point_of(gc::ZombieSpawner& spawner, const std::shared_ptr<gc::Zombie>& zombie) {
  for (const auto& point : spawner.spawn_points) {
    if (std::find(point.active_zombies.begin(), point.active_zombies.end(), zombie) != point.active_zombies.end()) {
      return &point;
    }
  }
  return nullptr;
}

int waves(World& w, int ticks) {
  auto player = w.add_player("alice", {10.0, 0.0, 20.0});
  auto& spawner = w.spawner();
  std::set<std::string> names;
  std::int64_t max_alive = 0;
  std::optional<double> cleared_at;
  int failures = 0;
  spawner.on_wave_complete = [&](std::int64_t wave) {
    std::printf("%8.3f wave %lld cleared\n", w.now(), static_cast<long long>(wave));
    cleared_at = w.now();
  };
  auto sub = tessal::utils::Subscription(w.bus, "server.new-object", [&](const tessal::utils::Kwargs& kw) {
    auto zombie = kw.get_object<gc::Zombie>("obj");
    if (!zombie) return;
    const std::int64_t alive = spawner.active_zombie_count();
    max_alive = std::max(max_alive, alive);
    std::printf("%8.3f spawn %s at %s alive %lld cap %lld\n", w.now(), zombie->name.c_str(),
                text(zombie->position).c_str(), static_cast<long long>(alive),
                static_cast<long long>(spawner.active_zombie_limit()));
    if (!names.insert(zombie->name).second) {
      std::printf("FAIL name %s repeated\n", zombie->name.c_str());
      ++failures;
    }
    if (alive > spawner.active_zombie_limit()) {
      std::printf("FAIL %lld alive over the cap\n", static_cast<long long>(alive));
      ++failures;
    }
    if (cleared_at && w.now() - *cleared_at < gc::ZombieSpawner::kTick * 600 - 1e-9) {
      std::printf("FAIL spawn %.3f s after a cleared wave\n", w.now() - *cleared_at);
      ++failures;
    }
  });
  std::int64_t round = 0;
  double next_shot = kShotInterval;
  for (int t = 0; t < ticks; ++t) {
    if (spawner.current_wave == 0) {
      ++round;
      if (spawner.start_wave(round)) {
        const auto& wave = spawner.waves[static_cast<std::size_t>(round - 1)];
        std::printf("%8.3f wave %lld starts: %lld zombies, %lld hordes, every %.3f s\n", w.now(),
                    static_cast<long long>(round), static_cast<long long>(wave.zombie_count),
                    static_cast<long long>(wave.horde_count), wave.spawn_interval);
      }
    }
    w.tick();
    if (w.now() >= next_shot) {
      next_shot += kShotInterval;
      std::shared_ptr<gc::Zombie> nearest;
      double best = gc::Zombie::kMaxHitDistance;
      for (const auto& zombie : w.factory().zombie_entities) {
        if (!zombie->is_alive) continue;
        const double d = std::hypot(zombie->position.x - player->position.x, zombie->position.z - player->position.z);
        if (d <= best) {
          best = d;
          nearest = zombie;
        }
      }
      if (nearest && nearest->hurt(kShotDamage, *player, "ak47") == gc::HurtResult::killed) {
        std::printf("%8.3f kill %s at %.2f\n", w.now(), nearest->name.c_str(), best);
      }
    }
  }
  std::printf("summary waves_started=%lld spawned=%zu max_alive=%lld failures=%d\n", static_cast<long long>(round),
              names.size(), static_cast<long long>(max_alive), failures);
  return failures == 0 ? 0 : 1;
}

int camp(World& w, int ticks) {
  const Position spot{4.0, 0.0, 4.0};
  w.add_player("camper", spot);
  auto& spawner = w.spawner();
  const double threshold = spawner.game_mode == gc::GameMode::NORMAL ? gc::ZombieSpawner::kCampSecondsNormal
                                                                    : gc::ZombieSpawner::kCampSecondsHard;
  struct Tally {
    int spawns = 0;
    int at_farthest = 0;
    double uniform_hits = 0.0;  // expected hits of a uniform choice: sum of 1/available
  } before, after;
  std::shared_ptr<gc::Zombie> spawned;
  auto sub = tessal::utils::Subscription(w.bus, "server.new-object", [&](const tessal::utils::Kwargs& kw) {
    spawned = kw.get_object<gc::Zombie>("obj");
  });
  std::int64_t round = 0;
  for (int t = 0; t < ticks && after.spawns < kCampSpawns; ++t) {
    if (spawner.current_wave == 0) spawner.start_wave(++round);
    // What the spawn of this tick can choose from: each point as the tick
    // will see it after its own update.
    std::vector<const gc::SpawnPoint*> available;
    const gc::SpawnPoint* farthest = nullptr;
    double farthest_distance = -1.0;
    for (const auto& point : spawner.spawn_points) {
      gc::SpawnPoint copy = point;
      copy.update(gc::ZombieSpawner::kTick);
      if (!copy.can_spawn()) continue;
      available.push_back(&point);
      const double d = gc::ZombieSpawner::_planar_distance(point.position, spot);
      if (d > farthest_distance) {
        farthest_distance = d;
        farthest = &point;
      }
    }
    spawned.reset();
    w.tick();
    if (!spawned) continue;
    const auto zombie = spawned;
    const gc::SpawnPoint* chosen = point_of(spawner, zombie);
    Tally& tally = w.now() - kStep >= threshold ? after : before;
    ++tally.spawns;
    if (chosen == farthest) ++tally.at_farthest;
    if (!available.empty()) tally.uniform_hits += 1.0 / static_cast<double>(available.size());
    std::printf("%8.3f spawn %s at window %s of %zu available%s\n", w.now(), zombie->name.c_str(),
                chosen ? text(chosen->position).c_str() : "?", available.size(),
                chosen == farthest ? " (farthest)" : "");
    w.factory().kill_zombie(*zombie);
  }
  auto report = [](const char* name, const Tally& t) {
    // Hits of the farthest place = flank share + (1 - flank share) x uniform
    // hits, so the flank share is estimated from both.
    const double n = static_cast<double>(t.spawns);
    const double share = t.spawns ? t.at_farthest / n : 0.0;
    const double flank = n - t.uniform_hits > 0 ? (t.at_farthest - t.uniform_hits) / (n - t.uniform_hits) : 0.0;
    std::printf("%s spawns=%d at_farthest=%d share=%.3f estimated_flank_share=%.3f\n", name, t.spawns, t.at_farthest,
                share, flank);
  };
  std::printf("camping threshold %.1f s, mode %s\n", threshold, gc::game_mode_name(spawner.game_mode).c_str());
  report("before_threshold", before);
  report("camping", after);
  return 0;
}

int relocate(World& w, int ticks) {
  auto player = w.add_player("alice", {5.0, 0.0, 5.0});
  auto& spawner = w.spawner();
  // Lost zombies: in the locked auditoriums, with no way through the doors.
  for (const Position at : {Position{55.0, 0.0, 35.0}, Position{50.0, 0.0, 5.0}, Position{45.0, 0.0, 30.0}}) {
    w.factory().create_zombie(at);
  }
  const std::int64_t first_wave = spawner.game_mode == gc::GameMode::NORMAL ? 3 : 1;
  if (!spawner.start_wave(first_wave)) {
    std::printf("FAIL wave %lld did not start\n", static_cast<long long>(first_wave));
    return 1;
  }
  const double cooldown = spawner.game_mode == gc::GameMode::NORMAL ? gc::ZombieSpawner::RELOCATION_COOLDOWN_NORMAL
                                                                    : gc::ZombieSpawner::RELOCATION_COOLDOWN_HARD;
  int failures = 0;
  int relocations = 0;
  std::optional<double> last;
  double seen = spawner._last_camp_relocation;
  auto sub = tessal::utils::Subscription(w.bus, "server.moved_object", [&](const tessal::utils::Kwargs& kw) {
    auto zombie = kw.get_object<gc::Zombie>("obj");
    // The agents' own movement notices come on the same topic; a
    // relocation's notice is the first one after the spawner noted a new
    // relocation time.
    if (!zombie || spawner._last_camp_relocation == seen) return;
    seen = spawner._last_camp_relocation;
    ++relocations;
    const double to_player = gc::ZombieSpawner::_planar_distance(zombie->position, player->position);
    auto* ai = gc::zombie_ai_of(*zombie);
    const bool pursuing = ai && ai->zombie_state() == gc::ZombieState::PURSUING;
    std::printf("%8.3f relocated %s to %s, %.2f from the player, %s, %.3f s since the last\n", w.now(),
                zombie->name.c_str(), text(zombie->position).c_str(), to_player, pursuing ? "pursuing" : "NOT pursuing",
                last ? w.now() - *last : 0.0);
    if (!pursuing || to_player > gc::ZombieSpawner::RELOCATION_MAX_DESTINATION_DISTANCE + 5.0 ||
        (last && w.now() - *last < cooldown - 1e-9)) {
      ++failures;
    }
    last = w.now();
  });
  for (int t = 0; t < ticks; ++t) {
    if (spawner.current_wave == 0) spawner.start_wave(first_wave);
    w.tick();
  }
  std::printf("summary mode=%s relocations=%d searches=%lld failures=%d\n",
              gc::game_mode_name(spawner.game_mode).c_str(), relocations,
              static_cast<long long>(spawner.relocation_searches), failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

// The match scenario: four players, every door bought, the waves as the
// round logic starts them, 15 minutes. Each player walks between two spots
// of its own and shoots the nearest zombie in reach every few seconds, so
// the waves last, hordes form and zombies crowd round the players. Any zombie that stands still for 10 s is
// looked at once per stillness: waiting for an attack slot (in reach of a
// player), holding its formation spot (following, on its spot), without a
// route to any player, or stalled: the check, and the exit status, fail on
// the first stall.
constexpr double kMatchShotInterval = 2.0;
// Players shoot only zombies this near, so the others come all the way.
constexpr double kMatchShotReach = 4.0;
constexpr double kMatchStallSeconds = 10.0;
constexpr double kMatchStillLeast = 0.05;
// Within this of its formation spot a following member holds it.
constexpr double kMatchOnSpot = 0.5;
// Within this beyond its reach a zombie is at the player (its slot decides).
constexpr double kMatchReachSlack = 0.5;

struct Patrol {
  const char* name;
  Position a;
  Position b;
};

int match(World& w, int ticks) {
  for (const auto& entity : w.map->door_entities) {
    auto door = std::dynamic_pointer_cast<gc::GameDoor>(entity);
    if (!door || door->is_open) continue;
    door->open();
    if (std::find(w.map->enabled_areas.begin(), w.map->enabled_areas.end(), door->area) ==
        w.map->enabled_areas.end()) {
      w.map->enabled_areas.push_back(door->area);
    }
  }
  w.map->_setup_spawn_points();
  const Patrol patrols[] = {{"alice", {8, 0, 12}, {14, 0, 28}},
                            {"bob", {30, 0, 6}, {52, 0, 14}},
                            {"carol", {30, 0, 34}, {52, 0, 26}},
                            {"dave", {4, 0, 36}, {16, 0, 36}}};
  std::vector<std::shared_ptr<gc::Player>> players;
  std::vector<bool> outbound;
  for (const Patrol& p : patrols) {
    players.push_back(w.add_player(p.name, p.a));
    outbound.push_back(true);
  }
  auto& spawner = w.spawner();
  struct Still {
    Position at;
    std::int64_t since;
    bool looked = false;
  };
  std::map<const gc::Zombie*, Still> still;
  int stalls = 0;
  int holding = 0;
  int slot_waits = 0;
  int no_route = 0;
  int kills = 0;
  std::set<std::string> seen;
  std::int64_t round = 0;
  double next_shot = kMatchShotInterval;
  for (int t = 0; t < ticks; ++t) {
    if (spawner.current_wave == 0) spawner.start_wave(++round);
    for (std::size_t i = 0; i < players.size(); ++i) {
      const Position to = outbound[i] ? patrols[i].b : patrols[i].a;
      const Position at = players[i]->position;
      const double d = std::hypot(to.x - at.x, to.z - at.z);
      const double step = kWalkSpeed * kStep;
      if (d <= step) {
        outbound[i] = !outbound[i];
        w.map->update_entity_position(players[i], to);
      } else {
        w.map->update_entity_position(
            players[i], Position{at.x + (to.x - at.x) / d * step, 0.0, at.z + (to.z - at.z) / d * step});
      }
    }
    w.tick();
    if (w.now() >= next_shot) {
      next_shot += kMatchShotInterval;
      for (const auto& player : players) {
        std::shared_ptr<gc::Zombie> nearest;
        double best = kMatchShotReach;
        for (const auto& zombie : w.factory().zombie_entities) {
          if (!zombie->is_alive) continue;
          const double d =
              std::hypot(zombie->position.x - player->position.x, zombie->position.z - player->position.z);
          if (d <= best) {
            best = d;
            nearest = zombie;
          }
        }
        if (nearest && nearest->hurt(kShotDamage, *player, "ak47") == gc::HurtResult::killed) ++kills;
      }
    }
    for (const auto& zombie : w.factory().zombie_entities) {
      if (!zombie->is_alive) {
        still.erase(zombie.get());
        continue;
      }
      seen.insert(zombie->name);
      const Position at = zombie->position;
      auto [it, fresh] = still.try_emplace(zombie.get(), Still{at, w.ticks});
      Still& s = it->second;
      if (!fresh && std::hypot(at.x - s.at.x, at.z - s.at.z) >= kMatchStillLeast) s = Still{at, w.ticks};
      if (s.looked || static_cast<double>(w.ticks - s.since) * kStep < kMatchStallSeconds) continue;
      s.looked = true;
      gc::ZombieAI* ai = gc::zombie_ai_of(*zombie);
      std::shared_ptr<gc::Player> target;
      double range = std::numeric_limits<double>::infinity();
      for (const auto& player : players) {
        const double d = std::hypot(at.x - player->position.x, at.z - player->position.z);
        if (d < range) {
          range = d;
          target = player;
        }
      }
      if (ai != nullptr && range <= ai->attack_distance + kMatchReachSlack) {
        ++slot_waits;
        continue;
      }
      if (ai != nullptr && ai->zombie_state() == gc::ZombieState::FOLLOWING_HORDE) {
        const auto* follow = ai->behavior<gc::ZombieFollowHordeBehavior>(gc::ZombieState::FOLLOWING_HORDE);
        if (follow != nullptr && follow->current_target &&
            std::hypot(at.x - follow->current_target->x, at.z - follow->current_target->z) <= kMatchOnSpot) {
          ++holding;
          continue;
        }
      }
      bool routed = false;
      for (const auto& player : players) {
        if (!gc::RoutePlanner::search(*w.map, at, player->position).empty()) routed = true;
      }
      if (!routed) {
        ++no_route;
        continue;
      }
      ++stalls;
      std::printf("%8.3f stall %s %s at %s since %.3f, %.2f from %s\n", w.now(), zombie->name.c_str(),
                  ai != nullptr ? gc::zombie_state_text(ai->zombie_state()).c_str() : "no agent",
                  text(at).c_str(), static_cast<double>(s.since) * kStep, range,
                  target ? target->name.c_str() : "nobody");
    }
  }
  std::printf(
      "summary mode=%s waves=%lld zombies=%zu kills=%d stalls=%d holding_formation=%d "
      "waiting_for_a_slot=%d without_route=%d\n",
      gc::game_mode_name(spawner.game_mode).c_str(), static_cast<long long>(round), seen.size(), kills,
      stalls, holding, slot_waits, no_route);
  std::printf("check no-stall: %s\n", stalls == 0 ? "ok" : "FAILED");
  return stalls == 0 ? 0 : 1;
}

int run_wave_scenario(const WaveScenarioOptions& options) {
  World world(options);
  if (options.scenario == "waves") return waves(world, options.ticks > 0 ? options.ticks : 60 * 180);
  if (options.scenario == "camp") return camp(world, options.ticks > 0 ? options.ticks : 60 * 60 * 20);
  if (options.scenario == "relocate") return relocate(world, options.ticks > 0 ? options.ticks : 60 * 60);
  if (options.scenario == "match") return match(world, options.ticks > 0 ? options.ticks : 60 * 60 * 15);
  std::fprintf(stderr, "zsim: unknown scenario %s (waves, camp, relocate, match)\n",
               options.scenario.c_str());
  return 2;
}

}  // namespace zsim
