// Melee weapons: the knife (`ManualWeapon`) and the sword (`Sword`).
//
// A swing is limited by `movement` (ms since the last accepted swing, which
// must be exceeded), plays a swing sound whose handle the weapon keeps, and
// publishes "player_attack" with manual true; the map turns that into the
// melee requests. No ammunition, no reload, no catalogue. The decision and
// the topic happen at once on the main thread.
#pragma once

#include <cstdint>

#include "game_client/game_components/entities/weapons/held_weapon.hpp"
#include "tessal/audio/sound_manager.hpp"

namespace game_client::game_components::entities::weapons {

class ManualWeapon : public HeldWeapon {
 public:
  ManualWeapon();

  std::int64_t movement = 300;  // ms that must pass between two swings
  std::int64_t min_turn = 1;
  std::int64_t max_turn = 1;
  std::int64_t points = 45;     // sent as "points" with every hit
  tessal::audio::SoundChannelPtr hit_;

  void use() override;
};

class Sword : public ManualWeapon {
 public:
  Sword();
};

}  // namespace game_client::game_components::entities::weapons
