// An alarm: a positioned loop that, while switched on, starts afresh at most
// every kAlarmRestartSeconds (wall clock). Switching it off stops the
// restarts only; stop() or clear() silences it.
//
// Main thread only.
#pragma once

#include <string>

#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/sound.hpp"
#include "tessal/maps/base.hpp"

namespace game_client::game_components::entities::static_entities {

// The alarm's recording runs this long before it is started again.
inline constexpr double kAlarmRestartSeconds = 45.0;

class Alarm : public tessal::maps::Entity, public interactive::Clearable {
 public:
  explicit Alarm(tessal::maps::Position position);

  std::string sound = "alarm";
  std::string type = "alarm";
  bool on = false;
  double time_ = 0.0;  // wall seconds of the last start; 0 before the first
  sound::SoundChannelPtr handle;

  void play_sound();
  void update() override;
  void stop();
  void clear(MatchMap&) override { stop(); }
};

}  // namespace game_client::game_components::entities::static_entities
