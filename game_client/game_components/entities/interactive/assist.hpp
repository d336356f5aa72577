// The orientation assist: the compass point nearest to a heading, announced
// by a short recorded sound (no speech). A new announcement cuts the previous
// one short.
//
// Main thread only.
#pragma once

#include <string>

#include "game_client/sound.hpp"
#include "tessal/maps/base.hpp"

namespace game_client::game_components::entities::interactive {

class Assist : public tessal::maps::Entity {
 public:
  Assist();

  sound::SoundChannelPtr speech;

  // The compass sound for a heading in degrees (boundaries go to the lower point).
  static std::string point_for(double player_angle);
  void speak_orientation(double player_angle);
};

}  // namespace game_client::game_components::entities::interactive
