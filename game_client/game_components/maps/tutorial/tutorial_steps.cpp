/*
 * Holds the tutorial's step table and the rules that need no entities, sound or input. TutorialMap
 * looks up a StepDefinition by index and uses the small functions here for names, due times,
 * rumble and strike health. Chase is the one part with changing state: it is given the time and
 * two positions and returns an Action for the map to carry out. Its order of use is reset, start,
 * then update once per frame.
 */
#include "game_client/game_components/maps/tutorial/tutorial_steps.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "tessal/core/i18n.hpp"

namespace game_client::game_components::maps::tutorial {
namespace {

// Where each target exercise's zombies stand, in the order they are made.
constexpr ZombiePlace kAhead6[] = {{15, 21}};
// The player starts at (15, 15), and heading 0 looks towards greater z. So z 21 is 6 units ahead,
// and x 21 is 6 units to the right.
constexpr ZombiePlace kRight6[] = {{21, 15}};
constexpr ZombiePlace kAhead2[] = {{15, 17}};
// Ahead, right, left and behind, 7 units off.
constexpr ZombiePlace kAround7[] = {{15, 22}, {22, 15}, {8, 15}, {15, 8}};

using enum HintKind;
using tessal::core::i18n::N_;

// Entries are in playing order and must match STEPS, since the map takes the id from there and
// everything else from here by the same index. After the hint control come the starting heading
// (90 only for "north"), then pistol in hand, target exercise and reload allowed. N_ only marks
// the text; step_text translates it when it is needed.
const std::array<StepDefinition, STEP_COUNT> kSteps = {{
    {"intro", N_("Welcome to the tutorial. Practice each action in this safe room. Press Continue to begin."),
     none, "", 0, false, false, false, {}},
    {"move", N_("Move forward, backward or sideways. Take three steps."), axis, "forward", 0, false, false, false,
     {}},
    {"turn", N_("Turn your character about 45 degrees to change the direction you face."), axis, "turn_right", 0,
     false, false, false, {}},
    {"direction", N_("Use the announce direction command to hear your current orientation."), action,
     "ANNOUNCE_DIRECTION", 0, false, false, false, {}},
    {"north", N_("Use the face north command to reset your orientation."), action, "FACE_NORTH", 90, false, false,
     false, {}},
    {"sprint", N_("Hold sprint and run for several steps."), action, "SPRINT", 0, false, false, false, {}},
    {"weapon", N_("Select weapon two or cycle weapons to equip your pistol."), action, "WEAPON_2", 0, false, false,
     false, {}},
    {"front_target", N_("A zombie is directly ahead. Listen to its voice and radar, then shoot it with your pistol."),
     action, "ATTACK", 0, true, true, true, kAhead6},
    {"side_target", N_("A zombie is standing to your right. Turn or use auto aim, then shoot it."), action,
     "AUTO_AIM", 0, true, true, true, kRight6},
    {"ammo", N_("Use the announce ammunition command to hear how many rounds remain."), action, "ANNOUNCE_AMMO", 0,
     true, false, false, {}},
    {"reload", N_("Reload your pistol to refill its magazine from your reserve ammunition."), action, "RELOAD", 0,
     true, false, true, {}},
    {"melee", N_("A zombie is close ahead. Select weapon one and defeat it with your knife."), action, "WEAPON_1", 0,
     true, true, false, kAhead2},
    {"pursuit",
     N_("Listen as a zombie walks, then sprints toward you. Let it hit you to hear the attack and pain sounds. You "
        "cannot die here."),
     none, "", 0, true, false, false, kAhead6},
    {"final", N_("Four zombies are spread around you. Locate and defeat them all. You can reload whenever needed."),
     action, "ATTACK", 0, true, true, true, kAround7},
    {"done", N_("Tutorial complete. You can now play offline or connect to a server."), none, "", 0, false, false,
     false, {}},
}};

}  // namespace

// The reference points into a constant table, so callers may keep it.
const StepDefinition& step_definition(std::size_t index) {
  if (index >= kSteps.size()) {
    throw std::out_of_range("tutorial step index out of range");
  }
  return kSteps[index];
}

// Searches by id and throws for an unknown one, unlike find_step in the player, which returns
// null.
const StepDefinition& step_definition(std::string_view id) {
  for (const auto& step : kSteps) {
    if (step.id == id) {
      return step;
    }
  }
  throw std::out_of_range("unknown tutorial step: " + std::string(id));
}

// "melee" accepts only the knife and every other target exercise only the pistol, so a knife
// strike in "final" does no damage.
bool attack_counts(const StepDefinition& step, bool manual) {
  if (!step.target_exercise) {
    return false;
  }
  return step.id == "melee" ? manual : !manual;
}

std::string step_text(const StepDefinition& step) { return tessal::core::i18n::_(step.instruction); }

std::string control_hint(std::span<const std::string> labels) {
  if (labels.empty()) {
    return {};
  }
  // The leading space lets the hint be appended straight to the instruction: labels "W" and "Up"
  // give " Controls: W, Up."
  std::string hint = " " + tessal::core::i18n::_("Controls:") + " ";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) {
      hint += ", ";
    }
    hint += labels[i];
  }
  return hint + ".";
}

