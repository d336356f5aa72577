/*
 * Turns an ordinary match map into the lobby: the base map is built first, then the constructor
 * overwrites the fields that belong to a running match. Exits and portals go into the base map's
 * entities, and the portal listing finds them again by tag, so no second list has to be kept in
 * step. A box request changes no state and at most sends one dialog.
 */
#include "game_server/maps/safezone.hpp"

#include "game_server/game_components/players.hpp"

namespace game_server::maps {

SafeZone::SafeZone(double width, double height, MapServices services) : Map(width, height, services) {
  id = kLobbyId;
  type = "safe";
  zombies_allowed = false;
  create_round = false;
  round = 0;
  running = true;
  weapon_ammo.clear();
  box_weapons.clear();
  _setup_safe_zone_environment();
}

void SafeZone::_setup_safe_zone_environment() {
  instakill = false;
  firesale = false;
  dowblepoints = false;
}

bool SafeZone::use_box(const std::string& player) {
  auto lock = this->lock();
  // Empty slots and participants without a player record are passed over. The first match ends the
  // search, so a repeated name gets one dialog.
  for (const auto& participant : players) {
    if (participant && participant->player && participant->nickname() == player) {
      participant->player->dialog_("not_allowed_in_safe_zone");
      break;
    }
  }
  return false;
}

// `y` is the second floor coordinate and becomes the position's z.
void SafeZone::add_exit_to_lobby(double x, double y) {
  // The exit leads to the lobby itself, whose id is 1.
  add_entity(std::make_shared<LobbyExit>(Position{x, 0.0, y}, MapId{kLobbyId}));
}

void SafeZone::add_map_portal(double x, double y, const std::string& map_creator) {
  add_entity(std::make_shared<MapPortal>(Position{x, 0.0, y}, map_creator));
}

tessal::utils::Json SafeZone::get_available_maps() {
  tessal::utils::Json out = tessal::utils::Json::array();
  const auto portals = get_entities_by_tag("portal");
  for (const auto& e : *portals) {
    // Another entity may carry the same tag, so the type decides what is listed.
    const auto* portal = dynamic_cast<const MapPortal*>(e.get());
    if (portal == nullptr) continue;
    tessal::utils::Json entry = tessal::utils::Json::object();
    entry["creator"] = portal->map_creator;
    tessal::utils::Json position = tessal::utils::Json::array();
    position.push_back(portal->position.x);
    position.push_back(portal->position.y);
    position.push_back(portal->position.z);
    entry["position"] = std::move(position);
    out.push_back(std::move(entry));
  }
  return out;
}

bool SafeZone::is_safe_position(const Position& position) {
  if (position.x < 0.0 || position.x > width() || position.z < 0.0 || position.z > height()) return false;
  return is_valid_position(position);
}

}  // namespace game_server::maps
