/*
 * Builds the zombies and hordes of one match and advances them tick by tick. create_horde varies a
 * base tuning per member and hands each to create_zombie, where random spawning also ends; that
 * function makes the record, attaches an agent and registers both with the map, the lists and the
 * horde. update then walks copies of the horde and agent lists and sends exceptions to
 * report_failure, so one culprit does not stop the rest. These operations call one another with
 * the map's lock already held, so the lock has to be re-entrant.
 */
#include "game_server/game_components/zombie_factory.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "game_server/game_components/zombie_tactics.hpp"
#include "tessal/utils/pycompat.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& zombie_factory_log() {
  static const auto logger = tessal_core::log::get("game_components.zombie_factory");
  return logger;
}

// Ranges of the random variation of a populated horde's members.
constexpr double kMemberHealthMin = 0.8;
// With a base health of 100, members get roughly 80 to 120.
constexpr double kMemberHealthMax = 1.2;
constexpr double kMemberFactorMin = 0.9;
constexpr double kMemberFactorMax = 1.1;

const char* bool_text(bool value) { return value ? "True" : "False"; }

std::string upper(std::string text) {
  // The unsigned char parameter matters: std::toupper is undefined for the negative values a plain
  // char can hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Names are upper-cased before the lookup, so "cluster" and "Cluster" resolve alike. An empty
// choice falls through both tests to the same default as an unknown name.
HordeFormation resolve(const FormationChoice& choice) {
  if (const auto* value = std::get_if<HordeFormation>(&choice)) return *value;
  if (const auto* name = std::get_if<std::string>(&choice)) {
    return horde_formation_from_name(upper(*name)).value_or(HordeFormation::CLUSTER);
  }
  return HordeFormation::CLUSTER;
}

HordeMode resolve(const ModeChoice& choice) {
  if (const auto* value = std::get_if<HordeMode>(&choice)) return *value;
  if (const auto* name = std::get_if<std::string>(&choice)) {
    return horde_mode_from_name(upper(*name)).value_or(HordeMode::WANDERING);
  }
  return HordeMode::WANDERING;
}

// Without the test a negative value would wrap to a huge size: -1 would become the largest
// std::size_t.
std::size_t to_size(std::int64_t value) { return value <= 0 ? 0 : static_cast<std::size_t>(value); }

int record_health(std::int64_t health) {
  return static_cast<int>(std::clamp<std::int64_t>(health, 0, std::numeric_limits<int>::max()));
}

}  // namespace

ZombieFactory::ZombieFactory(Map& game_map) : map(game_map) {}

std::shared_ptr<ZombieFactory> create_zombie_factory(Map& game_map) {
  return std::make_shared<ZombieFactory>(game_map);
}

bool ZombieFactory::rolls_powerup_drop(std::int64_t round_number, std::int64_t start_round, double drop_chance,
                                       tessal_core::Rng& rng) {
  if (round_number < start_round) return false;
  // The comparison is strict: with a chance of 0.03 a draw of 0.02 wins and a draw of exactly 0.03
  // does not.
  return rng.random() < drop_chance;
}

std::shared_ptr<RoutePlanner> ZombieFactory::route_planner() {
  auto lock_guard = map.lock();
  // Made on first use and then kept, so the agents created here share one planner and its route
  // budget.
  if (!route_planner_) route_planner_ = std::make_shared<RoutePlanner>(map, map.clock());
  return route_planner_;
}

void ZombieFactory::begin_tick() {
  auto lock_guard = map.lock();
  // Before the first zombie asks for a planner there is no budget to restart.
  if (route_planner_) route_planner_->begin_tick();
}

std::shared_ptr<Zombie> ZombieFactory::create_zombie(const tessal::maps::Position& position,
                                                     const ZombieTuning& tuning,
                                                     const std::shared_ptr<ZombieHorde>& horde, bool add_to_map) {
  auto lock_guard = map.lock();
  auto zombie = std::make_shared<Zombie>(record_health(tuning.health), tuning.speed, map.id, &map);
  zombie->position = position;
  // The number is taken before the agent is made, and a failed creation does not hand it back
  // here, so numbering may have gaps.
  zombie->name = "zombie_" + std::to_string(map.next_zombie_number());
  // Draws from the generator that also serves the agents and the horde scatter. Adding or moving a
  // draw here shifts the results of the later ones for the same seed.
  zombie->has_powerup =
      rolls_powerup_drop(map.round, map.powerup_drop_start_round, map.powerup_drop_chance, map.rng());
  zombie->powerup_consumed = false;

  ZombieAIServices services;
  // The agent receives plain pointers to the map's clock, generator and bus, so the map must
  // outlive it.
  services.context.clock = &map.clock();
  services.context.rng = &map.rng();
  services.bus = &map.topic_bus();
  services.planner = route_planner();
  // Refuses bad tuning before anything is attached or placed.
  const auto agent = create_zombie_ai(zombie, tuning, services, horde);

  // Registration starts here. From the first step on, an exception has to undo the map entry, both
  // lists and the horde membership together.
  try {
    if (add_to_map) map.add_entity(zombie);
    if (zombie->map != &map) {
      zombie_factory_log()->error("Spawned zombie {} was not attached to its map", zombie->name);
    } else {
      zombie_factory_log()->warn("Spawned zombie {} attached to map={} active={} alive={}", zombie->name,
                                 map_id_text(map.id), bool_text(zombie->active), bool_text(zombie->is_alive));
    }
    zombie_entities.push_back(zombie);
    zombie_ais.push_back(zombie->ai);
    if (horde) horde->add_zombie(*agent);
  } catch (...) {
    // All or nothing: a zombie the map holds but no list tracks would block
    // the round check for good.
    map.remove_entity(*zombie);
    // Erasing by value is harmless when the failure came before the push_back: nothing matches and
    // the list stays as it was.
    std::erase(zombie_entities, zombie);
    std::erase(zombie_ais, zombie->ai);
    if (horde) horde->remove_zombie(*agent);
    // update skips inactive zombies, so a leftover reference to this record does not get it
    // ticked.
    zombie->active = false;
    throw;
  }
  return zombie;
}

