// Firearms: the base `Weapon` and the six models.
//
// A weapon holds one firearm's magazine (`charged`), reserve (`count`) and
// firing values, performs one trigger pull as a burst of shots, announces
// the pull on "player_attack", warns when the reserve runs low, reloads
// locally (the offline tutorial) and takes over the server catalogue's
// values. In a match the pull is the client's prediction: the map turns the
// topic into "maps.fire_weapon" and the server's weapon state overwrites
// magazine and reserve.
//
// Timing: a pull decides at once on the main thread (magazine, reload,
// fire interval, a burst still running), so acceptance is one step and two
// pulls never overlap. A burst's later shots, the topic at its end and the
// reload scene's sounds are entries of the frame scheduler (the living game
// controller's), spaced as the weapon's pauses say; each entry holds the
// weapon, and cancel() drops them (teardown, a replaced weapon). No thread is
// started and nothing sleeps.
//
// Catalogue entries are outside input: an entry is checked whole before any
// field changes, and a bad one leaves every field as it was (one log line).
//
// Logger: "game_components.entities.weapons".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game_client/game_components/entities/weapons/held_weapon.hpp"
#include "tessal/audio/sound_manager.hpp"

namespace tessal::core {
class FrameScheduler;
}

namespace game_client::game_components::entities::weapons {

// The scheduler that weapons use: the one set here, else the living game
// controller's. Tests set their own; null restores the default.
void set_scheduler(tessal::core::FrameScheduler* scheduler);
tessal::core::FrameScheduler* scheduler();

// The reserve below which every completed pull warns "low_ammo".
inline constexpr std::int64_t kLowAmmoReserve = 30;
// A catalogue fire interval beyond this is refused (a minute between shots is no firearm).
inline constexpr double kMaxCatalogueFireIntervalSeconds = 60.0;

class Weapon : public HeldWeapon {
 public:
  // One step of a reload scene: the sound suffix and the pause after it (ms).
  struct SceneStep {
    std::string suffix;
    std::int64_t pause_ms = 0;
  };

  Weapon();
  ~Weapon() override;

  bool in_use = false;
  std::int64_t moves = 3;
  std::int64_t default_moves = 3;
  std::int64_t movement = 65;  // ms between the shots of one pull when shoots != 1
  std::int64_t fire_interval_ms = 195;
  bool is_charging = false;
  std::int64_t max_ammo = 80;
  std::int64_t min_shoot = 0;
  std::int64_t max_shoot = 4;
  std::int64_t shoots = 1;
  std::int64_t max_targets = 1;
  double fire_cone_degrees = 45.0;
  std::int64_t bullets_in_chamber = 7;
  tessal::audio::SoundChannelPtr charge_;

  void use() override;
  bool is_firearm() const override { return true; }
  bool has_charge() const override { return true; }
  // The local reload (offline tutorial): moves bullets, rumbles, plays the scene.
  void charge() override;
  void apply_server_profile(const tessal::utils::Json& profile) override;
  void cancel() override;

  void clear() { moves = default_moves; }
  // "out_of_ammo" at reserve 0, "low_ammo" below kLowAmmoReserve, else nothing.
  void check_ammo();
  // Runs `function` `period_ms` later on the main thread, holding the weapon.
  void call_later(std::int64_t period_ms, std::function<void()> function);
  // The reload scene: the model's sounds at their pauses, then is_charging false.
  void play_charge_scene();
  // The server reported a reload: starts the scene unless one runs already.
  // False when a scene was already running.
  bool start_reload_scene();
  // Scheduler entries of this weapon still pending.
  std::size_t pending_entries() const { return pending_.size(); }

 protected:
  // The model's reload sounds; the base has none.
  virtual std::vector<SceneStep> charge_scene() const { return {}; }
  // The prefix of the reload sounds (the model's name; the shotgun's path).
  virtual std::string charge_prefix() const { return name; }

 private:
  void fire_shot(std::int64_t remaining, std::int64_t fired);
  void finish_pull(std::int64_t fired);
  void play_scene_step(std::size_t index);

  std::vector<std::uint64_t> pending_;
};

class M1911 : public Weapon {
 public:
  M1911();

 protected:
  std::vector<SceneStep> charge_scene() const override;
};
class M16 : public Weapon {
 public:
  M16();

 protected:
  std::vector<SceneStep> charge_scene() const override;
};
class AK47 : public Weapon {
 public:
  AK47();

 protected:
  std::vector<SceneStep> charge_scene() const override;
};
class CZ75 : public Weapon {
 public:
  CZ75();

 protected:
  std::vector<SceneStep> charge_scene() const override;
};
class M14 : public Weapon {
 public:
  M14();

 protected:
  std::vector<SceneStep> charge_scene() const override;
};
class Corvane : public Weapon {
 public:
  Corvane();

 protected:
  std::vector<SceneStep> charge_scene() const override;
  std::string charge_prefix() const override { return path; }
};

}  // namespace game_client::game_components::entities::weapons
