// The zombie agent: construction, the tick, perception, damage, movement,
// stuck recovery, position reports and attack eligibility. The behaviours
// are in zombie_ai_behaviors.cpp.
#include "game_server/game_components/zombie_ai.hpp"

#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "game_server/game_components/zombie_horde.hpp"
#include "tessal/ai/world.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal/maps/map2d.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {

using tessal::ai::StateValue;
using tessal::utils::Kwargs;

namespace {

const std::shared_ptr<spdlog::logger>& zombie_ai_log() {
  static const auto logger = tessal_core::log::get("game_components.zombie_ai");
  return logger;
}

// The sound types a zombie weighs beyond the engine's defaults, with their
// loudness multipliers.
struct ExtraSoundType {
  const char* type;
  double multiplier;
};
// The constructor copies these into the hearing sensor, and the multiplier scales a noise's
// intensity when noises are compared. A door noise of intensity 0.8 scores 1.0 and beats a melee
// noise of intensity 1.0, which scores 0.8.
const ExtraSoundType kExtraSoundTypes[] = {
    {"melee", 0.8}, {"interaction", 1.0}, {"door", 1.25}, {"power", 1.5}, {"box", 1.25}, {"perk", 1.0},
};

std::string position_text(const Position& p) { return fmt::format("({}, {}, {})", p.x, p.y, p.z); }

// Zero passes; negative numbers, infinities and NaN throw. The finiteness test is needed because
// NaN would slip through the comparison with zero.
void check_parameter(const char* name, double value) {
  if (!std::isfinite(value) || value < 0.0) {
    throw std::invalid_argument(fmt::format("Zombie parameter {} must be a finite number of at least 0, not {}",
                                            name, value));
  }
}

void check_parameters(const ZombieTuning& p) {
  check_parameter("attack_distance", p.attack_distance);
  check_parameter("perception_radius", p.perception_radius);
  check_parameter("speed", p.speed);
  check_parameter("sprint_speed", p.sprint_speed);
  check_parameter("sprint_threshold", p.sprint_threshold);
  check_parameter("attack_cooldown", p.attack_cooldown);
  if (p.health < 0) throw std::invalid_argument(fmt::format("Zombie parameter health must be at least 0, not {}", p.health));
  if (p.attack_damage < 0) {
    throw std::invalid_argument(fmt::format("Zombie parameter attack_damage must be at least 0, not {}", p.attack_damage));
  }
}

// Adds up the planar legs and ignores height: (0, 0), (3, 0), (3, 4) gives 7. A route of no points
// or one point gives 0, so a caller must tell those cases apart before comparing the length with a
// reach.
double route_length(const Route& route) {
  double length = 0.0;
  for (std::size_t i = 1; i < route.size(); ++i) {
    length += std::hypot(route[i].x - route[i - 1].x, route[i].z - route[i - 1].z);
  }
  return length;
}

}  // namespace

std::string zombie_state_text(ZombieState state) {
  switch (state) {
    case ZombieState::WANDERING: return "ZombieState.WANDERING";
    case ZombieState::PURSUING: return "ZombieState.PURSUING";
    case ZombieState::ATTACKING: return "ZombieState.ATTACKING";
    case ZombieState::INJURED: return "ZombieState.INJURED";
    case ZombieState::FOLLOWING_HORDE: return "ZombieState.FOLLOWING_HORDE";
  }
  return "ZombieState.UNKNOWN";
}

// A state value that is not a ZombieState is shown by its raw number, so the text stays usable in
// log lines for foreign states too.
std::string zombie_state_text(StateValue state) {
  if (auto zombie = state.as<ZombieState>()) return zombie_state_text(*zombie);
  return "AIState." + std::to_string(state.raw());
}

// Something that is not a LivingEntity has no life to lose and counts as alive.
bool entity_is_alive(const Entity& entity) {
  const auto* living = dynamic_cast<const tessal::maps::LivingEntity*>(&entity);
  return living == nullptr || living->is_alive;
}

// ---- Construction -----------------------------------------------------------------

