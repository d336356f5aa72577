// zsim horde scenarios: hordes of zombie agents with their tactics managers
// on the real battle map, against scripted players, traced once per second.
//
// Each scenario runs the enemy loop's order per tick: every horde's update
// then its manager's, then every agent, on a fake clock with a seeded
// generator and a fixed route-search cost, so the same seed prints the same
// bytes. Once per simulated second it prints, per horde: mode, formation,
// current tactic, primary target, and each member's state, range and bearing
// (degrees from +x towards +z) to the primary target (or the first player),
// and its sprint speed; tactic-specific lines follow (ambush points, retreat
// state).
//
// Scenarios: formations (a horde round a standing player), surround (12
// zombies on one player), flanking (flanking alone: three groups 12 units
// out), ambush (ambush alone: the player's gunshots draw the horde, which
// lays its points and waits; the player walks in), retreat (capacity 10 cut
// to 3 facing two players; a fourth member joins at 12 s), swarm (4 zombies,
// 3 players near: the sprint stays at 1.2 x), huddle (four players standing
// together, hordes of 3, 5 and 7: too few to ring them, so each swarms).
//
// Every scenario plays in Screen One, whose door is opened first (as a
// purchase would), with its players where the scenario puts them. Each run
// ends with the checks of what its scenario is for, one "check" line each,
// and the program exits non-zero when one fails:
// - every scenario: the players stood where the scenario put them, and no
//   member stalled (stall_watch.hpp: less than 1 unit net in 10 s while out
//   of reach, off its formation spot and with a route to a player) for
//   longer than one such window;
// - formations and surround: the ring's spots are distinct and the members
//   stand round the player, on three of the four sides at least;
// - retreat: every member sent back gained distance from the players and
//   never came within its reach of one; the others kept hunting;
// - huddle: bites never stop for over 10 s while a zombie stands in reach.
#include "game_server/tools/zsim/horde_scenarios.hpp"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "game_server/config.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/map_objects.hpp"
#include "game_server/game_components/player.hpp"
#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/game_components/zombie_tactics.hpp"
#include "game_server/maps/configured.hpp"
#include "game_server/participant.hpp"
#include "game_server/tools/zsim/sim_support.hpp"
#include "game_server/tools/zsim/stall_watch.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace zsim {