// n counts from zero, so the fourth zombie of the last exercise is "tutorial-final-3".
std::string training_zombie_name(std::string_view step_id, std::size_t n) {
  return "tutorial-" + std::string(step_id) + "-" + std::to_string(n);
}

// Each further zombie is due one stagger later, so that a group's first steps do not all fall due
// together.
double first_idle_step_due(double made_at, std::size_t n) {
  return made_at + IDLE_ZOMBIE_STEP_INTERVAL_SECONDS + IDLE_ZOMBIE_STAGGER_SECONDS * static_cast<double>(n);
}

// Only the duration has a lower bound, so a very short or zero time is raised to the minimum;
// motor strengths pass unchanged.
Rumble attack_rumble(std::optional<double> lmotor, std::optional<double> rmotor, std::optional<double> time_to_vibrate) {
  return {lmotor.value_or(ATTACK_RUMBLE_LOW_DEFAULT), rmotor.value_or(ATTACK_RUMBLE_HIGH_DEFAULT),
          std::max(time_to_vibrate.value_or(ATTACK_RUMBLE_SECONDS_DEFAULT), ATTACK_RUMBLE_MIN_SECONDS)};
}

int strike_health(int health) { return std::max(CHASER_STRIKE_FLOOR, health - CHASER_STRIKE_DAMAGE); }

// Moves one cell along the axis with the larger gap, and along x on a tie. From (15, 21) to a
// player at (15, 15) the next cell is (15, 20); from (18, 18) it is (17, 18). An empty result
// means the player is within reach.
std::optional<ZombiePlace> chaser_next_cell(ZombiePlace chaser, ZombiePlace player) {
  const double dx = player.x - chaser.x;
  const double dz = player.z - chaser.z;
  if (std::sqrt(dx * dx + dz * dz) <= CHASER_REACH) {
    return std::nullopt;
  }
  ZombiePlace next = chaser;
  if (std::fabs(dx) >= std::fabs(dz) && dx != 0) {
    next.x += dx > 0 ? 1 : -1;
  } else if (dz != 0) {
    next.z += dz > 0 ? 1 : -1;
  }
  return next;
}

void Chase::start(double now) {
  started_at_ = now;
  // Counting from the start makes the first step wait a full walking interval.
  last_move_at_ = now;
}

// Clears the flags but not the clocks, so start must follow before update is used.
void Chase::reset() {
  sprinting_ = false;
  player_hit_ = false;
}

Chase::Action Chase::update(double now, ZombiePlace chaser, ZombiePlace player) {
  Action action;
  if (player_hit_) {
    return action;
  }
  // Checked before the interval, so the sprint's pace already applies in the call that begins it.
  if (now - started_at_ >= CHASER_SPRINT_AFTER_SECONDS && !sprinting_) {
    sprinting_ = true;
    action.start_sprint = true;
  }
  const double interval = sprinting_ ? CHASER_SPRINT_INTERVAL_SECONDS : CHASER_WALK_INTERVAL_SECONDS;
  if (now - last_move_at_ < interval) {
    return action;
  }
  // Set to now, so a long frame yields one step, not several to catch up.
  last_move_at_ = now;
  action.step_to = chaser_next_cell(chaser, player);
  // A chaser that comes within reach while walking waits there; it strikes only once sprinting.
  // player_hit_ then makes later calls return an empty action, so there is one strike per chase.
  if (!action.step_to && sprinting_) {
    action.strike = true;
    player_hit_ = true;
  }
  return action;
}

}  // namespace game_client::game_components::maps::tutorial
