// The mystery box: accepted uses, the weapon drawn and offered, blocking
// after its uses and moving when it comes back.
//
// The box's handler checks reach and price and charges only when use_box
// answers true. A drawn weapon is recorded as offered to its user; the
// pick-up takes only that weapon, once, so a client cannot claim a box
// weapon it was never offered. Times are wall-clock seconds.
#include <spdlog/spdlog.h>

#include "game_server/game_components/map.hpp"
#include "game_server/spatial.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& map_box_log() {
  static const auto logger = tessal_core::log::get("game_components.map");
  return logger;
}

using spatial::position_json;

}  // namespace

bool Map::use_box(const std::string& user) {
  auto guard = lock();
  const double now = clock().wall();
  if (!(time_of_box_use == 0 || now - time_of_box_use >= kBoxUsePause || firesale)) return false;
  time_of_box_use = now;
  if (!firesale) used_box += 1;
  // The use after the last weapon of this place sends the box away.
  if (used_box > kBoxUsesBeforeBlock && !firesale) {
    block_box();
    return false;
  }
  if (box_weapons.empty()) return false;
  std::vector<std::string> choices;
  const auto previous = last_box_weapon_by_player.find(user);
  for (const auto& w : box_weapons)
    if (previous == last_box_weapon_by_player.end() || w != previous->second) choices.push_back(w);
  if (choices.empty()) choices = box_weapons;
  const std::string weapon = choices[rng().index(choices.size())];
  last_box_weapon_by_player[user] = weapon;
  box_offers[user] = weapon;
  const auto ammo = weapon_ammo.find(weapon);
  const std::int64_t rounds = ammo == weapon_ammo.end() ? 0 : ammo->second;
  topic_bus().publish("server.offer_weapon", tessal::utils::Kwargs{{"player", user},
                                                                   {"weapon", weapon},
                                                                   {"ammo", rounds},
                                                                   {"_id", map_id_json(id)}});
  return true;
}

bool Map::take_box_weapon(const std::string& user, const std::string& weapon) {
  auto guard = lock();
  const auto offer = box_offers.find(user);
  if (offer == box_offers.end() || offer->second != weapon) return false;
  box_offers.erase(offer);
  return true;
}

std::optional<std::string> Map::offered_box_weapon(const std::string& user) const {
  auto guard = lock();
  const auto offer = box_offers.find(user);
  if (offer == box_offers.end()) return std::nullopt;
  return offer->second;
}

void Map::block_box() {
  auto guard = lock();
  box_blocked = true;
  time_of_box_use = clock().wall();
  topic_bus().publish("server.block_box", tessal::utils::Kwargs{{"_id", map_id_json(id)}});
}

void Map::unblock_box() {
  auto guard = lock();
  box_blocked = false;
  if (box_locations.empty()) {
    map_box_log()->warn("Cannot move mystery box: map has no configured locations");
    return;
  }
  std::vector<Position> candidates;
  for (const auto& [key, location] : box_locations)
    if (!(location == box_location)) candidates.push_back(location);
  if (candidates.empty())
    for (const auto& [key, location] : box_locations) candidates.push_back(location);
  const Position chosen = candidates[rng().index(candidates.size())];
  used_box = 0;
  box_location = chosen;
  topic_bus().publish("server.move_box",
                      tessal::utils::Kwargs{{"location", position_json(chosen)}, {"_id", map_id_json(id)}});
}

}  // namespace game_server::game_components