namespace {

namespace gc = game_server::game_components;
using tessal::maps::EntityPtr;
using tessal::maps::Position;

constexpr int kTicksPerSecond = 60;

struct PlayerSpec {
  std::string name;
  Position at;
  std::optional<Position> walk_to;  // from walk_from seconds, at kWalkSpeed
  double walk_from = 0.0;
  double gunshot_every = 0.0;  // seconds between gunshots; 0: silent
};

struct HordeSpec {
  std::size_t max_size;
  std::vector<Position> zombies;
  // Tactic names to keep, in order; empty: the six defaults.
  std::vector<std::string> tactics;
  // Members that join later: (second, position).
  std::vector<std::pair<double, Position>> joins;
};

const gc::AmbushTactic* ambush_of(const gc::TacticsManager& manager) {
  for (const auto& t : manager.tactics) {
    if (const auto* ambush = dynamic_cast<const gc::AmbushTactic*>(t.get())) return ambush;
  }
  return nullptr;
}

enum class Purpose { NONE, RING, RETREAT, BITES };

struct Scenario {
  std::vector<PlayerSpec> players;
  std::vector<HordeSpec> hordes;
  int seconds = 20;
  Purpose purpose = Purpose::NONE;
};

// Members within this of the ring's spread (plus the spread itself) stand
// at the target's ring.
constexpr double kRingSlack = 1.5;
// A stall spell longer than this fails the scenario.
constexpr double kStallSpell = StallWatch::kWindowSeconds;
// Bites stop for at most this long while a zombie stands in reach.
constexpr double kBiteGapLimit = 10.0;
// The ring check: this share of the members at the ring, on at least this
// many of the four sides round the player.
constexpr double kRingShare = 0.75;
constexpr int kRingSides = 3;
// Two formation spots closer than this are one spot.
constexpr double kDistinctSpots = 0.5;
// A retreating member ends the retreat at least this much farther from the
// nearest player than it started.
constexpr double kRetreatGain = 1.0;

struct Checks {
  int failed = 0;
  void expect(bool ok, const char* name, const std::string& detail) {
    std::printf("check %s: %s%s%s\n", name, ok ? "ok" : "FAILED", detail.empty() ? "" : " ", detail.c_str());
    if (!ok) ++failed;
  }
};

Scenario scenario_named(const std::string& name) {
  // Screen One spans x 20..60, z 0..20; the foyer x 0..20, z 0..40.
  auto row = [](double x0, double z, int n, double step) {
    std::vector<Position> out;
    for (int i = 0; i < n; ++i) out.push_back({x0 + step * i, 0.0, z});
    return out;
  };
  if (name == "formations") {
    return Scenario{{{"alice", {50, 0, 10}, {}, 0, 0}}, {{6, row(24, 6, 6, 1.5), {}, {}}}, 20, Purpose::RING};
  }
  if (name == "surround") {
    auto zombies = row(23, 4, 6, 1.5);
    for (const auto& p : row(23, 16, 6, 1.5)) zombies.push_back(p);
    return Scenario{{{"alice", {40, 0, 10}, {}, 0, 0}}, {{12, zombies, {}, {}}}, 20, Purpose::RING};
  }
  if (name == "flanking") {
    return Scenario{{{"alice", {40, 0, 10}, {}, 0, 0}}, {{9, row(24, 10, 9, 1.0), {"FlankingTactic"}, {}}}, 20};
  }
  if (name == "ambush") {
    return Scenario{{{"alice", {56, 0, 10}, Position{30, 0, 10}, 8.0, 1.0}},
                    {{4, row(22, 10, 4, 1.0), {"AmbushTactic"}, {}}},
                    40};
  }
  if (name == "retreat") {
    return Scenario{{{"alice", {40, 0, 8}, {}, 0, 0}, {"bob", {40, 0, 12}, {}, 0, 0}},
                    {{10, row(30, 10, 3, 1.0), {}, {{12.0, Position{29, 0, 10}}}}},
                    25,
                    Purpose::RETREAT};
  }
  if (name == "huddle") {
    // Four players standing together, three hordes too small to ring them.
    std::vector<PlayerSpec> group = {{"alice", {40, 0, 9}, {}, 0, 0},
                                     {"bob", {41, 0, 9}, {}, 0, 0},
                                     {"carol", {40, 0, 10}, {}, 0, 0},
                                     {"dave", {41, 0, 10}, {}, 0, 0}};
    return Scenario{
        group,
        {{3, row(24, 4, 3, 1.5), {}, {}}, {5, row(24, 16, 5, 1.5), {}, {}}, {7, row(47, 17, 7, 1.5), {}, {}}},
        30,
        Purpose::BITES};
  }
  if (name == "swarm") {
    return Scenario{{{"alice", {36, 0, 6}, {}, 0, 0}, {"bob", {36, 0, 10}, {}, 0, 0}, {"carol", {36, 0, 14}, {}, 0, 0}},
                    {{4, row(26, 10, 4, 1.0), {}, {}}},
                    20};
  }
  throw std::invalid_argument("unknown horde scenario " + name +
                              " (formations, surround, flanking, ambush, retreat, swarm, huddle)");
}

double bearing_degrees(const Position& from, const Position& to) {
  double degrees = std::atan2(to.z - from.z, to.x - from.x) * 180.0 / std::numbers::pi;
  if (degrees < 0) degrees += 360.0;
  return degrees;
}

struct SimHorde {
  std::shared_ptr<gc::ZombieHorde> horde;
  std::shared_ptr<gc::TacticsManager> manager;
  std::vector<std::shared_ptr<gc::ZombieAI>> agents;
  std::vector<std::pair<double, Position>> joins;
  // The mode as the tactics left it, before the members' orders ran.
  gc::HordeMode mode_after_tactics = gc::HordeMode::WANDERING;
};

const gc::RetreatAndRegroup* retreat_of(const gc::TacticsManager& manager) {
  for (const auto& t : manager.tactics) {
    if (const auto* retreat = dynamic_cast<const gc::RetreatAndRegroup*>(t.get())) return retreat;
  }
  return nullptr;
}

double nearest_player(const Position& at, const std::vector<std::shared_ptr<gc::Player>>& players) {
  double best = std::numeric_limits<double>::infinity();
  for (const auto& p : players) best = std::min(best, std::hypot(at.x - p->position.x, at.z - p->position.z));
  return best;
}

// The ring's checks at the end of a run: distinct spots, members round the player.
void check_ring(Checks& checks, gc::ZombieHorde& horde, const gc::Player& player) {
  const Position centre = horde.target_position ? *horde.target_position : player.position;
  std::vector<Position> spots;
  for (std::size_t i = 0; i < horde.zombies.size(); ++i)
    spots.push_back(horde.get_circle_position(centre, i));
  bool distinct = true;
  for (std::size_t i = 0; i < spots.size(); ++i) {
    for (std::size_t j = i + 1; j < spots.size(); ++j) {
      if (std::hypot(spots[i].x - spots[j].x, spots[i].z - spots[j].z) < kDistinctSpots) distinct = false;
    }
  }
  checks.expect(distinct, "distinct-spots", std::to_string(spots.size()) + " spots");
  const double ring = horde.dispersion_radius + kRingSlack;
  std::size_t at_ring = 0;
  bool sides[4] = {false, false, false, false};
  for (const gc::ZombieAI* member : horde.zombies) {
    const auto entity = member->entity();
    if (!entity) continue;
    const Position at = entity->get_position();
    const double range = std::hypot(at.x - player.position.x, at.z - player.position.z);
    if (range > ring) continue;
    ++at_ring;
    if (range > 0) sides[static_cast<int>(bearing_degrees(player.position, at) / 90.0) % 4] = true;
  }
  const int covered = static_cast<int>(sides[0]) + sides[1] + sides[2] + sides[3];
  const bool ringed =
      !horde.zombies.empty() &&
      static_cast<double>(at_ring) >= kRingShare * static_cast<double>(horde.zombies.size()) &&
      covered >= kRingSides;
  checks.expect(ringed, "ring",
                std::to_string(at_ring) + " of " + std::to_string(horde.zombies.size()) +
                    " members at the ring, on " + std::to_string(covered) + " sides");
}

}  // namespace