std::shared_ptr<ZombieHorde> ZombieFactory::create_horde(const HordeOptions& options) {
  auto lock_guard = map.lock();
  HordeSettings settings;
  settings.max_size = to_size(options.size);
  settings.max_attacking_zombies = to_size(options.max_attacking_zombies);
  settings.dispersion_radius = options.spread_radius;
  settings.pursuit_commit_distance = options.pursuit_commit_distance;
  settings.formation_tolerance = options.formation_tolerance;
  settings.formation = resolve(options.formation);
  settings.mode = resolve(options.mode);
  settings.attack_coordination = options.attack_coordination;
  // The counter belongs to the factory, which keeps ids distinct across its hordes; they serve as
  // keys for the tactics managers and for the failure records.
  auto horde = create_zombie_horde(settings, &map.rng(), &horde_ids_);
  tactics_managers[horde->id] = create_tactics_manager();
  if (options.populate) {
    const ZombieTuning& base = options.zombie_params;
    auto& rng = map.rng();
    const auto& centre = options.center_position;
    // A size of zero or below runs no pass and leaves the horde empty.
    for (std::int64_t i = 0; i < options.size; ++i) {
      const double angle = rng.uniform(0.0, 2.0 * std::numbers::pi);
      // A uniform distance, rather than a uniform area, packs members more densely near the
      // centre.
      const double distance = rng.uniform(0.0, options.spread_radius);
      // Scatters on the ground plane and keeps the centre's height. From centre (10, 0, 10), an
      // angle of a quarter turn and a distance of 3 give about (10, 0, 13).
      const tessal::maps::Position at{centre.x + std::cos(angle) * distance, centre.y,
                                      centre.z + std::sin(angle) * distance};
      ZombieTuning member = base;  // each member varies the same base values
      // The product is computed as a double and brought back to an integer with saturation, so a
      // huge base value cannot overflow the conversion.
      member.health = tessal::utils::to_int_saturating(static_cast<double>(base.health) *
                                                       rng.uniform(kMemberHealthMin, kMemberHealthMax));
      member.attack_damage = tessal::utils::to_int_saturating(static_cast<double>(base.attack_damage) *
                                                              rng.uniform(kMemberFactorMin, kMemberFactorMax));
      // Speed and sprint speed are drawn separately, so their ratio differs between members: a
      // base speed of 2.0 lands between about 1.8 and 2.2.
      member.speed = base.speed * rng.uniform(kMemberFactorMin, kMemberFactorMax);
      member.sprint_speed = base.sprint_speed * rng.uniform(kMemberFactorMin, kMemberFactorMax);
      create_zombie(at, member, horde);
    }
  }
  hordes.push_back(horde);
  return horde;
}

std::shared_ptr<Zombie> ZombieFactory::spawn_zombie_at_random_position(double min_x, double max_x, double min_y,
                                                                       double max_y,
                                                                       const std::shared_ptr<ZombieHorde>& horde,
                                                                       const ZombieTuning& tuning) {
  auto lock_guard = map.lock();
  // The first valid candidate ends the search. An exception from create_zombie is not caught, so
  // it goes to the caller instead of costing an attempt.
  for (int attempt = 0; attempt < kRandomPositionAttempts; ++attempt) {
    const double x = map.rng().uniform(min_x, max_x);
    const double z = map.rng().uniform(min_y, max_y);
    // The second range is the other ground coordinate, z.
    const tessal::maps::Position candidate{x, 0.0, z};
    if (map.is_valid_position(candidate)) return create_zombie(candidate, tuning, horde);
  }
  throw std::invalid_argument("Could not find a valid position to spawn zombie");
}

