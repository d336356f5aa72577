// A wall weapon: a fixed point where a player buys one weapon from the
// server. It marks its place with a looping "wind1"; interacting on its exact
// ground place sends the request. The server decides and answers the map.
//
// Main thread only.
#pragma once

#include <string>

#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/sound.hpp"
#include "tessal/maps/base.hpp"

namespace game_client::game_components::entities::interactive {

class WallWeapon : public tessal::maps::Entity, public Activatable, public Clearable {
 public:
  explicit WallWeapon(tessal::maps::Position position, std::string weapon = {}, std::string name = "Wall Weapon");

  std::string weapon;
  std::string sound = "wind1";
  sound::SoundChannelPtr sound_obj;

  void activate(MatchMap& map) override;
  void open(MatchMap& map) { activate(map); }
  void clear(MatchMap& map) override;
};

}  // namespace game_client::game_components::entities::interactive
