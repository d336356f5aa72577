// The wave spawner's places and choices: spawn points, the living players
// and who of them camps, one spawn, and the relocation of lost zombies.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

using tessal::maps::Position;
using tessal::utils::to_int_saturating;

// The logger is looked up on the first call and then kept in a function static, so later calls
// only hand back the same reference.
const std::shared_ptr<spdlog::logger>& zombie_spawner_spawning_log() {
  static const auto logger = tessal_core::log::get("game_components.zombie_spawner");
  return logger;
}

// What every spawned zombie and new horde gets.
constexpr std::int64_t kBaseAttackersEasy = 3;
constexpr std::int64_t kBaseAttackers = 5;
// Counted from the second player on. Outside the easy difficulty, three players give 5 + 2 * 2 = 9
// attackers before the wave's extra ones are added.
constexpr std::int64_t kAttackersPerExtraPlayer = 2;
constexpr double kHordeSpreadRadius = 5.0;
constexpr double kSpawnAttackDistance = 3.0;
constexpr double kBaseSpeed = 1.0;
constexpr double kBaseSprintSpeed = 2.0;
constexpr std::int64_t kBaseHealthHard = 100;
constexpr std::int64_t kBaseHealth = 60;
constexpr std::int64_t kBaseAttackDamage = 10;

// A route exists from `from` to `to`, asked as the zombie agents ask theirs
// (through the wall bypass, so a player pressed against a wall counts) and
// through the match's route budget like theirs: a spawn or a relocation that
// would need a fresh search once this tick's budget is spent hears "no" for
// now and tries again later, so a burst of spawns cannot stall a tick.
bool has_route(Map& map, const Position& from, const Position& to) {
  const std::shared_ptr<RoutePlanner> planner = RoutePlanner::for_map(map, map.clock());
  const std::optional<Route> route = planner->ask(from, to);
  // A route that comes back with no points counts as no route, just like no answer at all.
  return route && !route->empty();
}

std::string repr_position_text(const Position& p) {
  return "(" + tessal::utils::float_repr(p.x) + ", " + tessal::utils::float_repr(p.y) + ", " +
         tessal::utils::float_repr(p.z) + ")";
}

// Ceiling of a / b for a >= 0, b > 0, without overflow.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

// ---- Spawn points -----------------------------------------------------------------

SpawnPoint::SpawnPoint(Position centre, double r, double cd, int max, std::optional<SpawnBounds> bounds)
    : position(centre), radius(r), cooldown(cd), max_active(max), allowed_bounds(bounds) {}

bool SpawnPoint::can_spawn() const {
  // The size is cast to a signed type before comparing. With an unsigned comparison a negative
  // max_active would turn into a huge cap; this way zero or less simply keeps the point shut.
  return current_cooldown <= 0 && static_cast<std::int64_t>(active_zombies.size()) < max_active;
}

bool SpawnPoint::_is_usable_position(Map& map, const Position& p, const std::vector<Position>& targets) const {
  // The tests run from cheap to costly: walkability, then the rectangle, then route requests,
  // which draw on the tick's route budget.
  if (!map.is_valid_position(p)) return false;
  if (allowed_bounds) {
    const auto& b = *allowed_bounds;
    // Only x and z are tested; height plays no part. Because the whole condition is negated, a NaN
    // coordinate fails it and is refused.
    if (!(b[0] <= p.x && p.x <= b[2] && b[1] <= p.z && p.z <= b[3])) return false;
  }
  if (targets.empty()) return true;
  // Stops at the first target that can be reached, so the order of the targets affects the cost
  // but not the answer.
  return std::any_of(targets.begin(), targets.end(), [&](const Position& t) { return has_route(map, p, t); });
}

std::optional<Position> SpawnPoint::get_spawn_position(Map& map, const std::vector<Position>& targets) const {
  auto& rng = map.rng();
  for (int attempt = 0; attempt < kPositionAttempts; ++attempt) {
    const double angle = rng.uniform(0.0, 2.0 * std::numbers::pi);
    // The distance is drawn evenly, not the area, so candidates crowd towards the centre: with
    // radius 5, half of them fall within 2.5, which is only a quarter of the circle.
    const double distance = rng.uniform(0.0, radius);
    const Position candidate{position.x + std::cos(angle) * distance, position.y,
                             position.z + std::sin(angle) * distance};
    if (_is_usable_position(map, candidate, targets)) return candidate;
  }
  // The centre has to pass the same test as the drawn candidates, so a point whose own position is
  // blocked or cut off yields nothing.
  if (_is_usable_position(map, position, targets)) return position;
  return std::nullopt;
}

