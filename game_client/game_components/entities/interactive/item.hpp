// A pick-up lying on the floor: a drop of ammunition for one weapon, or the
// weapon the mystery box offered.
//
// It sounds a cue at its place ("itemloop", looping) until the local player
// steps on it. If the cue's voice ends anyway (a voice limit dropped it), it
// is played again, never sooner than kCueRestartMs after the last restart.
// Stepping on it (encountered) silences the cue for good, publishes
// "taken-object" (the map turns it into the request to the server) and plays
// the pick-up sound at the listener's head. The server's answer, or the map's
// clean-up, removes the pick-up; destroying it releases its voices.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game_client/sound.hpp"
#include "tessal/maps/base.hpp"
#include "tessal/utils/kwargs.hpp"

namespace game_client::game_components::entities::interactive {

// The cue is restarted only after more than this many milliseconds.
inline constexpr std::int64_t kCueRestartMs = 500;

class Item : public tessal::maps::Entity {
 public:
  explicit Item(std::string name = "Ammo", std::optional<std::string> weapon = std::nullopt, int number = 0,
                tessal::maps::Position position = {}, bool from_box = false,
                tessal::utils::Json extra = tessal::utils::Json::object());

  std::string weapon;
  int number = 0;
  bool from_box = false;
  std::string type = "ammo";
  std::int64_t t = 0;
  bool taken = false;
  sound::SoundChannelPtr ambient_sound;
  sound::SoundChannelPtr grab_sound;
  // Further named values given at construction.
  tessal::utils::Json extra;

  void encountered();
  void update() override;
  void play();
};

}  // namespace game_client::game_components::entities::interactive