ZombieAI::ZombieAI(const EntityPtr& entity, const ZombieTuning& p, const ZombieAIServices& services,
                   std::shared_ptr<ZombieHorde> member_of)
    : tessal::ai::AIComponent(entity,
                              [&] {
                                // The check sits in the base class's argument so that a bad tuning
                                // throws before any member is set. The destructor does not run for
                                // such an agent, so neither planner nor horde hears of it.
                                check_parameters(p);
                                Options options;
                                options.perception_radius = p.perception_radius;
                                options.context = services.context;
                                return options;
                              }()),
      attack_distance(p.attack_distance),
      horde(std::move(member_of)),
      speed(p.speed),
      sprint_speed(p.sprint_speed),
      sprint_threshold(p.sprint_threshold),
      health(p.health),
      max_health(p.health),
      attack_damage(p.attack_damage),
      attack_cooldown(p.attack_cooldown),
      _last_progress_position(entity->get_position()),
      bus_(services.bus != nullptr ? services.bus : &tessal::utils::topics()),
      planner_(services.planner),
      fixed_planner_(services.planner != nullptr) {
  // The last notice is dated back by a random part of the interval, so zombies created together do
  // not all publish their first movement in the same tick.
  last_movement_notification_time = clock().wall() - rng().uniform(0.0, movement_notification_interval);
  last_movement_sync_time = clock().monotonic();

  // The behaviours keep state of their own, such as the pursuit's path, so an agent gets its own
  // objects and must not share them.
  behaviors[ZombieState::WANDERING] = std::make_shared<ZombieWanderingBehavior>();
  behaviors[ZombieState::PURSUING] = std::make_shared<ZombiePursueBehavior>();
  behaviors[ZombieState::ATTACKING] = std::make_shared<ZombieAttackBehavior>();
  behaviors[ZombieState::INJURED] = std::make_shared<ZombieInjuredBehavior>();
  behaviors[ZombieState::FOLLOWING_HORDE] = std::make_shared<ZombieFollowHordeBehavior>();
  state = ZombieState::WANDERING;

  // Starts from an empty table. The names "vision" and "hearing" are looked up again by
  // update_perception and get_loudest_heard_stimulus, so they must stay the same in all three
  // places.
  sensors = tessal::ai::SensorTable{};
  auto vision = std::make_shared<tessal::ai::VisionSensor>(perception_radius);
  vision->target_tags = {"player"};
  auto hearing = std::make_shared<tessal::ai::HearingSensor>(perception_radius * kHearingRadiusFactor);
  for (const auto& extra : kExtraSoundTypes) hearing->sound_types[extra.type] = extra.multiplier;
  sensors.set("vision", vision);
  sensors.set("hearing", hearing);

  // Random interval and phase spread the costly perception passes of many zombies over different
  // ticks. The timer starts full, so the first update perceives at once and then sets the timer to
  // the phase. With an interval of 0.4 s and a phase of 0.3 s, the second pass comes about 0.1 s
  // after the first and later ones about 0.4 s apart.
  perception_update_interval = rng().uniform(kPerceptionMin, kPerceptionMax);
  perception_phase = rng().uniform(0.0, perception_update_interval);
  time_since_perception_update = perception_update_interval;
}

ZombieAI::~ZombieAI() {
  // The planner knows requesters by address alone. Without this, a new agent at the same address
  // could pick up a route meant for this one.
  if (planner_) planner_->forget(this);
  if (horde) horde->remove_zombie(*this);
}

ZombieState ZombieAI::zombie_state() const {
  return state.as<ZombieState>().value_or(ZombieState::WANDERING);
}

std::shared_ptr<ZombieAI> create_zombie_ai(const EntityPtr& entity, const ZombieTuning& tuning,
                                           const ZombieAIServices& services,
                                           const std::shared_ptr<ZombieHorde>& horde) {
  // The constructor reads the entity's position, so a null entity has to be refused before it
  // runs.
  if (!entity) throw std::invalid_argument("create_zombie_ai needs an entity");
  auto agent = std::make_shared<ZombieAI>(entity, tuning, services, horde);
  attach_zombie_ai(entity, agent);
  if (!entity->has_tag("zombie")) entity->add_tag("zombie");
  return agent;
}