void ZombieFactory::report_failure(const std::string& culprit, const std::string& message, const std::string& what) {
  const double now = map.clock().monotonic();
  // try_emplace reports whether the culprit is new, which separates the immediate first line from
  // the throttled ones. The key must stay stable between ticks, so the changing error text is not
  // part of it.
  auto [it, first] = failures_.try_emplace(culprit);
  FailureRecord& record = it->second;
  if (first) {
    zombie_factory_log()->error("{}: {}", message, what);
    record.logged_at = now;
    return;
  }
  // Counted before the time test, so the failure that triggers a line is included. After a first
  // line at 0 s, failures at 3 s and 6 s stay silent, and one at 11 s logs a count of 3 and
  // restarts both the count and the interval.
  ++record.unreported;
  if (now - record.logged_at < kFailureLogSeconds) return;
  zombie_factory_log()->error("{} ({} failures since the last report): {}", message, record.unreported, what);
  record.logged_at = now;
  record.unreported = 0;
}

void ZombieFactory::update(double dt) {
  auto lock_guard = map.lock();
  // The copied pointers also keep a horde alive if it is dropped from the factory while the walk
  // is running.
  const auto horde_list = hordes;  // a horde added during the walk waits for the next tick
  for (const auto& horde : horde_list) {
    if (!horde) continue;
    try {
      horde->update(dt);
    } catch (const std::exception& e) {
      report_failure("horde " + horde->id, "Horde " + horde->id + " update failed; continuing other AI", e.what());
      // Tactics are skipped for a horde whose own update failed, so they do not act on a
      // half-advanced state.
      continue;
    } catch (...) {
      report_failure("horde " + horde->id, "Horde " + horde->id + " update failed; continuing other AI",
                     "unknown exception");
      continue;
    }
    try {
      // find is used rather than the index operator, which would insert an empty manager for an
      // unknown id.
      if (auto it = tactics_managers.find(horde->id); it != tactics_managers.end() && it->second) {
        it->second->update(*horde, dt);
      }
    } catch (const std::exception& e) {
      report_failure("tactics " + horde->id, "Tactics for horde " + horde->id + " failed", e.what());
    } catch (...) {
      report_failure("tactics " + horde->id, "Tactics for horde " + horde->id + " failed", "unknown exception");
    }
  }

  const auto agents = zombie_ais;  // an agent's update may add or sweep zombies
  for (const auto& agent : agents) {
    if (!agent) continue;
    // Stands in for the name in the log when the failure happens before the record could be read.
    std::string name = "?";
    try {
      const auto zombie = agent->entity();
      if (!zombie) continue;
      name = zombie->name;
      if (!zombie->active) continue;
      // Only a live zombie is put back; a dead one that has left the map stays off it.
      if (zombie->is_alive && zombie->map != &map) {
        zombie_factory_log()->warn("Reattaching live zombie {} to map={}", name, map_id_text(map.id));
        map.add_entity(zombie);
      }
      // Tested again after the possible reattachment, so an agent does not run for a zombie that
      // is on no map.
      if (zombie->map != nullptr) agent->update(dt);
    } catch (const std::exception& e) {
      report_failure("zombie " + name, "Zombie " + name + " AI update failed; continuing other AI", e.what());
    } catch (...) {
      report_failure("zombie " + name, "Zombie " + name + " AI update failed; continuing other AI",
                     "unknown exception");
    }
  }
}

std::vector<std::shared_ptr<Zombie>> ZombieFactory::get_zombies_in_area(const tessal::maps::Position& center,
                                                                        double radius) {
  auto lock_guard = map.lock();
  std::vector<std::shared_ptr<Zombie>> result;
  for (const auto& entity : map.get_entities_in_range(center, radius)) {
    if (auto zombie = std::dynamic_pointer_cast<Zombie>(entity)) result.push_back(std::move(zombie));
  }
  return result;
}

void ZombieFactory::clear_all_zombies() {
  auto lock_guard = map.lock();
  for (const auto& zombie : zombie_entities) {
    // Skips records that are not on this map, such as those created without being placed.
    if (zombie && zombie->map == &map) map.remove_entity(*zombie);
  }
  // The planner and the horde id counter are kept, so hordes made afterwards go on with fresh ids.
  zombie_entities.clear();
  zombie_ais.clear();
  hordes.clear();
  tactics_managers.clear();
}

void ZombieFactory::kill_zombie(Zombie& zombie) {
  auto lock_guard = map.lock();
  // Matches by the record's address, not by its name. An untracked zombie is left untouched.
  const auto it = std::find_if(zombie_ais.begin(), zombie_ais.end(), [&](const auto& agent) {
    return agent && agent->entity().get() == &zombie;
  });
  if (it == zombie_ais.end()) return;
  // Damage equal to the agent's current health goes through its normal damage path. The result is
  // then copied to the adapter at once, so readers need not wait for the next tick to see it.
  if (ZombieAI* ai = zombie_ai_of(**it)) {
    ai->take_damage(ai->health);  // the agent's own death: inactive, announced, horde told
    (*it)->health = ai->health;
    return;
  }
  // An agent of another kind: the record's own death.
  if (zombie.is_alive) zombie.take_damage(zombie.health);
  // Set by hand on this path, because update would otherwise keep running the agent while the
  // record is on a map.
  zombie.active = false;
  (*it)->health = zombie.health;
}

}  // namespace game_server::game_components
