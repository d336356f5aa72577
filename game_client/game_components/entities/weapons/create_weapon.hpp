// Weapons by name: the ids the server uses ("m1911", "corvane", "sword", ...),
// the client's own "manualWeapon" for the knife, and the class names. Names
// are compared exactly; an unknown name gives null. Every call builds a new
// weapon with its class's starting values (a firearm's magazine is empty).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "game_client/game_components/entities/weapons/held_weapon.hpp"

namespace game_client::game_components::entities::weapons {

std::shared_ptr<HeldWeapon> create_weapon(std::string_view name);

}  // namespace game_client::game_components::entities::weapons
