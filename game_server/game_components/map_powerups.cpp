// Power-ups: the choice of the kind, the timed flags and the ammunition
// refill.
//
// The kill of a carrying zombie gives the whole team one power-up at once.
// A timed one switches its flag on for 45 s; its end is a delayed call of
// the match (monotonic clock, under the match's mutex), dropped with the
// match, instead of a sleeping thread.
#include <spdlog/spdlog.h>

#include <algorithm>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/weapons.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

bool* flag_of(Map& map, const std::string& name) {
  if (name == "instakill") return &map.instakill;
  if (name == "firesale") return &map.firesale;
  if (name == "dowblepoints") return &map.dowblepoints;
  return nullptr;
}

}  // namespace

std::string Map::determine_powerup() {
  auto guard = lock();
  std::vector<std::string> kinds{"max_ammo"};
  if (!instakill) kinds.emplace_back("instakill");
  if (!firesale) kinds.emplace_back("firesale");
  if (!dowblepoints) kinds.emplace_back("doublepoints");
  const std::string kind = kinds[rng().index(kinds.size())];
  give_powerup(kind);
  return kind;
}

bool Map::give_powerup(const std::string& kind) {
  auto guard = lock();
  static const std::vector<std::string> kKinds{"max_ammo", "instakill", "firesale", "doublepoints"};
  if (std::find(kKinds.begin(), kKinds.end(), kind) == kKinds.end()) return false;
  Json data = Json::object();
  data["action"] = "powerup";
  data["type"] = kind;
  if (kind == "instakill") activate_timed_powerup("instakill", kPowerupSeconds);
  if (kind == "firesale") activate_timed_powerup("firesale", kPowerupSeconds);
  if (kind == "doublepoints") activate_timed_powerup("dowblepoints", kPowerupSeconds);
  topic_bus().publish("server.powerup", tessal::utils::Kwargs{{"data", data}, {"_id", map_id_json(id)}});
  // After the announcement, so players hear "powerup" before their states.
  if (kind == "max_ammo") refill_players_ammo();
  return true;
}

bool Map::activate_timed_powerup(const std::string& powerup_variable, double enabled_time) {
  auto guard = lock();
  bool* flag = flag_of(*this, powerup_variable);
  if (!flag || *flag) return false;
  *flag = true;
  delayed_calls().call_later(enabled_time, "end of " + powerup_variable, [this, powerup_variable] {
    if (bool* f = flag_of(*this, powerup_variable)) *f = false;
  });
  return true;
}

void Map::refill_players_ammo() {
  auto guard = lock();
  const auto& catalogue = weapon_info();
  for (const auto& p : players) {
    const auto record = p->player;
    if (!record) continue;
    for (const auto& weapon : record->weapons) {
      // Creates a missing state full from the catalogue; null for melee.
      auto* state = ensure_weapon_state(*record, weapon);
      if (!state) continue;
      state->reserve = profile_int(catalogue.at(weapon), "reserve", state->reserve);
      Json m = Json::object();
      m["action"] = "weapon_state";
      m["weapon"] = weapon;
      m["magazine"] = state->magazine;
      m["reserve"] = state->reserve;
      p->send_data(0, m, true);
    }
  }
}

}  // namespace game_server::game_components
