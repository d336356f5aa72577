/*
 * Maps a name to a function that builds the matching weapon, by a linear search through a constant
 * table.
 */
#include "game_client/game_components/entities/weapons/create_weapon.hpp"

#include <array>
#include <utility>

#include "game_client/game_components/entities/weapons/manual.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"

namespace game_client::game_components::entities::weapons {

namespace {

using Factory = std::shared_ptr<HeldWeapon> (*)();

// Returns the base handle, so every instantiation has the one signature that Factory needs.
template <class T>
std::shared_ptr<HeldWeapon> make() {
  return std::make_shared<T>();
}

// Each weapon appears twice, under its id and its class name, so a new one needs two rows and a
// larger array size.
constexpr std::array<std::pair<std::string_view, Factory>, 18> kTable{{
    {"manualWeapon", &make<ManualWeapon>}, {"sword", &make<Sword>},   {"weapon", &make<Weapon>},
    {"m1911", &make<M1911>},               {"m16", &make<M16>},       {"ak47", &make<AK47>},
    {"cz75", &make<CZ75>},                 {"m14", &make<M14>},       {"corvane", &make<Corvane>},
    {"ManualWeapon", &make<ManualWeapon>}, {"Sword", &make<Sword>},   {"Weapon", &make<Weapon>},
    {"M1911", &make<M1911>},               {"M16", &make<M16>},       {"AK47", &make<AK47>},
    {"CZ75", &make<CZ75>},                 {"M14", &make<M14>},       {"Corvane", &make<Corvane>},
}};

}  // namespace

std::shared_ptr<HeldWeapon> create_weapon(std::string_view name) {
  for (const auto& [registered, factory] : kTable) {
    // Compares the characters, case included: "m16" and "M16" match only because both are listed.
    if (registered == name) return factory();
  }
  return nullptr;
}

}  // namespace game_client::game_components::entities::weapons
