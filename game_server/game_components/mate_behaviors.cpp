// The companion bot's three behaviours. They only decide: walking is the
// agent's move_towards_position, attacking its shoot_at, and who is leader,
// enemy or downed teammate is the agent's perception. A behaviour hands
// control back (to following) when its target is gone.
//
// Follow keeps the bot 3.5 from a moving leader; once the leader has stood
// for 1.5 s the bot keeps 5 to 7 from it, backing off to 6 when closer, so
// it does not crowd a player who stopped to buy or aim. Voice lines come at
// random intervals (30-60 s following, 20-40 s fighting) on the match's
// monotonic clock, the first at once.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "game_server/game_components/line_of_fire.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/mate_ai.hpp"
#include "game_server/game_components/weapons.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& mate_behaviors_log() {
  static const auto logger = tessal_core::log::get("game_components.mate_ai");
  return logger;
}

MateAI* agent_of(Player& entity) { return dynamic_cast<MateAI*>(entity.ai.get()); }

bool owns(const Player& entity, const std::string& weapon) {
  return std::find(entity.weapons.begin(), entity.weapons.end(), weapon) != entity.weapons.end();
}

double weapon_range(const std::string& weapon) {
  const auto& table = weapon_info();
  const auto info = table.find(weapon);
  if (info == table.end()) return mate::kDefaultWeaponRange;
  const auto range = info->find("range");
  if (range == info->end() || !range->is_number()) return mate::kDefaultWeaponRange;
  return range->get<double>();
}

// Plays `line` when its interval has passed (always the first time).
void maybe_speak(Player& entity, std::optional<double>& last, double& interval, double low, double high,
                 const char* line) {
  Map* map = mate_map(entity);
  if (map == nullptr) return;
  const double now = map->clock().monotonic();
  if (last && now - *last < interval) return;
  last = now;
  interval = map->rng().uniform(low, high);
  entity.dialog_(line);
}

}  // namespace

MateFollowLeaderBehavior::MateFollowLeaderBehavior(tessal_core::Rng& rng)
    : _dialog_interval(rng.uniform(mate::kFollowLineMin, mate::kFollowLineMax)) {}

void MateFollowLeaderBehavior::update(Player& entity, double dt) {
  MateAI* agent = agent_of(entity);
  Map* map = mate_map(entity);
  if (agent == nullptr || map == nullptr || !agent->leader) return;
  const Position leader = agent->leader->position;
  if (!_last_leader_pos) {
    _last_leader_pos = leader;
    _stationary_time = 0.0;
  }
  const double moved = std::hypot(leader.x - _last_leader_pos->x, leader.z - _last_leader_pos->z);
  if (moved > mate::kLeaderMoveThreshold) {
    _last_leader_pos = leader;
    _stationary_time = 0.0;
  } else {
    _stationary_time += dt;
  }
  const bool standing = _stationary_time >= mate::kStandingTime;
  const double d = map->calculate_distance(entity.position, leader);
  if (standing) {
    if (d < mate::kPersonalSpace) {
      const double ox = entity.position.x - leader.x;
      const double oz = entity.position.z - leader.z;
      const double n = std::hypot(ox, oz);
      const double ux = n > mate::kDegenerateDirection ? ox / n : 1.0;
      const double uz = n > mate::kDegenerateDirection ? oz / n : 0.0;
      agent->move_towards_position(
          {leader.x + mate::kBackOffDistance * ux, leader.y, leader.z + mate::kBackOffDistance * uz}, dt);
    } else if (d > mate::kRegroupDistance) {
      agent->move_towards_position(leader, dt);
    }
  } else if (d > mate::kFollowDistance) {
    agent->move_towards_position(leader, dt);
  }
  maybe_speak(entity, _last_dialog_time, _dialog_interval, mate::kFollowLineMin, mate::kFollowLineMax,
              "level_start");
}

MateCombatBehavior::MateCombatBehavior(tessal_core::Rng& rng)
    : _combat_dialog_interval(rng.uniform(mate::kCombatLineMin, mate::kCombatLineMax)) {}

std::string MateCombatBehavior::choose_weapon(const Player& entity, const MateAI& agent, double distance) {
  if (distance <= mate::kKnifeDistance && owns(entity, "knife")) return "knife";
  static const char* const kGunPriority[] = {"ak47", "cz75", "m16", "m14", "corvane", "m1911"};
  std::string gun;
  for (const char* candidate : kGunPriority) {
    if (owns(entity, candidate)) {
      gun = candidate;
      break;
    }
  }
  if (gun.empty()) return "knife";
  const auto find = [&](const auto& table, auto fallback) {
    const auto it = table.find(gun);
    return it == table.end() ? fallback : it->second;
  };
  const bool unusable = find(agent.weapons_reload_cooldown, 0.0) > 0 ||
                        find(agent.weapons_out_of_ammo_cooldown, 0.0) > 0 ||
                        find(agent.weapons_clip_ammo, std::int64_t{1}) <= 0;
  if (unusable && owns(entity, "knife")) return "knife";
  return gun;
}

void MateCombatBehavior::update(Player& entity, double dt) {
  MateAI* agent = agent_of(entity);
  Map* map = mate_map(entity);
  if (agent == nullptr || map == nullptr) return;
  const auto enemy = agent->enemy.lock();  // the attack may clear the agent's field
  const auto* living = dynamic_cast<const tessal::maps::LivingEntity*>(enemy.get());
  if (!enemy || (living != nullptr && !living->is_alive)) {
    agent->enemy.reset();
    agent->_change_state(MateState::FOLLOWING_LEADER);
    return;
  }
  maybe_speak(entity, _combat_dialog_time, _combat_dialog_interval, mate::kCombatLineMin, mate::kCombatLineMax,
              "swarmed");
  const Position target = enemy->position;
  const double d = map->calculate_distance(entity.position, target);
  const std::string weapon = choose_weapon(entity, *agent, d);
  // An enemy that has stepped out of the line since the last look is gone
  // after, not shot at through the wall.
  if (d <= weapon_range(weapon) && in_line_of_fire(*map, entity.position, target)) {
    agent->shoot_at(enemy, weapon);
    if (weapon == "knife") agent->move_towards_position(target, dt);
  } else {
    agent->move_towards_position(target, dt);
  }
}

void MateReviveBehavior::update(Player& entity, double dt) {
  MateAI* agent = agent_of(entity);
  Map* map = mate_map(entity);
  if (agent == nullptr) return;
  if (!agent->downed_player || agent->downed_player->is_alive) {
    agent->downed_player.reset();
    agent->_change_state(MateState::FOLLOWING_LEADER);
    return;
  }
  const auto downed = agent->downed_player;
  if (map == nullptr) return;
  const double d = map->calculate_distance(entity.position, downed->position);
  if (d <= mate::kReviveReach) {
    if (downed->is_reviving) return;
    mate_behaviors_log()->info("Companion bot {} is reviving {}", entity.name, downed->name);
    map->revive_player(entity);
    return;
  }
  agent->move_towards_position(downed->position, dt, /*replan_on_timer=*/true);
}

}  // namespace game_server::game_components
