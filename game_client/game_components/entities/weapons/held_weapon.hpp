// What the player holds in a weapon slot: a firearm (shooting.hpp) or a melee
// weapon (manual.hpp).
//
// The two families share no code, but the player, the input dispatch and the
// map talk to either through the same calls and read the same fields, so
// both derive from this one interface. A weapon travels by handle in the
// "player_attack" topic, hence the Object base.
//
// Threads: every operation runs on the main thread. A trigger pull or swing
// decides at once whether it fires; what follows later (a burst's next shots,
// the topic after a burst, a reload scene's sounds) runs as entries of the
// frame scheduler that hold the weapon alive and are cancelled by cancel().
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tessal/utils/kwargs.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_client::game_components::entities::weapons {

class HeldWeapon : public tessal::utils::Object, public std::enable_shared_from_this<HeldWeapon> {
 public:
  ~HeldWeapon() override = default;

  std::string name;
  std::string path;
  // True: one use per press of attack; false: every frame while held.
  bool manual = true;
  // True for melee weapons; published as the "manual" value of "player_attack".
  bool is_manual_weapon = false;
  double max_distance = 8.0;
  std::int64_t min_damage = 0;
  std::int64_t max_damage = 0;
  // Reserve and magazine (always 0 on melee weapons).
  std::int64_t count = 0;
  std::int64_t charged = 0;
  // Monotonic milliseconds of the last accepted pull or swing; 0 = never.
  std::int64_t atk = 0;
  // Rumble of one attack (the map reads them; negative = the weapon sets none).
  double time_to_vibrate = -1.0;
  double lmotor = -1.0;
  double rmotor = -1.0;

  // One pull or swing; decides at once. Main thread.
  virtual void use() = 0;
  // Publishes "player_attack" with this weapon, a damage roll, is_manual_weapon and shots.
  virtual void trigger_func(std::int64_t shots = 1);
  // Uniform in [min_damage, max_damage] (min_damage when the pair is inverted).
  virtual std::int64_t calculate_damage() const;

  // Firearms only: the others answer false / do nothing.
  virtual bool is_firearm() const { return false; }
  virtual bool has_charge() const { return false; }
  virtual void charge() {}
  virtual void apply_server_profile(const tessal::utils::Json& /*profile*/) {}
  // Drops every pending scheduler entry of this weapon (teardown, revive).
  virtual void cancel() {}
};

}  // namespace game_client::game_components::entities::weapons