// ---- The tick ------------------------------------------------------------------------

void ZombieAI::update(double dt) {
  // The steps of a tick build on one another: perception picks the target, the horde gives its
  // order from it, the attack test may override the state, and only then does the behaviour of the
  // resulting state run. The local pointer keeps the entity alive throughout.
  const EntityPtr self = entity();
  if (!self) return;
  const double tick_started = clock().wall();

  // May end slightly below zero, for instance 0.01 less a step of 1/60 s; can_attack only asks
  // whether it is above zero.
  if (current_cooldown > 0) current_cooldown -= dt;

  time_since_perception_update += dt;
  if (time_since_perception_update >= perception_update_interval) {
    time_since_perception_update = perceived_once ? 0.0 : perception_phase;
    perceived_once = true;
    const double started = clock().wall();
    update_perception();
    const double took = clock().wall() - started;
    if (took > kSlowSeconds)
      zombie_ai_log()->debug("SLOW perception: {:.0f}ms for {}", took * 1000.0, self->name);
  }

  if (horde) horde->apply_tactics(*this, dt);

  // A live target in reach turns into an attack from whatever state the zombie is in, unless it is
  // attacking already or its horde has it falling back.
  if (const EntityPtr current = target.get(); current && entity_is_alive(*current) && self->map != nullptr &&
                                              zombie_state() != ZombieState::ATTACKING &&
                                              !(horde && horde->retreats(*this))) {
    const double distance = self->map->calculate_distance(self->get_position(), current->get_position());
    // The straight distance is tested first because can_attack_target asks for a route, which may
    // use up search time of this tick.
    if (distance <= attack_distance && can_attack_target(*current)) change_state(ZombieState::ATTACKING);
  }

  // Looked up only now, so a switch made above takes effect in this same tick.
  if (auto it = behaviors.find(state); it != behaviors.end() && it->second) {
    // A pointer of its own keeps the behaviour alive even if its update replaces the entry in the
    // table.
    const std::shared_ptr<tessal::ai::AIBehavior> behavior = it->second;
    const double started = clock().wall();
    behavior->update(*self, target.get(), dt);
    const double took = clock().wall() - started;
    if (took > kSlowSeconds) {
      std::printf("SLOW behavior %s: %.0fms\n", zombie_state_text(state).c_str(), took * 1000.0);
    }
  }

  // Runs after the behaviour has moved the zombie, so this tick's step counts as progress.
  recover_if_stuck(dt);
  sync_position_if_due();

  const double took = clock().wall() - tick_started;
  if (took > kSlowSeconds) std::printf("SLOW zombie update: %.0fms total\n", took * 1000.0);
}

// ---- Perception ------------------------------------------------------------------------

