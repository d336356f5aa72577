// The power switch: a request and an effect. activate() asks the server to
// turn the power on (again on every press until the answer arrives);
// activate_() is the server's answer on every client: "turn_on" plays, the
// map records the power and the perk machines start. Once on, it stays on.
//
// Main thread only.
#pragma once

#include <string>

#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/sound.hpp"
#include "tessal/maps/base.hpp"

namespace game_client::game_components::entities::interactive {

// How near (ground plane) the interact key reaches the switch.
inline constexpr double kPowerSwitchReach = 3.0;

class PowerSwitch : public tessal::maps::Entity, public Activatable {
 public:
  explicit PowerSwitch(tessal::maps::Position position, std::string name = "power");

  bool in_use = false;
  sound::SoundChannelPtr use_sound;

  double interaction_radius() const override { return kPowerSwitchReach; }
  void activate(MatchMap& map) override;
  void activate_(MatchMap& map);
  void disable_(MatchMap& map);
  void open(MatchMap& map) { activate(map); }
};

}  // namespace game_client::game_components::entities::interactive
