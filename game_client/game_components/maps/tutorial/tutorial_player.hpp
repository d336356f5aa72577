// TutorialPlayer: the offline tutorial's character. It is the ordinary Brodie
// (health, sounds, turning, compass cues, weapons, announcements) with every
// action taken on the local map, since the tutorial has no server: a step
// moves the record at once, a reload runs the weapon's own local reload, a
// change of facing only rumbles, and nothing is ever sent.
//
// Beside that it counts the steps taken for the movement and sprint
// exercises, lets one radar beep through a second (a training zombie stands
// still, so a beep per blip would only clutter the room), and allows attacks
// and reloads only in the exercises that are about them; the current exercise
// is the map's step.
//
// Threads: main thread only, like every player record. The weapon's use and
// its reload scene run there too (the weapons decide at once and schedule
// their later sounds on the frame scheduler).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "game_client/game_components/entities/players.hpp"

namespace game_client::game_components::maps::tutorial {

using entities::Position3D;

class TutorialPlayer : public entities::Brodie {
 public:
  // The radar lets a beep through at most this often (seconds).
  static constexpr double kTrainingRadarInterval = 1.0;
  // A change of heading (every turn step, auto-aim, facing north).
  static constexpr double kFacingRumble[3] = {0.2, 0.35, 0.05};
  // The auto-aim key's own confirmation.
  static constexpr double kAutoAimRumble[3] = {0.2, 0.5, 0.06};

  // The exercise the player is in: the map's current step id. A player
  // without one (tests of the record alone) is in no exercise.
  using StepSource = std::function<std::string_view()>;

  TutorialPlayer(tessal::maps::Map* map, Position3D position, StepSource step = {});

  // Training counters (the exercises read and reset them).
  double _last_training_radar = 0.0;  // monotonic seconds of the last beep let through
  int training_steps = 0;
  int training_sprint_steps = 0;
  double first_sprint_step_at = 0.0;  // monotonic seconds; 0 = none yet

  // Rumble requests go here (vadavoru::rumble unless a test records them).
  std::function<void(double, double, double)> rumble;

  void update_radar(double angle, double distance) override;
  void _sync_facing(bool force = false) override;
  void move(const std::string& direction_name) override;
  void charge() override;
  void input_processor(const input::PlayerInput& inputs) override;

  // The exercise sets that gate the combat keys.
  static bool attack_allowed(std::string_view step);
  static bool reload_allowed(std::string_view step);

 private:
  std::string_view current_step() const;
  double monotonic_now() const;

  StepSource step_;
};

}  // namespace game_client::game_components::maps::tutorial