void SpawnPoint::update(double dt) {
  // The last step may leave the value slightly below 0, which is why can_spawn tests for <= 0. A
  // cooldown of 5 s takes about 300 ticks of 1/60 s.
  if (current_cooldown > 0) current_cooldown -= dt;
  // This is where dead zombies give their places back, so the cap in can_spawn is as fresh as the
  // last update.
  std::erase_if(active_zombies, [](const std::shared_ptr<Zombie>& zombie) {
    return !zombie || !zombie->active || !zombie->ai || zombie->ai->health <= 0;
  });
}

// Starts the cooldown as well as taking a place under the cap. The shared pointer keeps the
// zombie's record alive until update drops it.
void SpawnPoint::register_zombie(const std::shared_ptr<Zombie>& zombie) {
  active_zombies.push_back(zombie);
  current_cooldown = cooldown;
}

void ZombieSpawner::add_spawn_point(const Position& position, double radius, double cooldown, int max_active,
                                    std::optional<SpawnBounds> allowed_bounds) {
  auto lock_guard = map.lock();
  // Positions are not compared with existing points: adding the same one twice gives two points,
  // each with its own cooldown and cap.
  spawn_points.emplace_back(position, radius, cooldown, max_active, allowed_bounds);
}

// ---- Players and camping ----------------------------------------------------------

double ZombieSpawner::_planar_distance(const Position& first, const Position& second) {
  // Height is ignored, so two positions directly above one another are 0 apart.
  return std::hypot(first.x - second.x, first.z - second.z);
}

void ZombieSpawner::update_player_positions(std::vector<Position> positions) {
  auto lock_guard = map.lock();
  const double now = map.clock().monotonic();
  if (positions.size() != _camp_anchors.size()) {
    // Someone joined, left, went down or came back: every stay starts again.
    _camp_anchors = positions;
    _camp_since.assign(positions.size(), now);
  } else {
    // Positions and anchors are paired by index, so callers must pass the players in the same
    // order from call to call.
    for (std::size_t i = 0; i < positions.size(); ++i) {
      // The distance is measured from the anchor, not from the last position. A player wandering
      // 4.9 around it keeps its stay running; at 5.0 the anchor moves there and the stay starts
      // again from now.
      if (_planar_distance(positions[i], _camp_anchors[i]) >= kCampRadius) {
        _camp_anchors[i] = positions[i];
        _camp_since[i] = now;
      }
    }
  }
  // Moved last, because the code above still reads the argument.
  player_positions = std::move(positions);
}

std::vector<Position> ZombieSpawner::_camping_positions() const {
  std::vector<Position> campers;
  if (game_mode == GameMode::EASY) return campers;
  const double threshold = game_mode == GameMode::NORMAL ? kCampSecondsNormal : kCampSecondsHard;
  const double now = map.clock().monotonic();
  for (std::size_t i = 0; i < _camp_anchors.size() && i < _camp_since.size(); ++i) {
    // A player who settled at 100 s counts as camping from 135 s in normal mode and from 120 s in
    // hard mode. The anchor is returned rather than the player's present position.
    if (now - _camp_since[i] >= threshold) campers.push_back(_camp_anchors[i]);
  }
  return campers;
}

SpawnPoint& ZombieSpawner::_choose_spawn_point(const std::vector<SpawnPoint*>& available) {
  auto& rng = map.rng();
  const auto campers = _camping_positions();
  if (campers.empty()) return *available[rng.index(available.size())];
  const double flank_chance = game_mode == GameMode::NORMAL ? kFlankChanceNormal : kFlankChanceHard;
  // Even with campers about, the choice stays purely random in 55% of cases in normal mode and 15%
  // in hard mode.
  if (rng.random() >= flank_chance) return *available[rng.index(available.size())];
  // The place farthest from its nearest camper; the first of equals.
  SpawnPoint* best = available.front();
  // Starting below 0 lets the first point win even when it lies exactly on a camper.
  double best_key = -1.0;
  for (SpawnPoint* point : available) {
    double key = std::numeric_limits<double>::infinity();
    // A point is rated by its closest camper. If A is 10 and 30 from two campers and B is 20 and
    // 22, the keys are 10 and 20 and B is chosen.
    for (const Position& camper : campers) key = std::min(key, _planar_distance(point->position, camper));
    if (key > best_key) {
      best_key = key;
      best = point;
    }
  }
  return *best;
}

// ---- One spawn --------------------------------------------------------------------

