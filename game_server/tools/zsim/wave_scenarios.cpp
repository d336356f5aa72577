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
#include "game_server/game_components/economy.hpp"
#include "game_server/game_components/line_of_fire.hpp"
#include "game_server/game_components/map_objects.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "game_server/maps/configured.hpp"
#include "game_server/participant.hpp"
#include "game_server/tools/zsim/sim_support.hpp"
#include "game_server/tools/zsim/stall_watch.hpp"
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
// The match scenario's companion bots aim as a bot added by the command does.
constexpr double kBotAccuracy = 0.5;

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
  // A companion bot as the chat command adds one: a bot's participant and
  // record in the match, its agent attached.
  std::shared_ptr<gc::Player> add_bot(const std::string& name, Position at) {
    auto bot = add_player(name, at);
    participants[name]->is_bot = true;
    bot->map_id = map->id;
    bot->initialize_bot_ai(kBotAccuracy);
    return bot;
  }
  std::shared_ptr<gc::Player> add_player(const std::string& name, Position at) {
    auto participant = std::make_shared<SilentParticipant>();
    participant->set_nickname(name);
    auto player = std::make_shared<gc::Player>(name, at);
    player->health = std::numeric_limits<int>::max() / 2;  // nothing applies hits here anyway
    participant->player = player;
    map->players.push_back(participant);
    map->add_entity(player);
    participants[name] = participant;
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
  std::map<std::string, std::shared_ptr<SilentParticipant>> participants;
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

// The match scenario: the players where the layout puts them (four, or the
// first of them), every door bought, the waves as the round logic starts
// them, 15 minutes. Each player shoots the nearest zombie in reach every few
// seconds, so the waves last, hordes form and zombies crowd round the
// players. Layouts:
//   patrol    each walks between two spots of its own;
//   group     they stand together in the foyer;
//   corners   each stands in a corner of a room;
//   doorways  they stand in the doors' gaps;
//   circles   each runs round a circle of its own;
//   tour      two walk a round of every area through the doors' gaps, the
//             second 3 s behind, stopping at places on the way;
//   door      two stand just north of the door between the auditoriums
//             (Screen One to Screen Two), which the first of them buys
//             kDoorOpensAt into the first wave; the others are open from the
//             start.
// The checks: no stall (stall_watch.hpp) of kMatchStallLimit or more, no bite
// gap over kMatchBiteGapLimit while a zombie stands in reach, and no zombie
// changing state more than kMatchFlipLimit times within 10 s while out of
// reach.
// Players shoot only zombies this near, so the others come all the way.
constexpr double kMatchShotReach = 4.0;
constexpr double kMatchStallLimit = 20.0;
constexpr double kMatchBiteGapLimit = 10.0;
constexpr std::size_t kMatchFlipLimit = 10;
// Players running circles do it at this speed (units per second).
constexpr double kCircleSpeed = 2.0;
// The door layout: the door bought this long into the first wave, and where
// it stands (cells).
constexpr double kDoorOpensAt = 30.0;
constexpr double kLateDoorX = 40.0;
constexpr double kLateDoorZ = 20.0;

struct Station {
  const char* name;
  Position a;
  Position b;           // patrol: the other end
  double circle = 0.0;  // circles: the radius round `a`
  double tour_lag = -1.0;  // tour: seconds it waits before it sets off (< 0: no tour)
};

// The tour layout's round of every area, through the doors' gaps: each stop
// and the seconds spent there.
struct TourStop {
  Position at;
  double pause;
};
const std::vector<TourStop>& tour_stops() {
  static const std::vector<TourStop> stops{
      {{10, 0, 10}, 4.0},  {{17, 0, 10}, 0.0}, {{26, 0, 10}, 6.0}, {{40, 0, 14}, 0.0},
      {{40, 0, 27}, 20.0}, {{24, 0, 30}, 0.0}, {{15, 0, 30}, 8.0}, {{10, 0, 20}, 3.0},
  };
  return stops;
}

std::vector<Station> stations_for(const std::string& layout) {
  if (layout == "patrol") {
    return {{"alice", {8, 0, 12}, {14, 0, 28}},
            {"bob", {30, 0, 6}, {52, 0, 14}},
            {"carol", {30, 0, 34}, {52, 0, 26}},
            {"dave", {4, 0, 36}, {16, 0, 36}}};
  }
  if (layout == "group") {
    return {{"alice", {10, 0, 20}, {10, 0, 20}},
            {"bob", {11, 0, 20}, {11, 0, 20}},
            {"carol", {10, 0, 21}, {10, 0, 21}},
            {"dave", {11, 0, 21}, {11, 0, 21}}};
  }
  if (layout == "corners") {
    return {{"alice", {1.5, 0, 1.5}, {1.5, 0, 1.5}},
            {"bob", {58.5, 0, 1.5}, {58.5, 0, 1.5}},
            {"carol", {58.5, 0, 38.5}, {58.5, 0, 38.5}},
            {"dave", {1.5, 0, 38.5}, {1.5, 0, 38.5}}};
  }
  if (layout == "doorways") {
    return {{"alice", {20, 0, 10}, {20, 0, 10}},
            {"bob", {40, 0, 20}, {40, 0, 20}},
            {"carol", {20, 0, 30}, {20, 0, 30}},
            {"dave", {19, 0, 11}, {19, 0, 11}}};
  }
  if (layout == "circles") {
    return {{"alice", {10, 0, 20}, {}, 4.0},
            {"bob", {40, 0, 10}, {}, 4.0},
            {"carol", {40, 0, 30}, {}, 4.0},
            {"dave", {10, 0, 6}, {}, 3.0}};
  }
  if (layout == "tour") {
    const Position start = tour_stops().back().at;
    return {{"alice", start, start, 0.0, 0.0}, {"bob", start, start, 0.0, 3.0}};
  }
  if (layout == "door") {
    // Just west of the door's middle: a zombie in Screen One sees one of
    // them through the gap while the other is the nearer.
    return {{"alice", {38, 0, 22.5}, {38, 0, 22.5}}, {"bob", {39.5, 0, 22.8}, {39.5, 0, 22.8}}};
  }
  throw std::invalid_argument("unknown layout " + layout +
                              " (patrol, group, corners, doorways, circles, tour, door)");
}

// Prints each state change of the zombie named `name`: where it stands, how
// far its target is and what its horde is doing.
void trace_zombie(World& w, const std::string& name, const std::vector<Position>& players,
                  std::optional<gc::ZombieState>& last) {
  for (const auto& zombie : w.factory().zombie_entities) {
    if (zombie->name != name) continue;
    gc::ZombieAI* ai = gc::zombie_ai_of(*zombie);
    if (ai == nullptr || !zombie->is_alive) return;
    const gc::ZombieState state = ai->zombie_state();
    if (last == state) return;
    last = state;
    double nearest = std::numeric_limits<double>::infinity();
    for (const Position& p : players)
      nearest = std::min(nearest, std::hypot(p.x - zombie->position.x, p.z - zombie->position.z));
    const auto target = ai->target.get();
    std::printf(
        "%8.3f trace %s %s at %s, target %s at %.2f, nearest player %.2f", w.now(), name.c_str(),
        gc::zombie_state_text(state).c_str(), text(zombie->position).c_str(),
        target ? target->name.c_str() : "none",
        target ? std::hypot(target->position.x - zombie->position.x, target->position.z - zombie->position.z)
               : 0.0,
        nearest);
    if (ai->horde) {
      // The follow spot it last took (asking for a fresh one would draw from
      // the generator and change the run).
      const auto* follow = ai->behavior<gc::ZombieFollowHordeBehavior>(gc::ZombieState::FOLLOWING_HORDE);
      std::printf(", horde %s mode %s formation %s follow spot %s", ai->horde->id.c_str(),
                  gc::horde_mode_name(ai->horde->mode), gc::horde_formation_name(ai->horde->formation),
                  follow && follow->current_target ? text(*follow->current_target).c_str() : "none");
    }
    std::printf("\n");
    return;
  }
}

int match(World& w, int ticks, const WaveScenarioOptions& options) {
  const bool late_door = options.layout == "door";
  for (const auto& entity : w.map->door_entities) {
    auto door = std::dynamic_pointer_cast<gc::GameDoor>(entity);
    if (!door || door->is_open) continue;
    if (late_door && door->position.x == kLateDoorX && door->position.z == kLateDoorZ) continue;
    door->open();
    if (std::find(w.map->enabled_areas.begin(), w.map->enabled_areas.end(), door->area) ==
        w.map->enabled_areas.end()) {
      w.map->enabled_areas.push_back(door->area);
    }
  }
  w.map->_setup_spawn_points();
  std::vector<Station> stations = stations_for(options.layout);
  if (options.players < 1 || options.players > static_cast<int>(stations.size())) {
    throw std::invalid_argument("--players must be 1 to " + std::to_string(stations.size()));
  }
  stations.resize(static_cast<std::size_t>(options.players));
  std::vector<std::shared_ptr<gc::Player>> players;
  std::vector<bool> outbound;
  std::vector<std::size_t> next_stop(stations.size(), 0);
  std::vector<double> waiting;
  for (const Station& s : stations) waiting.push_back(std::max(0.0, s.tour_lag));
  int placed = 0;
  for (const Station& s : stations) {
    const Position at = s.circle > 0 ? Position{s.a.x + s.circle, 0, s.a.z} : s.a;
    players.push_back(w.add_player(s.name, at));
    outbound.push_back(true);
    if (w.map->is_valid_player_position(at)) ++placed;
  }
  std::vector<std::shared_ptr<gc::Player>> bots;
  for (int i = 0; i < options.bots; ++i) {
    const Position at = players.front()->position;
    bots.push_back(w.add_bot("Mate " + std::to_string(i + 1) + " (AI)", Position{at.x + 1.0 + i, 0.0, at.z}));
  }
  // Every hit a bot lands, judged at that moment by the rule a player's shot
  // is judged by.
  int bot_hits = 0;
  int hits_through_walls = 0;
  auto bot_damage =
      tessal::utils::Subscription(w.bus, "server.zombie_damaged", [&](const tessal::utils::Kwargs& kw) {
        auto shooter = kw.get_object<gc::Player>("player");
        auto zombie = kw.get_object<gc::Zombie>("zombie");
        if (!shooter || !zombie || !shooter->is_bot) return;
        ++bot_hits;
        if (gc::in_line_of_fire(*w.map, shooter->position, zombie->position)) return;
        ++hits_through_walls;
        std::printf("%8.3f %s hit %s through a wall from (%.2f, %.2f) at (%.2f, %.2f)\n", w.now(),
                    shooter->name.c_str(), zombie->name.c_str(), shooter->position.x, shooter->position.z,
                    zombie->position.x, zombie->position.z);
      });
  auto& spawner = w.spawner();
  StallWatch stall_watch(*w.map);
  BiteWatch bite_watch;
  FlipWatch flip_watch;
  bool bitten = false;
  auto bites = tessal::utils::Subscription(w.bus, "server.zombie_attack",
                                           [&](const tessal::utils::Kwargs&) { bitten = true; });
  bool door_bought = !late_door;
  int kills = 0;
  std::set<std::string> seen;
  std::int64_t round = 0;
  double next_shot = options.shot_interval;
  std::optional<gc::ZombieState> traced_state;
  for (int t = 0; t < ticks; ++t) {
    if (spawner.current_wave == 0) spawner.start_wave(++round);
    for (std::size_t i = 0; i < players.size(); ++i) {
      const Station& s = stations[i];
      const Position at = players[i]->position;
      if (s.tour_lag >= 0) {
        // Round the tour at kWalkSpeed, waiting at each stop.
        if (waiting[i] > 0) {
          waiting[i] -= kStep;
          continue;
        }
        const TourStop& stop = tour_stops()[next_stop[i]];
        const double d = std::hypot(stop.at.x - at.x, stop.at.z - at.z);
        const double step = kWalkSpeed * kStep;
        if (d <= step) {
          w.map->update_entity_position(players[i], stop.at);
          waiting[i] = stop.pause;
          next_stop[i] = (next_stop[i] + 1) % tour_stops().size();
        } else {
          w.map->update_entity_position(players[i], Position{at.x + (stop.at.x - at.x) / d * step, 0.0,
                                                             at.z + (stop.at.z - at.z) / d * step});
        }
        continue;
      }
      if (s.circle > 0) {
        // Round the circle at kCircleSpeed, counter-clockwise.
        const double angle = std::atan2(at.z - s.a.z, at.x - s.a.x) + kCircleSpeed * kStep / s.circle;
        w.map->update_entity_position(players[i], Position{s.a.x + std::cos(angle) * s.circle, 0.0,
                                                           s.a.z + std::sin(angle) * s.circle});
        continue;
      }
      const Position to = outbound[i] ? s.b : s.a;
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
    if (!door_bought && w.now() >= kDoorOpensAt) {
      // Bought as a player buys it: from where he stands, with the points.
      players.front()->points = gc::economy::DOOR_COST;
      w.map->open_door(kLateDoorX, kLateDoorZ, *w.participants[stations.front().name]);
      door_bought = std::any_of(w.map->door_entities.begin(), w.map->door_entities.end(), [](const auto& d) {
        auto door = std::dynamic_pointer_cast<gc::GameDoor>(d);
        return door && door->is_open && door->position.x == kLateDoorX && door->position.z == kLateDoorZ;
      });
      if (!door_bought) throw std::runtime_error("the door could not be bought");
      std::printf("%8.3f door (%.0f, %.0f) bought\n", w.now(), kLateDoorX, kLateDoorZ);
    }
    // Kept up by the scenario: nothing here applies bites, but a bot's
    // record may still go down.
    for (const auto& bot : bots) bot->health = bot->max_health;
    bitten = false;
    w.tick();
    if (options.shot_interval > 0 && w.now() >= next_shot) {
      next_shot += options.shot_interval;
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
    std::vector<gc::ZombieAI*> agents;
    for (const auto& zombie : w.factory().zombie_entities) {
      if (!zombie->is_alive) continue;
      seen.insert(zombie->name);
      if (gc::ZombieAI* ai = gc::zombie_ai_of(*zombie)) agents.push_back(ai);
    }
    // The bots are players too, as far as the zombies can tell.
    std::vector<Position> at;
    for (const auto& player : players) at.push_back(player->position);
    for (const auto& bot : bots) at.push_back(bot->position);
    if (!options.trace.empty()) trace_zombie(w, options.trace, at, traced_state);
    stall_watch.sample(w.now(), agents, at);
    bite_watch.tick(w.now(), bitten, agents, at);
    flip_watch.tick(w.now(), agents, at);
  }
  int long_stalls = 0;
  for (const StallWatch::Spell& s : stall_watch.spells()) {
    std::printf("stall %s %s at (%.2f, %.2f) from %.3f to %.3f (%.1f s), %.2f from the nearest player\n",
                s.zombie.c_str(), s.state.c_str(), s.x, s.z, s.since, s.until, s.length(), s.nearest);
    if (s.length() >= kMatchStallLimit) ++long_stalls;
  }
  std::printf(
      "summary mode=%s layout=%s players=%d placed=%d waves=%lld zombies=%zu kills=%d bites=%lld stalls=%zu "
      "longest_stall=%.1f longest_bite_gap=%.1f at %.3f (%s) most_flips=%zu (%s) bots=%d bot_hits=%d "
      "hits_through_walls=%d\n",
      gc::game_mode_name(spawner.game_mode).c_str(), options.layout.c_str(), options.players, placed,
      static_cast<long long>(round), seen.size(), kills, static_cast<long long>(bite_watch.bites()),
      stall_watch.spells().size(), stall_watch.longest(), bite_watch.longest_gap(),
      bite_watch.longest_gap_at(), bite_watch.longest_gap_zombie().c_str(), flip_watch.most(),
      flip_watch.most_zombie().c_str(), options.bots, bot_hits, hits_through_walls);
  const bool placed_all = placed == options.players;
  const bool bites_go_on = bite_watch.longest_gap() <= kMatchBiteGapLimit;
  std::printf("check players-placed: %s\n", placed_all ? "ok" : "FAILED");
  std::printf("check no-stall: %s\n", long_stalls == 0 ? "ok" : "FAILED");
  const bool no_flips = flip_watch.most() <= kMatchFlipLimit;
  std::printf("check bites: %s\n", bites_go_on ? "ok" : "FAILED");
  std::printf("check no-flip: %s\n", no_flips ? "ok" : "FAILED");
  std::printf("check no-hit-through-walls: %s\n", hits_through_walls == 0 ? "ok" : "FAILED");
  return placed_all && long_stalls == 0 && bites_go_on && no_flips && door_bought && hits_through_walls == 0
             ? 0
             : 1;
}

// The first-zombie scenario: the players stand together in the foyer (the
// doors closed); the moment the first wave's first zombie appears they are
// put `distance` units from it, toward the foyer's middle, where they stay.
// The zombie must head for them from its first second (never more than
// kWalkAwaySlack farther from them than the nearest it has been) and bite as
// soon as its speed allows (soonest_bite): within kFirstBiteSlack of the time
// it takes to walk the shortest way to the nearest of them, sprint the last
// of it and strike. The slack covers its first perception (up to 0.3 s after
// it appears, a random phase) and the ticks its states take to hand over; a
// walker that zigzags along the grid's cell corners or heads for a formation
// spot off its way is later than that.
constexpr double kFirstZombieSeconds = 40.0;
constexpr double kWalkAwaySlack = 0.5;
constexpr double kFirstBiteSlack = 0.5;

// The soonest a zombie standing at `from`, at the speeds it has, can bite a
// player standing still at `player`: tick by tick along the shortest way
// there (the straight line when no wall crosses it, else the planner's
// route), walking, then sprinting once the player is within its sprint
// threshold, until he is within its reach; the bite lands halfway through
// the attack. Infinite without a route.
double soonest_bite(SimMap& map, const gc::ZombieAI& ai, const Position& from, const Position& player) {
  const gc::Route route = map.has_direct_path(from, player) ? gc::Route{from, player}
                                                            : gc::RoutePlanner::search(map, from, player);
  Position at = from;
  std::size_t next = 0;
  double took = 0.0;
  while (std::hypot(player.x - at.x, player.z - at.z) > ai.attack_distance) {
    if (next >= route.size()) return std::numeric_limits<double>::infinity();
    const bool sprinting = std::hypot(player.x - at.x, player.z - at.z) <= ai.sprint_threshold;
    double step = (sprinting ? ai.sprint_speed : ai.speed) * kStep;
    while (step > 0 && next < route.size()) {
      const double leg = std::hypot(route[next].x - at.x, route[next].z - at.z);
      if (leg <= step) {
        at = route[next++];
        step -= leg;
      } else {
        at = Position{at.x + (route[next].x - at.x) / leg * step, at.y,
                      at.z + (route[next].z - at.z) / leg * step};
        step = 0;
      }
    }
    took += kStep;
  }
  return took + gc::ZombieAttackBehavior::kAttackSeconds / 2.0;
}
// Where the players are moved to: toward this point from the zombie (the
// foyer's middle), turned by this much at a time until the spot is walkable.
constexpr double kFoyerMiddleX = 10.0;
constexpr double kFoyerMiddleZ = 20.0;
constexpr double kPlacementTurn = 0.2617993877991494;  // 15 degrees
constexpr int kPlacementTurns = 24;

int first_zombie(World& w, int ticks, const WaveScenarioOptions& options) {
  std::vector<std::shared_ptr<gc::Player>> players;
  const Position middle{kFoyerMiddleX, 0.0, kFoyerMiddleZ};
  for (int i = 0; i < options.players; ++i) {
    players.push_back(w.add_player(stations_for("group")[static_cast<std::size_t>(i)].name, middle));
  }
  std::shared_ptr<gc::Zombie> first;
  bool placed = false;
  auto spawned =
      tessal::utils::Subscription(w.bus, "server.new-object", [&](const tessal::utils::Kwargs& kw) {
        auto zombie = kw.get_object<gc::Zombie>("obj");
        if (!zombie || first) return;
        first = zombie;
        const Position z = zombie->position;
        const double base = std::atan2(middle.z - z.z, middle.x - z.x);
        for (int k = 0; k < kPlacementTurns && !placed; ++k) {
          const double angle = base + kPlacementTurn * ((k + 1) / 2) * (k % 2 == 0 ? 1.0 : -1.0);
          const Position spot{z.x + std::cos(angle) * options.distance, 0.0,
                              z.z + std::sin(angle) * options.distance};
          bool all = true;
          for (int i = 0; i < options.players && all; ++i) {
            const Position at{spot.x + (i % 2), 0.0, spot.z + (i / 2)};
            all = w.map->is_valid_player_position(at) && !gc::RoutePlanner::search(*w.map, z, at).empty();
          }
          if (!all) continue;
          for (int i = 0; i < options.players; ++i) {
            w.map->update_entity_position(players[static_cast<std::size_t>(i)],
                                          Position{spot.x + (i % 2), 0.0, spot.z + (i / 2)});
          }
          placed = true;
        }
      });
  std::optional<double> bitten_at;
  std::optional<double> spawned_at;
  auto bites =
      tessal::utils::Subscription(w.bus, "server.zombie_attack", [&](const tessal::utils::Kwargs& kw) {
        if (first && !bitten_at && kw.get_string("zombie") == first->name) bitten_at = w.now();
      });
  auto nearest = [&](const Position& at) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& p : players)
      best = std::min(best, std::hypot(p->position.x - at.x, p->position.z - at.z));
    return best;
  };
  std::optional<gc::ZombieState> traced_state;
  double least = std::numeric_limits<double>::infinity();
  double walked_away = 0.0;
  double start_distance = 0.0;
  double earliest = std::numeric_limits<double>::infinity();
  for (int t = 0; t < ticks && !bitten_at; ++t) {
    if (w.spawner().current_wave == 0) w.spawner().start_wave(1);
    w.tick();
    if (!first) continue;
    if (!spawned_at) {
      spawned_at = w.now();
      start_distance = nearest(first->position);
      // At the speeds it appears with (a tactic may raise its sprint later).
      for (const auto& p : players) {
        earliest =
            std::min(earliest, soonest_bite(*w.map, *gc::zombie_ai_of(*first), first->position, p->position));
      }
    }
    if (!first->is_alive) break;
    if (!options.trace.empty()) {
      std::vector<Position> at;
      for (const auto& p : players) at.push_back(p->position);
      trace_zombie(w, options.trace, at, traced_state);
    }
    const double d = nearest(first->position);
    least = std::min(least, d);
    if (w.now() - *spawned_at >= 1.0) walked_away = std::max(walked_away, d - least);
  }
  if (!first || !placed) {
    std::printf("FAIL no first zombie placed %.1f from the players\n", options.distance);
    return 1;
  }
  const double took = bitten_at ? *bitten_at - *spawned_at : std::numeric_limits<double>::infinity();
  std::printf(
      "summary mode=%s players=%d distance=%.2f first_bite=%.2f earliest=%.2f late=%.2f walked_away=%.2f\n",
      gc::game_mode_name(w.spawner().game_mode).c_str(), options.players, start_distance, took, earliest,
      took - earliest, walked_away);
  const bool heads_in = walked_away <= kWalkAwaySlack;
  const bool in_time = took <= earliest + kFirstBiteSlack;
  std::printf("check heads-for-them: %s\n", heads_in ? "ok" : "FAILED");
  std::printf("check bites-in-time: %s\n", in_time ? "ok" : "FAILED");
  return heads_in && in_time ? 0 : 1;
}

int run_wave_scenario(const WaveScenarioOptions& options) {
  World world(options);
  if (options.scenario == "waves") return waves(world, options.ticks > 0 ? options.ticks : 60 * 180);
  if (options.scenario == "camp") return camp(world, options.ticks > 0 ? options.ticks : 60 * 60 * 20);
  if (options.scenario == "relocate") return relocate(world, options.ticks > 0 ? options.ticks : 60 * 60);
  if (options.scenario == "match")
    return match(world, options.ticks > 0 ? options.ticks : 60 * 60 * 15, options);
  if (options.scenario == "first-zombie") {
    return first_zombie(world, options.ticks > 0 ? options.ticks : static_cast<int>(60 * kFirstZombieSeconds),
                        options);
  }
  std::fprintf(stderr, "zsim: unknown scenario %s (waves, camp, relocate, match, first-zombie)\n",
               options.scenario.c_str());
  return 2;
}

}  // namespace zsim
