// The weapon catalogue: every weapon the server knows, with the numbers the
// match rules use (damage bounds, reach, fire rate, magazines).
//
// One table, in a fixed order, whose profiles keep their members in a fixed
// order: the manifest hands a copy of it to the clients, and its text is
// digested byte for byte. Damage bounds are inclusive integers, ranges map
// units, intervals and reload times seconds.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "tessal/utils/pycompat.hpp"

namespace game_server::contents {

// The WEAPON_INFO table: weapon id -> profile. Built once, never changed.
const tessal::utils::Json& weapon_info();

// A new copy of the table, weapon name -> copy of its profile, in the
// table's order. Changing it changes nothing else.
tessal::utils::Json public_weapon_catalog();

// True when the catalogue holds the id and its profile's "type" is
// "firearm"; false for melee weapons and unknown ids.
bool is_firearm(std::string_view weapon_id);

}  // namespace game_server::contents