ZombieSpawner::SpawnOutcome ZombieSpawner::_spawn_zombie(WaveData& wave) {
  std::vector<SpawnPoint*> available;
  for (auto& point : spawn_points) {
    if (point.can_spawn()) available.push_back(&point);
  }
  // Both failure returns come before anything in the wave, the hordes or the point has changed, so
  // a failed attempt can simply be repeated on a later tick.
  if (available.empty()) return SpawnOutcome::no_point_ready;
  SpawnPoint& point = _choose_spawn_point(available);
  const auto position = point.get_spawn_position(map, player_positions);
  if (!position) return SpawnOutcome::no_position;

  const WaveAggression aggression = _aggression_for_wave(wave.wave_number);
  std::shared_ptr<ZombieHorde> horde;
  // The first horde_count spawns of a wave each open a horde. Since hordes_created starts at 0,
  // getting in here also means horde_count is at least 1, so the division below cannot be by zero.
  if (wave.hordes_created < wave.horde_count) {
    // Held at 1 or more, since with no known players the term (players - 1) would take attackers
    // away.
    const auto players = std::max<std::int64_t>(1, static_cast<std::int64_t>(player_positions.size()));
    const std::int64_t base = difficulty == DifficultyLevel::EASY ? kBaseAttackersEasy : kBaseAttackers;
    HordeOptions options;
    // Rounded up so that the hordes together have room for the whole wave: 10 zombies in 3 hordes
    // give a size of 4.
    options.size = ceil_div(std::max<std::int64_t>(0, wave.zombie_count), wave.horde_count);
    options.center_position = *position;
    options.spread_radius = kHordeSpreadRadius;
    options.max_attacking_zombies =
        base + (players - 1) * kAttackersPerExtraPlayer + to_int_saturating(aggression.extra_attackers);
    options.pursuit_commit_distance = aggression.pursuit_commit_distance;
    options.formation_tolerance = aggression.formation_tolerance;
    // Members arrive one per spawn through create_zombie below, where zombies_spawned counts them.
    options.populate = false;
    horde = factory->create_horde(options);
    ++wave.hordes_created;
  } else if (!factory->hordes.empty()) {
    // Picks from all hordes the factory holds, whichever wave opened them. With none left, horde
    // stays null and the zombie is created without one.
    horde = factory->hordes[map.rng().index(factory->hordes.size())];
  }

  const std::int64_t base_health = difficulty == DifficultyLevel::HARD ? kBaseHealthHard : kBaseHealth;
  ZombieTuning tuning;
  tuning.attack_distance = kSpawnAttackDistance;
  tuning.perception_radius = aggression.perception_radius;
  tuning.speed = kBaseSpeed * wave.zombie_speed_modifier;
  // Both speeds take the same modifier, so sprinting stays twice as fast as walking: a modifier of
  // 1.5 gives 1.5 and 3.0.
  tuning.sprint_speed = kBaseSprintSpeed * wave.zombie_speed_modifier;
  // A modifier of 1.25 turns a base of 60 into 75. The conversion must be the saturating one,
  // because a plain cast of an infinite or too large double is undefined.
  tuning.health = to_int_saturating(static_cast<double>(base_health) * wave.zombie_health_modifier);
  tuning.attack_damage = to_int_saturating(static_cast<double>(kBaseAttackDamage) * wave.zombie_damage_modifier);
  const auto zombie = factory->create_zombie(*position, tuning, horde);
  point.register_zombie(zombie);
  // The message reports the position in the zombie's own record, not the one requested from the
  // factory.
  const Position& at = zombie->position;
  map.topic_bus().publish("server.new-object",
                          tessal::utils::Kwargs{{"obj", zombie},
                                                {"location", tessal::utils::Json::array({at.x, at.y, at.z})},
                                                {"_id", map_id_json(map.id)}});
  wave.zombies_spawned = tessal::utils::add_saturating(wave.zombies_spawned, 1);
  return SpawnOutcome::spawned;
}

// ---- Relocation -------------------------------------------------------------------

bool ZombieSpawner::_relocation_enabled_for_wave() const {
  if (game_mode == GameMode::NORMAL) return current_wave >= 3;
  if (game_mode == GameMode::HARD) return current_wave >= 1;
  // Easy mode ends up here: it has no relocation in any wave.
  return false;
}

