// The fixed knowledge of the offline tutorial, apart from the scene that acts
// on it: the fifteen steps (id, instruction, the control its hint names, how
// the room is set up), the training zombies' names and idle stagger, the
// wording of a control hint, the rumble of an attack, and the pursuing
// zombie's timeline.
//
// Everything here is plain values and pure rules on the monotonic seconds the
// caller reads once per frame, so the scene (TutorialMap) stays a thin layer
// of entity and sound calls over it and every timing rule is testable without
// a map, a player or a clock.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game_client/game_components/spatial.hpp"

namespace game_client::game_components::maps::tutorial {

// Pause between "Well done!" and the next instruction.
inline constexpr double NEXT_DIALOG_DELAY_SECONDS = 2.0;
// The pursuing zombie steps this often while it walks, and while it sprints.
inline constexpr double CHASER_WALK_INTERVAL_SECONDS = 0.75;
inline constexpr double CHASER_SPRINT_INTERVAL_SECONDS = 0.5;
// Waiting training zombies step this often, so they can be found by ear.
inline constexpr double IDLE_ZOMBIE_STEP_INTERVAL_SECONDS = 0.6;
// Each further zombie of a step starts its idle steps this much later, so
// several waiting zombies are heard one by one rather than in unison.
inline constexpr double IDLE_ZOMBIE_STAGGER_SECONDS = 0.15;
// The player's place: the centre of the 30 by 30 room (x, height, z).
inline constexpr spatial::Position3D START_POSITION{15.0, 0.0, 15.0};
// The room spans 0..ROOM_SIZE on both ground axes.
inline constexpr int ROOM_SIZE = 30;

// The pursuit walks for this long after Continue, then sprints.
inline constexpr double CHASER_SPRINT_AFTER_SECONDS = 2.0;
// Within this ground distance the chaser no longer steps: it strikes (when
// sprinting) or waits.
inline constexpr double CHASER_REACH = 1.5;
// A strike takes this much health but never leaves less than the floor; a
// player dies only at 1 or less, so nobody dies in the tutorial.
inline constexpr int CHASER_STRIKE_DAMAGE = 10;
inline constexpr int CHASER_STRIKE_FLOOR = 10;
// Health of the player at every presented step and of every training zombie.
inline constexpr int TRAINING_HEALTH = 60;
// Rounds left in the pistol when the reload exercise starts.
inline constexpr int RELOAD_STEP_ROUNDS = 2;

inline constexpr std::size_t STEP_COUNT = 15;
inline constexpr std::array<std::string_view, STEP_COUNT> STEPS = {
    "intro", "move",         "turn",        "direction", "north",  "sprint",  "weapon", "front_target",
    "side_target", "ammo", "reload", "melee", "pursuit", "final", "done",
};

// What a step's control hint names: nothing, the bindings of a gameplay
// action (by the action's name, e.g. "ATTACK"; keyboard keys, then gamepad
// controls), or the keyboard keys of an axis ("forward", "turn_right").
enum class HintKind { none, action, axis };

struct ZombiePlace {
  double x = 0.0;
  double z = 0.0;
  bool operator==(const ZombiePlace&) const = default;
};

struct StepDefinition {
  std::string_view id;
  std::string_view instruction;  // untranslated; spoken through `_`
  HintKind hint = HintKind::none;
  std::string_view hint_control;
  double heading = 0.0;                 // the player's heading when presented
  bool pistol_in_hand = false;          // active weapon 1 (pistol), else 0 (knife)
  bool target_exercise = false;         // attacks are resolved against zombies
  bool reload_allowed = false;          // the reload key acts
  std::span<const ZombiePlace> zombies;  // made in this order when presented
};

// The step at `index` (0..14); std::out_of_range beyond.
const StepDefinition& step_definition(std::size_t index);
// The step with this id; std::out_of_range for an unknown id.
const StepDefinition& step_definition(std::string_view id);

// Attacks are allowed in the target exercises; only these kinds count there:
// knife strikes in "melee", firearm shots in the other three.
bool attack_counts(const StepDefinition& step, bool manual);

// The translated instruction of a step, read anew at every call so a change
// of language shows at the next presented step.
std::string step_text(const StepDefinition& step);

// " Controls: A, B." (translated "Controls:") for the labels in order, or the
// empty text when there is none, so the instruction is spoken without it.
std::string control_hint(std::span<const std::string> labels);

// "tutorial-<step>-<n>", n being the number of zombies already made in the step.
std::string training_zombie_name(std::string_view step_id, std::size_t n);
// When the n-th zombie made at `made_at` takes its first idle step.
double first_idle_step_due(double made_at, std::size_t n);

// The gamepad rumble of an attack from the weapon's optional motor fields:
// 0.35 / 0.55 / 0.08 s for what a weapon lacks, and never shorter than
// ATTACK_RUMBLE_MIN_SECONDS (a pistol's own 0.001 s would not be felt).
inline constexpr double ATTACK_RUMBLE_LOW_DEFAULT = 0.35;
inline constexpr double ATTACK_RUMBLE_HIGH_DEFAULT = 0.55;
inline constexpr double ATTACK_RUMBLE_SECONDS_DEFAULT = 0.08;
inline constexpr double ATTACK_RUMBLE_MIN_SECONDS = 0.04;
struct Rumble {
  double low_frequency = 0.0;
  double high_frequency = 0.0;
  double duration = 0.0;
  bool operator==(const Rumble&) const = default;
};
Rumble attack_rumble(std::optional<double> lmotor, std::optional<double> rmotor, std::optional<double> time_to_vibrate);

// Health after the chaser's strike.
int strike_health(int health);

// The chaser's next cell toward the player, one unit along the axis with the
// larger difference (x when equal); nullopt when within CHASER_REACH.
std::optional<ZombiePlace> chaser_next_cell(ZombiePlace chaser, ZombiePlace player);

// The pursuit's timeline from Continue: walk ticks every 0.75 s, the switch to
// sprinting (once) at 2.0 s, sprint ticks every 0.5 s, one strike in reach
// while sprinting. A tick happens in the first frame at or after its due time
// and that frame's time is the base of the next tick. The scene turns the
// returned action into entity calls (sprint voice, move and footsteps, attack
// voice and hurt) and refuses a step to a blocked cell by not moving.
class Chase {
 public:
  struct Action {
    bool start_sprint = false;             // play the sprint voice now
    std::optional<ZombiePlace> step_to;    // move the chaser here
    bool strike = false;                   // the attack voice and the hurt
  };

  // Continue: the chase counts from now.
  void start(double now);
  // A presented step: no sprint, no strike yet (the times stay until start).
  void reset();
  // One frame of the chase; nothing once struck.
  Action update(double now, ZombiePlace chaser, ZombiePlace player);

  bool sprinting() const { return sprinting_; }
  bool player_hit() const { return player_hit_; }
  double started_at() const { return started_at_; }

 private:
  double started_at_ = 0.0;
  double last_move_at_ = 0.0;
  bool sprinting_ = false;
  bool player_hit_ = false;
};

}  // namespace game_client::game_components::maps::tutorial
