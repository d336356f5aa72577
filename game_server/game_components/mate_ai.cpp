// The companion bot's agent: construction, the tick (timers, perception,
// state choice, behaviour) and the look around. Walking and shooting are in
// mate_movement.cpp and mate_shooting.cpp.
#include "game_server/game_components/mate_ai.hpp"

#include <algorithm>
#include <spdlog/spdlog.h>

#include "game_server/game_components/map.hpp"
#include "tessal/ai/values.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& mate_ai_log() {
  static const auto logger = tessal_core::log::get("game_components.mate_ai");
  return logger;
}

// A player outside any match gets the process default generator, so construction works without a
// map, though its draws then do not come from the match.
tessal_core::Rng& rng_of(const Player& entity) {
  if (auto* m = mate_map(entity)) return m->rng();
  return tessal_core::default_rng();
}

// T is deduced from the table and the fallback alike, so the fallback must have exactly the
// table's value type or the call does not compile.
template <class T>
T table_value(const std::map<std::string, T>& table, const std::string& id, T fallback) {
  const auto it = table.find(id);
  return it == table.end() ? fallback : it->second;
}

// An entity that is not a LivingEntity has no life flag and counts as alive; the combat behaviour
// applies the same rule before it attacks.
bool alive_or_unknown(const tessal::maps::Entity& e) {
  const auto* living = dynamic_cast<const tessal::maps::LivingEntity*>(&e);
  return living == nullptr || living->is_alive;
}

}  // namespace

const char* mate_state_name(MateState state) {
  switch (state) {
    case MateState::FOLLOWING_LEADER:
      return "FOLLOWING_LEADER";
    case MateState::COMBAT:
      return "COMBAT";
    case MateState::REVIVING:
      return "REVIVING";
  }
  return "UNKNOWN";
}

const std::map<std::string, std::int64_t>& WEAPON_CLIP_SIZES() {
  static const std::map<std::string, std::int64_t> table{{"knife", 1}, {"sword", 1}, {"m1911", 8}, {"m16", 30},
                                                         {"ak47", 30}, {"cz75", 12}, {"m14", 8},   {"corvane", 2}};
  return table;
}

const std::map<std::string, double>& WEAPON_RELOAD_TIMES() {
  static const std::map<std::string, double> table{{"knife", 0.0}, {"sword", 0.0}, {"m1911", 1.5}, {"m16", 2.5},
                                                   {"ak47", 2.5},  {"cz75", 2.0},  {"m14", 2.2},   {"corvane", 1.8}};
  return table;
}

// These totals serve twice: as the starting stock of each bot and as what a finished ammunition
// search gives back.
const std::map<std::string, std::int64_t>& WEAPON_TOTAL_AMMO() {
  static const std::map<std::string, std::int64_t> table{{"knife", 999999}, {"sword", 999999}, {"m1911", 40},
                                                         {"m16", 120},      {"ak47", 120},     {"cz75", 60},
                                                         {"m14", 40},       {"corvane", 16}};
  return table;
}

Map* mate_map(const Player& entity) { return entity.match(); }

// Every listed weapon starts with a full clip and total, owned or not; ownership is tested when a
// weapon is chosen. Both behaviours draw their first voice interval here, following before combat
// by member order, so reordering those members changes a seeded match's draws.
MateAI::MateAI(Player& entity, double accuracy, double speed, double perception_radius)
    : entity(entity),
      accuracy(std::min(0.7, std::max(0.0, accuracy))),
      speed(speed),
      perception_radius(perception_radius),
      weapons_clip_ammo(WEAPON_CLIP_SIZES()),
      weapons_total_ammo(WEAPON_TOTAL_AMMO()),
      _vision_sensor(perception_radius, mate::kAllRoundDegrees),
      _follow_behavior(rng_of(entity)),
      _combat_behavior(rng_of(entity)) {
  _vision_sensor.target_tags = {"zombie", "enemy"};
}

void MateAI::_change_state(MateState new_state) {
  if (new_state == state) return;
  mate_ai_log()->debug("Bot {}: {} -> {}", entity.name, mate_state_name(state), mate_state_name(new_state));
  state = new_state;
}

