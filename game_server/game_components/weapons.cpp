/*
 * Builds the weapon catalogue as one JSON table on first use and answers questions about it. The
 * small builders turn literal numbers into profiles, and build_table fixes the order of weapons
 * and members. The lookups, the ammunition setup and the public copy read that same table through
 * weapon_info. ensure_weapon_state is the only function here that changes a player, and it relies
 * on is_firearm to keep melee and unknown ids away from the table's unchecked lookup.
 */
#include "game_server/game_components/weapons.hpp"

#include <string>

#include "game_server/game_components/players.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_server::game_components {

using tessal::utils::Json;

namespace {

Json melee(int min_damage, int max_damage, int range, double fire_interval, int max_targets) {
  Json p = Json::object();
  p["type"] = "melee";
  p["min_damage"] = min_damage;
  p["max_damage"] = max_damage;
  p["range"] = range;
  p["max_shots"] = 1;
  p["fire_interval"] = fire_interval;
  p["max_targets"] = max_targets;
  return p;
}

// build_table fills this by position, so reordering the fields would silently shift the numbers.
// For m1911, 30 and 35 are the damage bounds, 8 the range, 1 the shots, then 8 and 80 the magazine
// and reserve.
struct Firearm {
  int min_damage, max_damage, range, max_shots, magazine, reserve;
  double fire_interval;
  int max_targets;
  double fire_cone_degrees, reload_seconds;
};

Json firearm(const Firearm& f) {
  Json p = Json::object();
  p["type"] = "firearm";
  p["min_damage"] = f.min_damage;
  p["max_damage"] = f.max_damage;
  p["range"] = f.range;
  p["max_shots"] = f.max_shots;
  p["magazine"] = f.magazine;
  p["reserve"] = f.reserve;
  p["fire_interval"] = f.fire_interval;
  p["max_targets"] = f.max_targets;
  p["fire_cone_degrees"] = f.fire_cone_degrees;
  p["reload_seconds"] = f.reload_seconds;
  return p;
}

Json build_table() {
  Json t = Json::object();
  t["knife"] = melee(25, 25, 4, 0.29, 1);
  t["sword"] = melee(70, 90, 6, 0.89, 3);
  t["m1911"] = firearm({30, 35, 8, 1, 8, 80, 0.3, 1, 10.0, 1.4});
  t["m16"] = firearm({20, 25, 11, 3, 30, 120, 0.45, 3, 10.0, 2.2});
  t["ak47"] = firearm({35, 45, 18, 1, 30, 120, 0.1, 1, 10.0, 2.3});
  t["cz75"] = firearm({28, 35, 9, 1, 15, 120, 0.3, 1, 10.0, 1.8});
  t["m14"] = firearm({45, 55, 22, 1, 20, 80, 0.4, 1, 7.0, 2.2});
  // The corvane's profile lists its members in an order of its own.
  Json corvane = Json::object();
  corvane["type"] = "firearm";
  corvane["min_damage"] = 80;
  corvane["max_damage"] = 120;
  corvane["range"] = 11;
  corvane["max_shots"] = 1;
  corvane["max_targets"] = 5;
  corvane["fire_cone_degrees"] = 35.0;
  corvane["magazine"] = 2;
  corvane["reserve"] = 40;
  corvane["fire_interval"] = 1.0;
  corvane["reload_seconds"] = 2.2;
  t["corvane"] = std::move(corvane);
  return t;
}

}  // namespace

const Json& weapon_info() {
  static const Json table = build_table();
  return table;
}

Json public_weapon_catalog() { return weapon_info(); }

bool is_firearm(std::string_view weapon_id) {
  const Json& table = weapon_info();
  const auto it = table.find(std::string(weapon_id));
  if (it == table.end()) return false;
  const auto type = it->find("type");
  return type != it->end() && *type == "firearm";
}

AmmoState* ensure_weapon_state(Player& player, std::string_view weapon_id) {
  if (!is_firearm(weapon_id)) return nullptr;
  const std::string id(weapon_id);
  auto it = player.weapon_states.find(id);
  if (it == player.weapon_states.end()) {
    // Indexing a constant table needs a key that exists; is_firearm has already proved that it
    // does.
    const Json& profile = weapon_info()[id];
    // Only a missing entry is filled, so an m1911 starts with 8 and 80, while a state already used
    // up is returned as it stands.
    it = player.weapon_states
             .emplace(id, AmmoState{profile_int(profile, "magazine", 0), profile_int(profile, "reserve", 0)})
             .first;
  }
  return &it->second;
}

// These gaps repeat the fire_interval values of build_table and are not read from it, so a changed
// interval must be entered in both places.
const std::map<std::string, double>& weapons_time() {
  static const std::map<std::string, double> table{{"knife", 0.29}, {"m1911", 0.3},  {"m16", 0.45},
                                                   {"ak47", 0.1},   {"cz75", 0.3},   {"m14", 0.4},
                                                   {"sword", 0.89}, {"corvane", 1.0}};
  return table;
}

const std::vector<std::string>& box_weapons() {
  static const std::vector<std::string> list{"m16", "ak47", "cz75"};
  return list;
}

std::string get_random_weapon(tessal_core::Rng& rng) {
  const auto& list = box_weapons();
  return list[static_cast<std::size_t>(rng.randint(0, static_cast<std::int64_t>(list.size()) - 1))];
}

// A number stored as a real, such as 0.3, gives the fallback and is not rounded.
std::int64_t profile_int(const Json& profile, const char* key, std::int64_t fallback) {
  const auto it = profile.find(key);
  if (it == profile.end() || !it->is_number_integer()) return fallback;
  return it->get<std::int64_t>();
}

// Integers are accepted too, so a range of 8 reads as 8.0.
double profile_real(const Json& profile, const char* key, double fallback) {
  const auto it = profile.find(key);
  if (it == profile.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

}  // namespace game_server::game_components