int run_horde_scenario(const std::string& name, std::uint64_t seed, const std::string& maps_dir,
                       double search_cost) {
  double now = 0.0;
  tessal_core::log::set_sinks({std::make_shared<SimTimeSink>(now)});
  try {
    const Scenario scenario = scenario_named(name);
    game_server::config::install_for_tests(tessal::utils::Json::object());
    tessal::utils::TopicBus bus;
    tessal_core::FakeClock clock(1000.0, 1.7e9);
    tessal_core::SeededRng rng(seed);
    gc::MapServices services;
    services.bus = &bus;
    services.clock = &clock;
    SimMap map("vrl", services, maps_dir.empty() ? std::filesystem::path{} : std::filesystem::path(maps_dir));
    map.id = std::int64_t{2};
    auto planner =
        std::make_shared<gc::RoutePlanner>(map, clock, std::make_shared<gc::FixedCostMeter>(search_cost));

    // Every scenario plays in Screen One, behind the foyer's door.
    open_doors_to(map, "screen_one");
    Checks checks;

    std::vector<std::shared_ptr<gc::Player>> players;
    for (const PlayerSpec& spec : scenario.players) {
      auto participant = std::make_shared<SilentParticipant>();
      participant->set_nickname(spec.name);
      auto player = std::make_shared<gc::Player>(spec.name, spec.at);
      participant->player = player;
      map.players.push_back(participant);
      map.add_entity(player);
      players.push_back(player);
    }
    bool placed = true;
    for (std::size_t i = 0; i < players.size(); ++i) {
      const Position at = players[i]->position;
      const Position want = scenario.players[i].at;
      if (std::hypot(at.x - want.x, at.z - want.z) > 1e-9 || !map.is_valid_player_position(at))
        placed = false;
    }

    gc::ZombieAIServices ai_services;
    ai_services.context.clock = &clock;
    ai_services.context.rng = &rng;
    ai_services.bus = &bus;
    ai_services.planner = planner;
    gc::HordeIdCounter ids;
    int zombie_count = 0;
    std::vector<SimHorde> hordes;
    auto spawn = [&](SimHorde& sim, const Position& at) {
      auto zombie = gc::make_zombie_record("zombie_" + std::to_string(++zombie_count), at, 100, &map);
      auto agent = gc::create_zombie_ai(zombie, {}, ai_services);
      map.add_entity(zombie);
      if (sim.horde->add_zombie(*agent)) sim.agents.push_back(agent);
    };
    for (const HordeSpec& spec : scenario.hordes) {
      SimHorde sim;
      gc::HordeSettings settings;
      settings.max_size = spec.max_size;
      sim.horde = gc::create_zombie_horde(settings, &rng, &ids);
      sim.manager = gc::create_tactics_manager();
      if (!spec.tactics.empty()) {
        std::vector<std::unique_ptr<gc::Tactic>> kept;
        for (const std::string& wanted : spec.tactics) {
          for (auto& tactic : sim.manager->tactics) {
            if (tactic && wanted == tactic->name()) kept.push_back(std::move(tactic));
          }
        }
        sim.manager->tactics = std::move(kept);
      }
      sim.joins = spec.joins;
      for (const Position& at : spec.zombies) spawn(sim, at);
      hordes.push_back(std::move(sim));
    }

    std::printf("scenario %s seed %llu\n", name.c_str(), static_cast<unsigned long long>(seed));
    checks.expect(placed, "players-placed", "");
    StallWatch stall_watch(map);
    BiteWatch bite_watch;
    bool bitten = false;
    auto bites = tessal::utils::Subscription(bus, "server.zombie_attack",
                                             [&](const tessal::utils::Kwargs&) { bitten = true; });
    std::map<const gc::ZombieAI*, double> retreat_start;
    std::map<const gc::ZombieAI*, double> retreat_end;
    std::map<const gc::ZombieAI*, double> retreat_least;
    std::map<const gc::ZombieAI*, double> reach;
    bool retreat_seen = false;
    bool retreat_over = false;
    const int ticks = scenario.seconds * kTicksPerSecond;
    for (int tick = 1; tick <= ticks; ++tick) {
      clock.advance(kStep);
      now = tick * kStep;
      for (std::size_t i = 0; i < players.size(); ++i) {
        const PlayerSpec& spec = scenario.players[i];
        auto& player = players[i];
        if (spec.gunshot_every > 0 && tick % static_cast<int>(spec.gunshot_every * kTicksPerSecond) == 0) {
          gc::emit_match_noise(map, gc::HeardNoise{player->position, "gunshot", 1.0, player}, kNoiseSeconds);
        }
        if (!spec.walk_to || now < spec.walk_from) continue;
        const double dx = spec.walk_to->x - player->position.x;
        const double dz = spec.walk_to->z - player->position.z;
        const double distance = std::hypot(dx, dz);
        const double step = kWalkSpeed * kStep;
        const Position next = distance <= step ? *spec.walk_to
                                               : Position{player->position.x + dx / distance * step, 0.0,
                                                          player->position.z + dz / distance * step};
        map.update_entity_position(player, next);
      }
      for (SimHorde& sim : hordes) {
        for (const auto& [second, at] : sim.joins) {
          if (tick == static_cast<int>(second * kTicksPerSecond)) {
            spawn(sim, at);
            std::printf("%8.3f horde %s gains a member at (%.1f, %.1f)\n", now, sim.horde->id.c_str(), at.x, at.z);
          }
        }
      }
      planner->begin_tick();
      // The enemy loop's order: each horde then its manager, then the agents.
      for (SimHorde& sim : hordes) {
        const gc::AmbushTactic* ambush = ambush_of(*sim.manager);
        const bool was_ambushing = ambush != nullptr && ambush->is_ambushing;
        const std::vector<Position> old_points = ambush != nullptr ? ambush->ambush_positions : std::vector<Position>{};
        const auto* before = sim.manager->current_tactic;
        sim.horde->update(kStep);
        sim.manager->update(*sim.horde, kStep);
        sim.mode_after_tactics = sim.horde->mode;
        if (sim.manager->current_cooldown == sim.manager->tactic_cooldown && before != nullptr) {
          std::printf("%8.3f horde %s selects %s\n", now, sim.horde->id.c_str(),
                      sim.manager->current_tactic ? sim.manager->current_tactic->name() : "none");
        }
        // An ambush that ends at a selection where it is the only choice is laid again at once.
        const bool relaid = ambush != nullptr && was_ambushing && ambush->ambush_positions != old_points;
        if (ambush != nullptr && was_ambushing && (!ambush->is_ambushing || relaid)) {
          std::printf("%8.3f horde %s ambush ended\n", now, sim.horde->id.c_str());
        }
        if (ambush != nullptr && ambush->is_ambushing && (!was_ambushing || relaid)) {
          std::printf("%8.3f horde %s ambush laid:", now, sim.horde->id.c_str());
          for (const Position& p : ambush->ambush_positions) std::printf(" (%.2f, %.2f)", p.x, p.z);
          std::printf(" mode %s formation %s\n", gc::horde_mode_name(sim.horde->mode),
                      gc::horde_formation_name(sim.horde->formation));
        }
      }
      bitten = false;
      std::vector<gc::ZombieAI*> agents;
      for (SimHorde& sim : hordes) {
        for (const auto& agent : sim.agents) {
          const auto entity = agent->entity();
          if (entity && entity->active && entity->map != nullptr) agent->update(kStep);
          if (entity && entity->active) agents.push_back(agent.get());
        }
      }
      std::vector<Position> player_positions;
      for (const auto& p : players) player_positions.push_back(p->position);
      stall_watch.sample(now, agents, player_positions);
      bite_watch.tick(now, bitten, agents, player_positions);
      for (SimHorde& sim : hordes) {
        // The first retreat: each member sent back, its distance to the
        // nearest player when sent, the least it came to while sent, and
        // where it ended.
        const gc::RetreatAndRegroup* retreat = retreat_of(*sim.manager);
        if (retreat != nullptr && retreat->is_retreating && !retreat_over) {
          for (const gc::ZombieAI* member : sim.horde->zombies) {
            const auto entity = member->entity();
            if (!entity) continue;
            const bool sent =
                std::any_of(retreat->retreating_members.begin(), retreat->retreating_members.end(),
                            [&](const auto& r) { return r.member.get() == entity; });
            const double d = nearest_player(entity->get_position(), players);
            if (!retreat_seen && sent) {
              retreat_start[member] = d;
              retreat_least[member] = d;
              reach[member] = member->attack_distance;
            }
            if (!sent || !retreat_start.count(member)) continue;
            retreat_end[member] = d;
            retreat_least[member] = std::min(retreat_least[member], d);
          }
          retreat_seen = true;
        } else if (retreat != nullptr && retreat_seen) {
          retreat_over = true;
        }
      }
      if (tick % kTicksPerSecond != 0) continue;
      for (const SimHorde& sim : hordes) {
        const gc::ZombieHorde& h = *sim.horde;
        const EntityPtr target = h.primary();
        const EntityPtr reference = target ? target : EntityPtr(players.front());
        const gc::Tactic* tactic = sim.manager->current_tactic;
        std::printf("%8.3f horde %s mode %s (after orders %s) formation %s tactic %s target %s members %zu\n", now,
                    h.id.c_str(), gc::horde_mode_name(sim.mode_after_tactics), gc::horde_mode_name(h.mode),
                    gc::horde_formation_name(h.formation),
                    tactic ? tactic->name() : "none", target ? target->name.c_str() : "none", h.zombies.size());
        for (const gc::ZombieAI* member : h.zombies) {
          const auto entity = member->entity();
          if (!entity) continue;
          const Position at = entity->get_position();
          const Position to = reference->get_position();
          std::printf("         %s %s range %.2f bearing %.1f sprint %.2f\n", entity->name.c_str(),
                      gc::zombie_state_text(member->zombie_state()).c_str(),
                      std::hypot(at.x - to.x, at.z - to.z), bearing_degrees(to, at), member->sprint_speed);
        }
        for (const auto& t : sim.manager->tactics) {
          if (const auto* ambush = dynamic_cast<const gc::AmbushTactic*>(t.get())) {
            std::printf("         ambush %s points %zu\n", ambush->is_ambushing ? "laid" : "idle",
                        ambush->ambush_positions.size());
          }
          if (const auto* retreat = dynamic_cast<const gc::RetreatAndRegroup*>(t.get())) {
            const char* state = retreat->is_retreating ? "retreating"
                                : retreat->has_retreated_since_recovery ? "spent"
                                                                        : "ready";
            std::printf("         retreat %s regroup %.3f", state, retreat->regroup_time);
            if (retreat->retreat_position) {
              std::printf(" point (%.2f, %.2f)", retreat->retreat_position->x, retreat->retreat_position->z);
            }
            std::printf("\n");
          }
        }
      }
    }
    for (const StallWatch::Spell& spell : stall_watch.spells()) {
      std::printf("%8.3f stall %s %s at (%.2f, %.2f) since %.3f, %.2f from the nearest player\n", spell.until,
                  spell.zombie.c_str(), spell.state.c_str(), spell.x, spell.z, spell.since, spell.nearest);
    }
    // A spell of one window can be a walk away and back (a retreat); a stall
    // is one that lasts on.
    std::size_t stalls = 0;
    for (const StallWatch::Spell& spell : stall_watch.spells())
      stalls += spell.length() > kStallSpell ? 1 : 0;
    checks.expect(stalls == 0, "no-stall", std::to_string(stalls) + " stalled");
    char bite_detail[96];
    std::snprintf(bite_detail, sizeof bite_detail, "%lld bites, longest gap %.1f s at %.3f",
                  static_cast<long long>(bite_watch.bites()), bite_watch.longest_gap(),
                  bite_watch.longest_gap_at());
    if (scenario.purpose == Purpose::BITES) {
      checks.expect(bite_watch.longest_gap() <= kBiteGapLimit, "bites", bite_detail);
    } else {
      std::printf("bites: %s\n", bite_detail);
    }
    if (scenario.purpose == Purpose::RING) check_ring(checks, *hordes.front().horde, *players.front());
    if (scenario.purpose == Purpose::RETREAT) {
      // The members that fell back gained distance and never came within
      // their reach of a player; the others kept hunting.
      bool away = retreat_seen && !retreat_start.empty();
      std::string detail;
      for (const auto& [member, before] : retreat_start) {
        const double gained = retreat_end[member] - before;
        if (gained < kRetreatGain || retreat_least[member] <= reach[member]) away = false;
        char text[80];
        std::snprintf(text, sizeof text, "%sgain %.2f least %.2f", detail.empty() ? "" : ", ", gained,
                      retreat_least[member]);
        detail += text;
      }
      detail += "; " + std::to_string(hordes.front().horde->zombies.size() - retreat_start.size()) +
                " kept hunting";
      checks.expect(away, "retreat-away", retreat_seen ? detail : "no retreat");
    }
    return checks.failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zsim: %s\n", e.what());
    return 1;
  }
}

}  // namespace zsim