void MateAI::update(double dt) {
  // A dead bot's timers stand still, so a reload with 1 s left still has 1 s left once the bot is
  // alive again.
  if (!entity.is_alive) return;
  for (auto& [id, left] : weapons_cooldown) {
    if (left > 0) left -= dt;
  }
  // An entry that runs out refills the clip and is erased. The erase already yields the next
  // entry, so the loop must skip its own increment.
  for (auto it = weapons_reload_cooldown.begin(); it != weapons_reload_cooldown.end();) {
    if (it->second > 0) {
      it->second -= dt;
      if (it->second <= 0) {
        weapons_clip_ammo[it->first] = table_value(WEAPON_CLIP_SIZES(), it->first, mate::kFallbackClip);
        it = weapons_reload_cooldown.erase(it);
        continue;
      }
    }
    ++it;
  }
  for (auto it = weapons_out_of_ammo_cooldown.begin(); it != weapons_out_of_ammo_cooldown.end();) {
    if (it->second > 0) {
      it->second -= dt;
      if (it->second <= 0) {
        // The id is copied because the erase below destroys the key, which the log line still
        // needs.
        const std::string id = it->first;
        weapons_total_ammo[id] = table_value(WEAPON_TOTAL_AMMO(), id, mate::kFallbackTotal);
        weapons_clip_ammo[id] = table_value(WEAPON_CLIP_SIZES(), id, mate::kFallbackClip);
        it = weapons_out_of_ammo_cooldown.erase(it);
        mate_ai_log()->debug("Bot {} found ammo for {}!", entity.name, id);
        continue;
      }
    }
    ++it;
  }
  time_since_perception_update += dt;
  if (time_since_perception_update >= perception_update_interval) {
    // The overshoot is dropped, not carried over: with ticks of 0.15 s the bot looks every 0.3 s,
    // and a long tick causes one look, not several.
    time_since_perception_update = 0.0;
    _update_perception();
  }
  // A downed teammate outranks an enemy. If the teammate is gone while an enemy remains, no branch
  // fires in REVIVING: the revive behaviour falls back to following this tick, and the next tick
  // enters COMBAT.
  if (downed_player && state != MateState::REVIVING) {
    _change_state(MateState::REVIVING);
  } else if (!downed_player && !enemy.expired() && state == MateState::FOLLOWING_LEADER) {
    _change_state(MateState::COMBAT);
  } else if (!downed_player && enemy.expired() && state != MateState::FOLLOWING_LEADER) {
    _change_state(MateState::FOLLOWING_LEADER);
  }
  switch (state) {
    case MateState::FOLLOWING_LEADER:
      _follow_behavior.update(entity, dt);
      break;
    case MateState::COMBAT:
      _combat_behavior.update(entity, dt);
      break;
    case MateState::REVIVING:
      _revive_behavior.update(entity, dt);
      break;
  }
}

void MateAI::_update_perception() {
  Map* map = mate_map(entity);
  if (map == nullptr) return;
  leader.reset();
  downed_player.reset();
  for (const auto& channel : map->players) {
    if (!channel) continue;
    const auto record = channel->player;
    if (!record || channel->is_bot) continue;
    if (record->is_alive) {
      if (!leader) leader = record;
    } else if (!downed_player && !record->is_reviving) {
      downed_player = record;
    }
  }
  enemy.reset();
  try {
    const auto seen = _vision_sensor.sense(entity);
    const auto* visible = tessal::ai::find_value<tessal::maps::EntityList>(seen, "visible_entities");
    if (visible == nullptr) return;
    tessal::maps::EntityPtr best;
    double best_distance = 0.0;
    for (const auto& e : *visible) {
      if (!e || !(e->has_tag("zombie") || e->has_tag("enemy"))) continue;
      if (!alive_or_unknown(*e)) continue;
      const double d = map->calculate_distance(entity.position, e->position);
      const double ld = leader ? map->calculate_distance(leader->position, e->position) : mate::kNoLeaderDistance;
      // Being near either one is enough, but the choice goes by distance to the bot: a zombie 8
      // from the bot and 4 from the leader qualifies, yet loses to one 5 from the bot.
      if (!(d <= mate::kThreatDistance || ld <= mate::kThreatDistance)) continue;
      // The strict comparison keeps the first seen of two equally near enemies.
      if (!best || d < best_distance) {
        best = e;
        best_distance = d;
      }
    }
    enemy = best;
  } catch (const std::exception&) {
    // A failed look leaves the bot without an enemy until the next one.
    enemy.reset();
  }
}

}  // namespace game_server::game_components