void ZombieAI::update_perception() {
  const EntityPtr self = entity();
  if (!self) return;

  tessal::ai::SensorData vision;
  {
    const tessal::ai::SensorTable sensors_now = sensors;  // a sensor may be replaced meanwhile
    for (const auto& [name, sensor] : sensors_now) {
      if (!sensor) continue;
      // The sensors in the table all run, but only the result of vision is kept here; noises are
      // weighed separately below.
      tessal::ai::SensorData data = sensor->sense(*self);
      if (name == "vision") vision = std::move(data);
    }
  }

  // The list is rebuilt on each pass, so a player no longer perceived drops out of it, though
  // target may still point at that player.
  target_players.clear();
  if (const auto* visible = tessal::ai::find_value<tessal::maps::EntityList>(vision, "visible_entities")) {
    for (const EntityPtr& seen : *visible) {
      if (seen && seen->has_tag("player") && entity_is_alive(*seen)) target_players.push_back(seen);
    }
  }
  // With nobody in sight, players close by who can be reached on foot are taken instead, so a wall
  // between them does not hide a player.
  if (target_players.empty()) target_players = nearby_map_players();

  const std::optional<HeardNoise> heard = get_loudest_heard_stimulus();
  if (heard) {
    // A living player who made the loudest noise becomes a candidate even when unseen, and is not
    // listed twice when seen as well. The position is remembered in any case, so a noise without a
    // player behind it can still be investigated.
    const EntityPtr& source = heard->source;
    if (source && source->has_tag("player") && entity_is_alive(*source) &&
        std::find(target_players.begin(), target_players.end(), source) == target_players.end()) {
      target_players.push_back(source);
    }
    investigation_position = heard->position;
  }

  const ZombieState now = zombie_state();
  // A horde member's state is its horde's order, given next in this tick
  // from the same target: a switch here would only be undone there, and the
  // pursuit test would see a pursuer where the order sees a follower.
  const bool busy = now == ZombieState::ATTACKING || now == ZombieState::INJURED || horde != nullptr;
  if (!target_players.empty()) {
    EntityPtr closest = get_closest_player();
    // The target is updated even for a busy zombie; only the change of state is held back.
    target = closest;
    if (closest && !busy) change_state(ZombieState::PURSUING);
  } else if (heard && !busy) {
    // A noise with no player to go with it starts a pursuit without choosing a new target.
    change_state(ZombieState::PURSUING);
  } else if (const EntityPtr current = target.get(); current && !entity_is_alive(*current)) {
    target = nullptr;
    if (zombie_state() != ZombieState::FOLLOWING_HORDE) change_state(ZombieState::WANDERING);
  }
}

std::vector<EntityPtr> ZombieAI::nearby_map_players() {
  std::vector<EntityPtr> found;
  const EntityPtr self = entity();
  if (!self || self->map == nullptr) return found;
  const Position here = self->get_position();
  for (const EntityPtr& player : match_player_entities(*self->map)) {
    if (!entity_is_alive(*player)) continue;
    // The cheap distance test comes before the route question, which may need a grid search.
    if (self->map->calculate_distance(here, player->get_position()) > perception_radius) continue;
    // A question: without budget left this tick, the player is not found now.
    const std::optional<Route> route = ask_route(here, player->get_position());
    if (route && !route->empty()) found.push_back(player);
  }
  return found;
}

std::optional<HeardNoise> ZombieAI::get_loudest_heard_stimulus() {
  const EntityPtr self = entity();
  if (!self || self->map == nullptr) return std::nullopt;
  // Gives null when the sensor was removed or replaced by one of another type, and the zombie then
  // hears nothing.
  auto* hearing = dynamic_cast<tessal::ai::HearingSensor*>(sensors.find("hearing"));
  if (hearing == nullptr) return std::nullopt;
  std::optional<HeardNoise> loudest;
  // Starts below zero so that an audible noise scoring 0 can still be chosen.
  double best_score = -1.0;
  for (HeardNoise& noise : match_noises(*self->map)) {
    if (!hearing->can_hear_sound(*self, noise.position, noise.sound_type, noise.intensity)) continue;
    auto it = hearing->sound_types.find(noise.sound_type);
    // Distance plays no part in the score; it can only matter through can_hear_sound. Types
    // without a multiplier count as 1.0, and of equal scores the earlier noise stays.
    const double score = (it == hearing->sound_types.end() ? 1.0 : it->second) * noise.intensity;
    if (score > best_score) {
      best_score = score;
      loudest = std::move(noise);
    }
  }
  return loudest;
}

EntityPtr ZombieAI::get_closest_player() {
  const EntityPtr self = entity();
  if (target_players.empty() || !self || self->map == nullptr) return nullptr;
  EntityPtr closest;
  double best = std::numeric_limits<double>::infinity();
  const Position here = self->get_position();
  for (const EntityPtr& player : target_players) {
    const double distance = self->map->calculate_distance(here, player->get_position());
    // Strictly nearer, so of players at the same distance the one listed first wins.
    if (distance < best) {
      best = distance;
      closest = player;
    }
  }
  return closest;
}

