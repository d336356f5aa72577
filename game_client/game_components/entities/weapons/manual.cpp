/*
 * Sets the melee weapons' values and handles a swing: use() checks the interval, plays a random
 * swing sound and publishes the attack through trigger_func().
 */
#include "game_client/game_components/entities/weapons/manual.hpp"

#include "game_client/game_components/timing.hpp"
#include "game_client/sound.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_client::game_components::entities::weapons {

ManualWeapon::ManualWeapon() {
  name = "knife";
  path = "knife";
  min_damage = 25;
  max_damage = 25;
  max_distance = 4;
  manual = true;
  is_manual_weapon = true;
  count = 0;
  charged = 0;
}

// The knife's constructor runs first, so the melee flags it sets hold here too.
Sword::Sword() {
  name = "sword";
  path = "sword";
  movement = 900;
  max_turn = 4;
  min_damage = 70;
  max_damage = 90;
  max_distance = 6;
  points = 80;
  time_to_vibrate = 0.2;
  lmotor = 0.5;
  rmotor = 0.5;
}

void ManualWeapon::use() {
  const std::int64_t now = timing::now_ms();
  // With 300 ms, a swing at 1000 allows the next from 1301.
  if (atk != 0 && now - atk <= movement) return;
  atk = now;
  // Keeps the range valid if `max_turn` is below `min_turn`.
  const std::int64_t variant = tessal_core::default_rng().randint(min_turn, std::max(min_turn, max_turn));
  hit_ = sound::get_sound_manager().play(path + "_turnaround" + std::to_string(variant), 1.0, std::string("players"));
  trigger_func(1);
}

}  // namespace game_client::game_components::entities::weapons