void ZombieSpawner::_relocate_distant_zombie() {
  if (!_relocation_enabled_for_wave() || player_positions.empty()) return;
  const double now = map.clock().monotonic();
  const double cooldown = game_mode == GameMode::NORMAL ? RELOCATION_COOLDOWN_NORMAL : RELOCATION_COOLDOWN_HARD;
  // This cooldown runs from the last successful move. A search that found nothing sets only the
  // shorter retry time tested below.
  if (now - _last_camp_relocation < cooldown) return;
  if (spawn_points.empty() || factory->zombie_ais.empty()) return;
  if (now < relocation_retry_at_) return;

  // The distant zombie first: it costs no route search, and while none is
  // distant there is nothing to search a destination for.
  std::shared_ptr<ZombieAgent> chosen;
  ZombieAI* chosen_ai = nullptr;
  // Serves as both threshold and running maximum. With the strict comparison below, a zombie
  // exactly 40 away is not yet distant.
  double farthest = RELOCATION_DISTANCE;
  for (const auto& agent : factory->zombie_ais) {
    const auto zombie = agent ? agent->entity() : nullptr;
    // Zombies in the middle of an attack are left where they are, as are dead and inactive ones.
    if (!zombie || !zombie->active || agent->health <= 0 || agent->is_attacking) continue;
    ZombieAI* ai = zombie_ai_of(*agent);
    if (ai == nullptr) continue;
    double nearest = std::numeric_limits<double>::infinity();
    // The nearest player decides: a zombie 60 from one player but 30 from another is not lost.
    for (const Position& player : player_positions) nearest = std::min(nearest, _planar_distance(zombie->position, player));
    if (nearest > farthest) {
      farthest = nearest;
      chosen = agent;
      chosen_ai = ai;
    }
  }
  if (!chosen) return;

  auto& rng = map.rng();
  // One player is drawn as the target, and the distance limits for a destination are measured from
  // that player alone.
  const Position target = player_positions[rng.index(player_positions.size())];
  std::vector<SpawnPoint*> candidates;
  for (auto& point : spawn_points) {
    const double d = _planar_distance(point.position, target);
    if (d >= RELOCATION_MIN_DESTINATION_DISTANCE && d <= RELOCATION_MAX_DESTINATION_DISTANCE) {
      candidates.push_back(&point);
    }
  }
  // A Fisher-Yates shuffle. The loop below takes the first point that works, so without it the
  // points added earliest would be favoured.
  for (std::size_t i = candidates.size(); i > 1; --i) std::swap(candidates[i - 1], candidates[rng.index(i)]);
  ++relocation_searches;
  SpawnPoint* destination_point = nullptr;
  Position destination;
  for (SpawnPoint* point : candidates) {
    const auto position = point->get_spawn_position(map, player_positions);
    // get_spawn_position is content with a route to any player, but the zombie is about to be sent
    // after this one, so that route is asked for separately.
    if (position && has_route(map, *position, target)) {
      destination = *position;
      destination_point = point;
      break;
    }
  }
  if (destination_point == nullptr) {
    relocation_retry_at_ = now + kRelocationRetrySeconds;
    return;
  }

  const auto zombie = chosen->entity();
  // The zombie's place under the cap moves with it; left in the old list, it would count against
  // two points at once.
  for (auto& point : spawn_points) {
    if (auto it = std::find(point.active_zombies.begin(), point.active_zombies.end(), zombie);
        it != point.active_zombies.end()) {
      point.active_zombies.erase(it);
    }
  }
  // Added directly instead of through register_zombie, so the destination's spawn cooldown does
  // not start.
  destination_point->active_zombies.push_back(zombie);
  chosen_ai->set_entity_position(destination);
  // Progress tracking restarts at the destination, so the time spent stuck at the old place is not
  // carried over.
  chosen_ai->_last_progress_position = destination;
  chosen_ai->_stuck_time = 0.0;
  chosen_ai->investigation_position = target;
  if (auto* pursue = chosen_ai->behavior<ZombiePursueBehavior>(ZombieState::PURSUING)) {
    // The stored path was planned from the place the zombie has just left, so it is dropped before
    // the agent goes into pursuit.
    pursue->path.clear();
    pursue->path_index = 1;
  }
  chosen_ai->change_state(ZombieState::PURSUING);
  _last_camp_relocation = now;
  zombie_spawner_spawning_log()->warn("Relocated distant zombie {} to window at {} near player at {} ({})",
                                      zombie->name, repr_position_text(destination),
                                      repr_position_text(target), game_mode_name(game_mode));
  const auto id = zombie_map_id(*zombie);
  // For a zombie without a map id, _id is sent as JSON null.
  map.topic_bus().publish("server.moved_object",
                          tessal::utils::Kwargs{{"obj", zombie}, {"_id", id ? map_id_json(*id) : tessal::utils::Json()}});
}

}  // namespace game_server::game_components