// ---- Damage and speed ----------------------------------------------------------------

void ZombieAI::take_damage(std::int64_t damage) {
  const EntityPtr self = entity();
  // One death per zombie: once dead by either road, further damage is ignored.
  if (!self || zombie_is_dead(*self)) return;
  health -= damage;
  if (health <= 0) {
    health = 0;
    // The zombie is made inactive and marked dead before anyone is told, so a handler that comes
    // back into this method stops at the test above and no second death is reported.
    self->active = false;
    mark_zombie_dead(*self);
    std::printf("DEBUG_ZOMBIE_AI: Zombie %s died (health<=0). Active set to False.\n",
                self->name.empty() ? "unknown" : self->name.c_str());
    std::fflush(stdout);
    // Without a map id no kill is published, but the horde still learns of the death below.
    if (const auto id = zombie_map_id(*self)) {
      Kwargs kill{{"killed", true},
                  {"weapon", "unknown"},
                  {"_id", map_id_json(*id)},
                  {"player", tessal::utils::Json()}};
      kill.set("zombie", self);  // the record itself: the relay acts on it, never on a name
      topic_bus().publish("server.zombie_damaged", kill);
    }
    if (horde) {
      // The extra owner keeps the horde alive until the call returns, even if the call takes this
      // agent out and clears its member.
      const auto keep = horde;
      keep->notify_zombie_death(*this);
    }
    return;
  }
  // The random number is drawn only once health is below the share. Drawing it for other hits as
  // well would shift the sequence that later decisions take from the same generator.
  if (static_cast<double>(health) < static_cast<double>(max_health) * kInjuredHealthShare &&
      rng().random() < kInjuredChance) {
    change_state(ZombieState::INJURED);
  }
}

double ZombieAI::get_movement_speed() {
  const EntityPtr self = entity();
  const EntityPtr current = target.get();
  if (!current || !self || self->map == nullptr) return speed;
  const double distance = self->map->calculate_distance(self->get_position(), current->get_position());
  // The threshold itself is included: with a threshold of 10, a target exactly 10 away is sprinted
  // at.
  return distance <= sprint_threshold ? sprint_speed : speed;
}

// ---- Movement --------------------------------------------------------------------------

