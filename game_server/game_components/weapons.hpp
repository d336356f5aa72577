// The weapon catalogue: every weapon the server knows, with the numbers the
// match rules use (damage bounds, reach, fire rate, magazines), and the gap
// each weapon leaves between two shots or blows.
//
// One table, in a fixed order, whose profiles keep their members in a fixed
// order: the manifest hands a copy of it to the clients, and its text is
// digested byte for byte. Damage bounds are inclusive integers, ranges map
// units, intervals and reload times seconds.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tessal/utils/pycompat.hpp"

namespace tessal_core {
class Rng;
}
namespace game_server::game_components {

class Player;
struct AmmoState;

// The WEAPON_INFO table: weapon id -> profile. Built once, never changed.
const tessal::utils::Json& weapon_info();

// A new copy of the table, weapon name -> copy of its profile, in the
// table's order. Changing it changes nothing else.
tessal::utils::Json public_weapon_catalog();

// True when the catalogue holds the id and its profile's "type" is
// "firearm"; false for melee weapons and unknown ids.
bool is_firearm(std::string_view weapon_id);

// The live ammunition state of a firearm on the record, created full from
// the catalogue when missing; null for melee weapons and unknown ids (and
// then nothing is created). Ownership is the caller's check.
AmmoState* ensure_weapon_state(Player& player, std::string_view weapon_id);

// Weapon id -> the least time between two of its shots or blows (seconds)
// that a player's "shoot" and strike, and a companion bot's shot, must leave.
// Built once, never changed.
const std::map<std::string, double>& weapons_time();

// The weapons the server names in a revive message: "m16", "ak47", "cz75".
const std::vector<std::string>& box_weapons();
// One of box_weapons(), drawn uniformly from `rng`.
std::string get_random_weapon(tessal_core::Rng& rng);

// An integer member of a weapon profile, or `fallback` when the profile
// lacks it (or holds another kind).
std::int64_t profile_int(const tessal::utils::Json& profile, const char* key, std::int64_t fallback);
double profile_real(const tessal::utils::Json& profile, const char* key, double fallback);

}  // namespace game_server::game_components
