// The power switch, the mystery box, wall weapons and perks.
//
// Every purchase is judged from the server's own state: the buyer's position
// as the server accepted it, the match's power and box, and the buyer's
// points, which are checked and taken in one step under the match's mutex
// (held by the handler throughout). Wall weapons and perks are sold only in
// a match, by the machine or wall of the map's definition that sells them,
// within reach of the buyer on the ground plane.
#include <algorithm>

#include "game_server/contents/action_fields.hpp"
#include "game_server/contents/maps.hpp"
#include "game_server/contents/maps_support.hpp"
#include "game_server/game_components/economy.hpp"
#include "game_server/game_components/weapons.hpp"
#include "game_server/maps/configured.hpp"

namespace game_server::contents::maps {
namespace {
using game_components::ensure_weapon_state;
using game_components::profile_int;
using game_components::weapon_info;

// Reach of the power switch, wall weapons and perk machines (ground plane).
constexpr double kInteractReach = 3.0;
// Reach of the mystery box (straight line).
constexpr double kBoxReach = 5.0;

// Whether an entry of the definition's `list` whose `key` is `value` stands
// within reach of `at`.
bool machine_in_reach(const game_components::Map& map, bool perks, const char* key, const std::string& value,
                      const tessal::maps::Position& at) {
  const auto* configured = dynamic_cast<const game_server::maps::ConfiguredMap*>(&map);
  if (!configured) return false;
  const auto& list = perks ? configured->definition.perks : configured->definition.wall_weapons;
  return std::any_of(list.begin(), list.end(), [&](const auto& entry) {
    const auto it = entry.properties.find(key);
    if (it == entry.properties.end() || !it->is_string() || it->template get<std::string>() != value) return false;
    return fields::ground_distance(at, tessal::maps::Position{entry.position.x, 0.0, entry.position.z}) <=
           kInteractReach;
  });
}

}  // namespace

void activate(Channel& channel, const Json& data) {
  auto scope = enter(channel, Need::standing);
  if (!scope) return;
  auto& map = *scope->map;
  if (!map.power_switch_position || map.power_on) return;
  const auto claimed = fields::position(data, "position");
  if (!claimed || !(*claimed == *map.power_switch_position)) return;
  if (fields::ground_distance(scope->player->position, *map.power_switch_position) > kInteractReach) return;
  map.power_on = true;
  map.emit_sound(*map.power_switch_position, "power", 1.5, 3.0, scope->player);
  // Power changes what every player may buy: it must not be lost.
  channel.game_server().send_to_map(bare("power_on"), map.id, 0, true);
}

void use_box(Channel& channel, const Json& data) {
  (void)data;
  auto scope = enter(channel, Need::standing);
  if (!scope || scope->lobby()) return;
  auto& map = *scope->map;
  auto& player = *scope->player;
  if (fields::distance3(player.position, map.box_location) > kBoxReach) return;
  const std::string user = channel.display_name();
  const std::int64_t price =
      map.firesale ? game_components::economy::FIRESALE_BOX_COST : game_components::economy::MYSTERY_BOX_COST;
  const bool can_spin = player.points >= price && (map.firesale || !map.box_blocked);
  if (!can_spin) {
    player.dialog_("nomoney");
    return;
  }
  if (!map.use_box(user)) {
    if (!map.firesale) player.dialog_("nomoney");
    return;
  }
  game_components::economy::try_spend(player, price);
  player.box_uses += 1;
  player_noise(*scope, player.position, "box", 1.25, 2.0);
  send_scores(channel);
}

void weapon_from_wall(Channel& channel, const Json& data) {
  auto scope = enter(channel, Need::standing);
  if (!scope || scope->lobby()) return;
  auto& player = *scope->player;
  const auto weapon = fields::word(data, "weapon");
  if (!weapon) return;
  const auto price = game_components::economy::wall_weapon_price(*weapon);
  if (!price) return;
  if (!machine_in_reach(*scope->map, false, "weapon", *weapon, player.position)) return;
  if (!game_components::economy::try_spend(player, *price)) {
    player.dialog_("nomoney");
    return;
  }
  if (std::find(player.weapons.begin(), player.weapons.end(), *weapon) == player.weapons.end())
    player.weapons.push_back(*weapon);
  Json answer = bare("weapon_from_wall");
  answer["weapon"] = *weapon;
  answer["player"] = channel.display_name();
  if (auto* state = ensure_weapon_state(player, *weapon)) {
    state->reserve = profile_int(weapon_info()[*weapon], "reserve", 0);
    answer["magazine"] = state->magazine;
    answer["reserve"] = state->reserve;
  }
  channel.send_data(0, answer, true);
  send_scores(channel);
}

void perk(Channel& channel, const Json& data) {
  auto scope = enter(channel, Need::standing);
  if (!scope || scope->lobby()) return;
  auto& player = *scope->player;
  if (!scope->map->power_on) {
    channel.send_data(0, bare("power_required"), true);
    return;
  }
  const auto type = fields::word(data, "type");
  if (!type || !fields::position(data, "position")) return;
  const auto price = game_components::economy::perk_price(*type);
  if (!price) return;
  if (!machine_in_reach(*scope->map, true, "perk", *type, player.position)) return;
  if (!game_components::economy::try_spend(player, *price)) {
    player.dialog_("nomoney");
    return;
  }
  if (*type == "j") {
    player.perk_ironbrw = true;
    // A cancellable timer of the match: dropped if the match ends first.
    player.enable_ironbrew();
  } else {
    player.perk_revive = true;
  }
  Json answer = Json::object();
  answer["player"] = channel.display_name();
  answer["action"] = "perk";
  answer["type"] = *type;
  channel.send_data(0, answer, true);
  player_noise(*scope, player.position, "perk", 1.0, 2.0);
  send_scores(channel);
}

}  // namespace game_server::contents::maps
