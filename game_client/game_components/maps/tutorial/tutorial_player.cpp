#include "game_client/game_components/maps/tutorial/tutorial_player.hpp"

#include <stdexcept>

#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/game_components/maps/tutorial/tutorial_steps.hpp"
#include "game_client/game_components/timing.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/output.hpp"

namespace game_client::game_components::maps::tutorial {

namespace {

using input::Action;

const StepDefinition* find_step(std::string_view id) {
  for (std::size_t i = 0; i < STEP_COUNT; ++i) {
    if (STEPS[i] == id) return &step_definition(i);
  }
  return nullptr;
}

}  // namespace

TutorialPlayer::TutorialPlayer(tessal::maps::Map* map, Position3D position, StepSource step)
    : entities::Brodie(TRAINING_HEALTH, map, position), step_(std::move(step)) {
  rumble = [](double low, double high, double duration) { vadavoru::rumble(low, high, duration); };
}

bool TutorialPlayer::attack_allowed(std::string_view step) {
  const StepDefinition* definition = find_step(step);
  return definition != nullptr && definition->target_exercise;
}

bool TutorialPlayer::reload_allowed(std::string_view step) {
  const StepDefinition* definition = find_step(step);
  return definition != nullptr && definition->reload_allowed;
}

std::string_view TutorialPlayer::current_step() const { return step_ ? step_() : std::string_view(); }

double TutorialPlayer::monotonic_now() const { return now_seconds(); }

void TutorialPlayer::update_radar(double angle, double distance) {
  const double now = monotonic_now();
  if (now - _last_training_radar < kTrainingRadarInterval) return;
  // Taken before the beep itself, so a call the ordinary radar ignores (a
  // dead player) still starts a new second.
  _last_training_radar = now;
  entities::Player::update_radar(angle, distance);
}

void TutorialPlayer::_sync_facing(bool /*force*/) { rumble(kFacingRumble[0], kFacingRumble[1], kFacingRumble[2]); }

void TutorialPlayer::move(const std::string& direction_name) {
  // The client's player has no jump: a dead player is the only one held back.
  if (!is_alive) return;
  const std::int64_t now = timing::now_ms();
  if (t != 0 && now - t <= time_move) return;
  const auto axes = step_axes(direction_name);
  if (!axes) return;
  const auto [a, b] = *axes;
  const Position3D destination = calculate_movement(a, b);
  // A refused step leaves the gate and the counters alone: the next frame may try again.
  if (!validate_movement_vector(destination)) return;
  t = now;
  direction = direction_name;
  if (is_running) ++running_acumulator;
  // The map's own move keeps its spatial index in step with the record.
  if (auto* match = dynamic_cast<entities::MatchMap*>(map)) {
    match->update_entity_position(shared_from_this(), destination);
  } else {
    position = destination;
  }
  update_listener();
  step();
  ++training_steps;
  if (is_running) {
    ++training_sprint_steps;
    if (first_sprint_step_at == 0.0) first_sprint_step_at = monotonic_now();
  }
}

void TutorialPlayer::charge() {
  if (weapons.empty()) return;
  const entities::WeaponPtr weapon = active();
  // The weapon's own local reload: it moves the rounds now and plays its
  // scene on the frame scheduler (main thread), so no worker is needed.
  if (weapon && weapon->has_charge()) weapon->charge();
}

void TutorialPlayer::input_processor(const input::PlayerInput& inputs) {
  // 1. Sprint.
  if (inputs.is_down(Action::SPRINT)) {
    time_move = get_running_vel();
    is_running = true;
  } else {
    time_move = kWalkIntervalMs;
    is_running = false;
  }
  // 2. Turning.
  bool turning = false;
  if (inputs.turn() != 0.0) {
    _cancel_auto_aim_turn();
    _advance_manual_turn(inputs.turn());
    turning = true;
  } else if (inputs.was_pressed(Action::FACE_NORTH)) {
    face_north();
    turning = true;
  } else {
    _stop_manual_turn();
    _advance_auto_aim_turn();
  }
  // 3. The end of a turn names the compass point.
  if (is_turning && !turning) {
    _announce_direction();
    last_announced_direction.reset();
  }
  is_turning = turning;
  // 4. Walking: the second call is normally refused by the step gate.
  walk_from(inputs);
  const std::string_view step = current_step();
  // 5. Attack: the pistol fires while held, the knife strikes once per press.
  if (attack_allowed(step)) {
    const bool manual = manual_weapon();
    if ((inputs.is_down(Action::ATTACK) && !manual) || (inputs.was_pressed(Action::ATTACK) && manual)) attack();
  }
  // 6. Reload.
  if (inputs.was_pressed(Action::RELOAD) && reload_allowed(step)) charge();
  // 7. Weapons, in every exercise.
  if (inputs.was_pressed(Action::WEAPON_1)) change_weapon(0);
  if (inputs.was_pressed(Action::WEAPON_2)) change_weapon(1);
  if (inputs.was_pressed(Action::CYCLE_WEAPON)) cycle_weapon();
  // 8. Announcements.
  if (inputs.was_pressed(Action::ANNOUNCE_DIRECTION)) {
    _announce_direction();
    speak_theta();
  }
  if (inputs.was_pressed(Action::ANNOUNCE_LOCATION)) speak_coords();
  if (inputs.was_pressed(Action::ANNOUNCE_AMMO)) speak_ammunition();
  // 9. Health: the bare number (there is no server to ask).
  if (inputs.was_pressed(Action::ANNOUNCE_HEALTH)) tessal::core::output::speak(std::to_string(health), 1);
  // 10. Auto-aim.
  if (inputs.was_pressed(Action::AUTO_AIM)) {
    auto_aiming();
    rumble(kAutoAimRumble[0], kAutoAimRumble[1], kAutoAimRumble[2]);
  }
  // 11. The exit confirmation.
  if (inputs.was_pressed(Action::OPEN_EXIT_MENU)) {
    if (entities::PlayerWorld* w = world()) w->run_command(entities::MapCommand::show_exit_menu);
  }
}

}  // namespace game_client::game_components::maps::tutorial
