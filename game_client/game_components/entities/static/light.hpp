// A fluorescent light: a positioned loop while switched on, silent while off.
// A light switched on again after being switched off starts its loop again
// (a new voice; the stopped handle is replaced).
//
// Main thread only.
#pragma once

#include <string>

#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/sound.hpp"
#include "tessal/maps/base.hpp"

namespace game_client::game_components::entities::static_entities {

class Light : public tessal::maps::Entity, public interactive::Clearable {
 public:
  explicit Light(tessal::maps::Position position);

  std::string sound = "flourescent_l";
  std::string type = "light";
  bool on = false;
  double intensity = 0.4;
  sound::SoundChannelPtr handle;

  void update() override;
  void stop();
  void clear(MatchMap&) override { stop(); }

 private:
  // Started since it was last switched off (stop() alone does not restart it).
  bool lit_ = false;
};

}  // namespace game_client::game_components::entities::static_entities
