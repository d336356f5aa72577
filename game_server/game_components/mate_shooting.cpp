// A companion bot's attack: one zombie, one weapon, one roll against the
// bot's accuracy, made only along a clear line to the zombie at that moment
// (line_of_fire.hpp, the rule a player's shot is judged by): a wall or a
// closed door between them and nothing happens, no round spent.
//
// Simpler than a player's shot on purpose: no fire cone or burst, rounds from
// the bot's own tables, the damage paid in points without a kill bonus or
// ranking points, no shot counts and no sound stimulus (zombies do not hear a
// bot). Every shot is heard by the players, hit or miss: "server.mate_shot"
// goes out before the roll, and the server's relay sends the match "shoot"
// on channel 1. The zombie's own `hurt` credits a kill to the bot, so the
// agent adds no kill credit of its own.
#include <spdlog/spdlog.h>

#include "game_server/game_components/line_of_fire.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/mate_ai.hpp"
#include "game_server/game_components/weapons.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& mate_shooting_log() {
  static const auto logger = tessal_core::log::get("game_components.mate_ai");
  return logger;
}

template <class T>
T value_or(const std::map<std::string, T>& table, const std::string& id, T fallback) {
  const auto it = table.find(id);
  return it == table.end() ? fallback : it->second;
}

int damage_bound(const tessal::utils::Json& info, const char* key, int fallback) {
  const auto it = info.find(key);
  if (it == info.end() || !it->is_number_integer()) return fallback;
  return it->get<int>();
}

}  // namespace

void MateAI::shoot_at(const tessal::maps::EntityPtr& target, const std::string& weapon) {
  Map* map = mate_map(entity);
  auto zombie = std::dynamic_pointer_cast<Zombie>(target);
  if (map == nullptr || !zombie || !zombie->is_alive) return;
  // Judged now, as a player's shot is: the enemy was chosen at the last look
  // (up to a look's interval ago) and may have stepped behind a wall or a
  // door since.
  if (!in_line_of_fire(*map, entity.position, zombie->position)) return;
  const auto& table = weapon_info();
  const auto info = table.find(weapon);
  if (info == table.end() || info->empty()) return;
  if (value_or(weapons_out_of_ammo_cooldown, weapon, 0.0) > 0) return;
  if (value_or(weapons_reload_cooldown, weapon, 0.0) > 0) return;
  if (value_or<std::int64_t>(weapons_clip_ammo, weapon, 1) <= 0) {
    if (value_or<std::int64_t>(weapons_total_ammo, weapon, 0) <= 0) {
      weapons_out_of_ammo_cooldown[weapon] = mate::kSearchCooldown;
      mate_shooting_log()->debug("Bot {} is out of total ammo for {}. Triggering 3-minute search cooldown.",
                                 entity.name, weapon);
      return;
    }
    const double reload = value_or(WEAPON_RELOAD_TIMES(), weapon, mate::kFallbackReload);
    if (reload > 0) {
      weapons_reload_cooldown[weapon] = reload;
      mate_shooting_log()->debug("Bot {} is reloading {} ({} seconds)", entity.name, weapon, reload);
    } else {
      weapons_clip_ammo[weapon] = value_or(WEAPON_CLIP_SIZES(), weapon, mate::kFallbackClip);
    }
    return;
  }
  if (value_or(weapons_cooldown, weapon, 0.0) > 0) return;

  if (auto it = weapons_clip_ammo.find(weapon); it != weapons_clip_ammo.end()) it->second -= 1;
  if (auto it = weapons_total_ammo.find(weapon); it != weapons_total_ammo.end())
    it->second = std::max<std::int64_t>(0, it->second - 1);

  const double interval = value_or(weapons_time(), weapon, mate::kFallbackUseInterval);
  auto& rng = map->rng();
  const bool melee = weapon == "knife" || weapon == "sword";
  const double extra = melee ? 0.0 : rng.uniform(mate::kReactionMin, mate::kReactionMax);
  weapons_cooldown[weapon] = interval + extra;

  map->topic_bus().publish("server.mate_shot", tessal::utils::Kwargs{{"player", entity.name},
                                                                     {"weapon", weapon},
                                                                     {"x", entity.position.x},
                                                                     {"y", entity.position.y},
                                                                     {"z", entity.position.z},
                                                                     {"_id", map_id_json(map->id)}});

  const double roll = rng.random();
  const bool hit = roll <= accuracy;
  mate_shooting_log()->debug("Bot {} shot at {} with {}. Roll={:.2f} acc={:.2f} -> {}", entity.name,
                             zombie->name, weapon, roll, accuracy, hit ? "HIT" : "MISS");
  if (!hit) return;
  std::int64_t damage = rng.randint(damage_bound(*info, "min_damage", mate::kFallbackMinDamage),
                                    damage_bound(*info, "max_damage", mate::kFallbackMaxDamage));
  if (map->instakill) damage = zombie->health;
  // A hit the zombie refuses (it died meanwhile, the bot stands too far)
  // did nothing and pays nothing.
  if (zombie->hurt(static_cast<int>(damage), entity, weapon) == HurtResult::refused) return;
  entity.points += map->dowblepoints ? damage * mate::kDoublePointsFactor : damage;
}

}  // namespace game_server::game_components
