// The client's zombie: a sound that walks.
//
// The server decides where every zombie is and sends snapshots about twice a
// second. The client zombie takes each snapshot as a new target and glides its
// visual position there over the time since the previous snapshot (at most
// ZOMBIE_SNAPSHOT_INTERVAL, at least kMinTransitionSeconds), so its footsteps
// and voices move smoothly instead of jumping. The first snapshot places it at
// once, silently. A snapshot that arrives mid-transition starts from wherever
// the zombie stands: no jump back or ahead.
//
// Footsteps follow the ground distance the glide covers: one per whole unit
// walked, at most one per update and one per ZOMBIE_MIN_STEP_INTERVAL. Every
// zombie sound is a 3D voice in the "zombie_voices" channel group (a budget of
// 12: the thirteenth stops the oldest), audible to 12 units, and starts only
// while the local player is within 20 units on the ground. Ambience comes at
// most every 8 s from the throttled logic step.
//
// A snapshot that is not three finite numbers is refused: the zombie stays
// where it is and a warning is logged (a few per window, then counted), so a
// broken server message can neither teleport a zombie to NaN nor flood the log.
//
// Main thread only; no locks.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/sound.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal_core/src/net/log_throttle.hpp"

namespace game_client::game_components::entities {

// Audible range of every zombie sound.
inline constexpr double ZOMBIE_AUDIO_MAX_DISTANCE = 12.0;
// A new zombie sound starts only this near the listener (ground plane): a
// running player can reach a sound that began beyond its audible range.
inline constexpr double ZOMBIE_AUDIO_ACTIVATION_DISTANCE = 20.0;
// Ground distance per footstep.
inline constexpr double ZOMBIE_STEP_DISTANCE = 1.0;
// Shortest spacing of one zombie's footsteps, seconds.
inline constexpr double ZOMBIE_MIN_STEP_INTERVAL = 0.25;
// Longest glide between two snapshots, and the glide before the second one.
inline constexpr double ZOMBIE_SNAPSHOT_INTERVAL = 0.5;
// Shortest glide: snapshots closer than this are walked in this time.
inline constexpr double kMinTransitionSeconds = 0.05;
// Ambience tries again only after more than this many milliseconds.
inline constexpr std::int64_t kAmbienceIntervalMs = 8000;

inline constexpr const char* kZombieSoundGroup = "zombies";

class Zombie : public tessal::maps::LivingEntity {
 public:
  explicit Zombie(std::string name, int health = 60, tessal::maps::Position position = {}, MatchMap* map = nullptr,
                  double update_interval = 0.5);

  MatchMap* game_map = nullptr;
  double update_interval = 0.5;
  std::int64_t last_update_time = 0;

  sound::GameSoundManager* sound_manager = nullptr;
  std::vector<std::string> steps{"zmb_step1", "zmb_step2", "zmb_step3"};
  std::size_t active_step = 0;
  double step_distance_remainder = 0.0;
  double last_step_sound_at = -std::numeric_limits<double>::infinity();
  std::int64_t ambient_sound_timer = 0;
  sound::SoundChannelPtr ambient;
  sound::SoundChannelPtr sprint_sound;
  sound::SoundChannelPtr char_play_;
  sound::SoundChannelPtr step_;

  // Queues one snapshot. False (nothing changes) for a position that is not finite.
  bool set_network_position(const tessal::maps::Position& position);
  // The server's form: an array of exactly three finite numbers.
  bool set_network_position(const tessal::utils::Json& position);

  void update() override;

  // hp off health; die() at 0 or below, on every such call.
  void hurt(int hp);
  // Dead, and "zombie_died" (name) on the topic bus.
  void die() override;

  bool _is_within_audio_activation_distance() const;
  sound::SoundChannelPtr play_character_sound(const std::string& stem, int min_variant, int max_variant);
  void step();
  void step_for_distance(double distance);
  void sprint();
  void _update_logic(std::int64_t current_time);

  // Glide state, read by tests.
  const tessal::maps::Position& network_start_position() const { return network_start_position_; }
  const tessal::maps::Position& network_target_position() const { return network_target_position_; }
  double network_transition_duration() const { return network_transition_duration_; }

 private:
  void _update_network_movement();
  sound::SoundChannelPtr play_at_position(const std::string& name);
  void move_to(const tessal::maps::Position& position);

  tessal::maps::Position network_start_position_;
  tessal::maps::Position network_target_position_;
  double network_transition_started_at_ = 0.0;
  double network_transition_duration_ = ZOMBIE_SNAPSHOT_INTERVAL;
  double network_last_snapshot_at_ = 0.0;
  bool received_snapshot_ = false;
  tessal_core::net::LogThrottle refusal_log_;
};

}  // namespace game_client::game_components::entities