double ZombieAI::planar_distance(const Position& a, const Position& b) const {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// Returns true only when this call puts the zombie on target_pos; a step on the way and a blocked
// zombie both give false. It tries the direct step, then its x part, then its z part, then four
// evasive steps, and takes the first that is allowed.
bool ZombieAI::move_towards_position(const Position& target_pos, double dt) {
  const EntityPtr self = entity();
  if (!self || self->map == nullptr) return false;
  tessal::maps::Map& map = *self->map;
  const Position original_position = self->get_position();
  const double x = original_position.x;
  const double y = original_position.y;
  const double z = original_position.z;
  // This is a distance, not a speed: 3 units per second over 1/60 s gives 0.05 units.
  const double current_speed = get_movement_speed() * dt;

  // A member falling back in a retreat takes only steps that leave it no
  // nearer a player than where the retreat sent it; the first step that
  // would, it does not take: it gives the retreat up and hunts again.
  const bool retreating = horde && zombie_state() == ZombieState::FOLLOWING_HORDE && horde->retreats(*this);
  bool retreat_refused = false;
  // Has a side effect: a refusal is remembered in retreat_refused, which give_up_if_refused reads
  // afterwards.
  const auto keeps_retreat = [&](const Position& candidate) {
    if (!retreating || horde->retreat_step_allowed(*this, candidate)) return true;
    retreat_refused = true;
    return false;
  };
  const auto give_up_if_refused = [&] {
    if (!retreat_refused) return false;
    // Held locally because giving up the retreat may change this agent's tie to the horde during
    // the call.
    const auto keep = horde;
    keep->give_up_retreat(*this);
    return true;
  };

  double dx = target_pos.x - x;
  double dz = target_pos.z - z;
  const double distance = std::sqrt(dx * dx + dz * dz);
  // When less than a full step remains, the zombie is put exactly on the goal, so it does not
  // overshoot and swing back.
  if (distance < current_speed) {
    if (!keeps_retreat(target_pos)) {
      give_up_if_refused();
      return false;
    }
    set_entity_position(target_pos);
    notify_movement(original_position);
    return true;
  }
  if (distance > 0) {
    dx /= distance;
    dz /= distance;
  }

  const auto try_step = [&](const Position& candidate) {
    // Validity is tested first, so a step that a wall blocks anyway is not taken for a refusal and
    // does not end the retreat.
    if (!map.is_valid_position(candidate) || !keeps_retreat(candidate)) return false;
    set_entity_position(candidate);
    notify_movement(original_position);
    return true;
  };

  if (try_step(Position{x + dx * current_speed, y, z + dz * current_speed})) return false;
  if (give_up_if_refused()) return false;

  const double x_distance = target_pos.x - x;
  // The step is capped at what remains on the axis and keeps its sign: with 0.02 to go towards
  // negative x and a step of 0.05, it is -0.02.
  const double x_step = std::copysign(std::min(std::fabs(x_distance), current_speed), x_distance);
  if (try_step(Position{x + x_step, y, z})) return false;
  if (give_up_if_refused()) return false;

  const double z_distance = target_pos.z - z;
  const double z_step = std::copysign(std::min(std::fabs(z_distance), current_speed), z_distance);
  if (try_step(Position{x, y, z + z_step})) return false;
  if (give_up_if_refused()) return false;

  const double s = current_speed;
  // Two steps at right angles to the heading and one back along either axis. Heading for a point 3
  // in x and 4 in z away with a step of 0.05, the sides are (-0.04, 0.03) and (0.04, -0.03). They
  // leave about 5.0002 to go, the steps back about 5.04 and 5.03, so a permitted side step wins.
  const Position candidates[] = {
      {x - dz * s, y, z + dx * s},
      {x + dz * s, y, z - dx * s},
      {x, y, z - std::copysign(s, z_distance)},
      {x - std::copysign(s, x_distance), y, z},
  };
  std::optional<Position> best;
  double best_distance = 0.0;
  for (const Position& candidate : candidates) {
    if (!map.is_valid_position(candidate) || !keeps_retreat(candidate)) continue;
    const double d = planar_distance(target_pos, candidate);
    if (!best || d < best_distance) {
      best = candidate;
      best_distance = d;
    }
  }
  // A refusal among these candidates ends the retreat only when no other candidate was left to
  // take.
  if (!best) {
    give_up_if_refused();
    return false;
  }
  set_entity_position(*best);
  notify_movement(original_position);
  return false;
}

void ZombieAI::set_entity_position(const Position& position) {
  const EntityPtr self = entity();
  if (!self) return;
  // The record and a Map2D's own knowledge of the entity have to change together, which is why the
  // movement code does not write the position directly.
  self->position = position;
  if (auto* map2d = dynamic_cast<tessal::maps::Map2D*>(self->map)) map2d->update_entity_position(self, position);
}

void ZombieAI::publish_moved() {
  const EntityPtr self = entity();
  if (!self) return;
  topic_bus().publish("server.moved_object", Kwargs{{"obj", self}, {"_id", map_id_value(zombie_map_id(*self))}});
}

void ZombieAI::notify_movement(const Position& original_position) {
  const EntityPtr self = entity();
  // Compares with the position before the step, so the new one must be set before this is called.
  // A step that led nowhere is not announced.
  if (!self || self->get_position() == original_position) return;
  const double current_time = clock().wall();
  // Moves within the interval are dropped, not queued; a later notice or the regular repeat
  // carries the position by then.
  if (current_time - last_movement_notification_time >= movement_notification_interval) {
    last_movement_notification_time = current_time;
    ++movement_notifications;
    publish_moved();
  }
}

void ZombieAI::sync_position_if_due() {
  const double now = clock().monotonic();
  // This repeat also goes out for a zombie standing still. It has its own timer and leaves
  // movement_notifications alone.
  if (now - last_movement_sync_time < kPositionRepeatSeconds) return;
  last_movement_sync_time = now;
  publish_moved();
}

void ZombieAI::recover_if_stuck(double dt) {
  const EntityPtr self = entity();
  if (!self) return;
  const ZombieState now_state = zombie_state();
  // Standing still is normal while attacking or injured. Clearing the time here keeps it from
  // counting once the zombie moves again.
  if (now_state != ZombieState::WANDERING && now_state != ZombieState::PURSUING &&
      now_state != ZombieState::FOLLOWING_HORDE) {
    _stuck_time = 0.0;
    _last_progress_position = self->get_position();
    return;
  }
  const double moved = planar_distance(self->get_position(), _last_progress_position);
  // Measured from the last place where progress was made, not from the previous tick. Small steps
  // in one direction therefore add up to progress, while shuffling around one spot does not.
  if (moved < kStuckProgress) {
    _stuck_time += dt;
  } else {
    _stuck_time = 0.0;
    _last_progress_position = self->get_position();
  }
  if (_stuck_time < kStuckSeconds) return;

  // Clearing the time first gives the new attempt a full kStuckSeconds before the next recovery.
  _stuck_time = 0.0;
  const double now = clock().monotonic();
  // Only the warning is limited in rate; the reset below happens at each recovery.
  if (now - _last_stuck_log_time >= kWarningInterval) {
    zombie_ai_log()->warn("Zombie {} made no planar progress in state {}; resetting route", self->name,
                          zombie_state_text(state));
    _last_stuck_log_time = now;
  }
  if (auto* pursue = behavior<ZombiePursueBehavior>(ZombieState::PURSUING)) {
    pursue->path.clear();
    pursue->path_index = 1;
  }
  // A member without a target borrows the horde's, so that it resumes as a pursuer and does not
  // wander off.
  if (!target.get() && horde && horde->primary_target) target = horde->primary_target;
  change_state(target.get() ? ZombieState::PURSUING : ZombieState::WANDERING);
}

void ZombieAI::report_no_path(const Position& destination) {
  const double now = clock().monotonic();
  // One warning per interval for this agent, on a timer separate from the stuck warning, since a
  // zombie without a route may fail again tick after tick.
  if (now - _last_no_path_log_time < kWarningInterval) return;
  const EntityPtr self = entity();
  zombie_ai_log()->warn("Zombie {} has no route: position={} destination={} state={}",
                        self ? self->name : "unknown", self ? position_text(self->get_position()) : "none",
                        position_text(destination), zombie_state_text(state));
  _last_no_path_log_time = now;
}

GridPosition ZombieAI::position_to_grid(const Position& position) {
  // Cuts towards zero: (2.9, 0.4) in x and z becomes cell (2, 0), and -0.5 also becomes 0, not -1.
  // Height is ignored.
  return GridPosition{static_cast<int>(std::trunc(position.x)), static_cast<int>(std::trunc(position.z))};
}

// ---- Attacks ---------------------------------------------------------------------------

bool ZombieAI::can_attack() {
  if (current_cooldown > 0) return false;
  if (is_attacking) return false;
  const EntityPtr self = entity();
  const EntityPtr current = target.get();
  // At point-blank range the horde's permission is not needed, but the cooldown and an attack
  // under way, both tested above, still hold the zombie back.
  if (current && self && self->map != nullptr &&
      self->map->calculate_distance(self->get_position(), current->get_position()) < kPointBlankDistance) {
    return true;
  }
  if (horde && !horde->can_zombie_attack(*this)) return false;
  return true;
}

bool ZombieAI::can_attack_target(const Entity& target_entity) {
  const EntityPtr self = entity();
  if (!self || self->map == nullptr) return false;
  // An answer that is not known yet counts as no, and a later tick asks again. The reach is tested
  // for the entity passed in, while can_attack looks at the current target, so callers should pass
  // that target.
  if (!in_bite_reach(self->get_position(), target_entity).value_or(false)) return false;
  return can_attack();
}

std::optional<bool> ZombieAI::in_bite_reach(const Position& from, const Entity& target_entity) {
  const EntityPtr self = entity();
  if (!self || self->map == nullptr) return false;
  tessal::maps::Map& map = *self->map;
  const Position there = target_entity.get_position();
  const std::optional<Route> route = ask_route(from, there);
  // Empty means the question could not be answered within this tick's budget, which a caller can
  // tell from a definite no.
  if (!route) return std::nullopt;
  if (route->empty()) return false;
  // A single point has a route length of 0 and would pass any reach test, so straight distance and
  // a clear line decide here.
  if (route->size() == 1) {
    if (map.calculate_distance(from, there) > attack_distance) return false;
    auto* map2d = dynamic_cast<tessal::maps::Map2D*>(&map);
    auto* wall_query = dynamic_cast<tessal::ai::WallQueryMap*>(&map);
    // Without either interface the map cannot be asked about walls, so the bite is refused.
    if (map2d == nullptr && wall_query == nullptr) return false;
    return tessal::ai::has_direct_path(map, from, there);
  }
  // The way on foot counts, not the straight line: a player 1 unit away behind a wall but 12 units
  // around it is out of reach for an attack distance of 3, unless the tolerance covers the other
  // 9.
  return route_length(*route) <= attack_distance + kReachTolerance;
}

void ZombieAI::start_attack() {
  is_attacking = true;
  // The cooldown runs from the start of the attack. With a cooldown of 2 s, an attack lasting 0.5
  // s leaves 1.5 s to wait after end_attack.
  current_cooldown = attack_cooldown;
}

void ZombieAI::end_attack() { is_attacking = false; }

bool ZombieAI::attack_in_progress() const {
  if (zombie_state() != ZombieState::ATTACKING || !is_attacking) return false;
  const EntityPtr self = entity();
  const EntityPtr current = target.get();
  if (!self || self->map == nullptr || !current || !entity_is_alive(*current)) return false;
  // Uses the straight distance and no route, so an attack under way does not depend on the search
  // budget. The tolerance lets the target shift slightly without breaking it off.
  return self->map->calculate_distance(self->get_position(), current->get_position()) <=
         attack_distance + kReachTolerance;
}

// ---- Routes ------------------------------------------------------------------------------

RoutePlanner* ZombieAI::planner() {
  // A planner handed over at construction is used whatever map the entity is on; otherwise the
  // planner follows the entity's current map.
  if (fixed_planner_) return planner_.get();
  const EntityPtr self = entity();
  auto* map2d = self ? dynamic_cast<tessal::maps::Map2D*>(self->map) : nullptr;
  if (map2d == nullptr) return nullptr;
  if (!planner_ || planner_map_ != map2d) {
    // On a change of map the old planner must drop this agent's request first, or it would keep an
    // entry that nobody collects.
    if (planner_) planner_->forget(this);
    planner_ = RoutePlanner::for_map(*map2d, clock());
    planner_map_ = map2d;
  }
  return planner_.get();
}

// With a planner the answer may be empty for now, and the caller keeps its old route and asks
// again. Without one the map is searched at once, outside any budget. Having no map gives an empty
// route, meaning there is none, so nobody waits for it.
std::optional<Route> ZombieAI::plan_route(const Position& start, const Position& end) {
  if (RoutePlanner* p = planner()) return p->request(this, start, end);
  const EntityPtr self = entity();
  if (!self || self->map == nullptr) return Route{};
  return self->map->find_path(start, end);
}

// Unlike plan_route it names no requester, so a question does not disturb the route this agent may
// be waiting for.
std::optional<Route> ZombieAI::ask_route(const Position& start, const Position& end) {
  if (RoutePlanner* p = planner()) return p->ask(start, end);
  const EntityPtr self = entity();
  if (!self || self->map == nullptr) return Route{};
  return self->map->find_path(start, end);
}

}  // namespace game_server::game_components
