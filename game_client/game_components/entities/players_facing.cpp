// The player's facing: manual turning with its short ramp, face-north, the
// auto-aim turn and its combat lock, the fire-ready cue, the direct setter and
// the sound listener. Every facing change goes through _set_theta_after_turn.
//
// The server hears the facing through a throttle (kFacingSendInterval): a
// turn at frame rate would otherwise put one reliable message per frame on
// the wire. What the throttle holds back is sent when the turn ends, when an
// auto-aim turn arrives and before any attack.
#include <cmath>

#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/entities/players.hpp"
#include "game_client/game_components/timing.hpp"
#include "game_client/sound.hpp"
#include "game_client/vadavoru.hpp"

namespace game_client::game_components::entities {

namespace {

using tessal::utils::floor_mod;

// The light rumble of one turn step (low, high, seconds).
constexpr double kTurnRumble[3] = {0.2, 0.35, 0.05};

bool orientation_beeps_enabled() {
  if (!configuration::has_app()) return false;
  const auto* settings = configuration::app().section("settings");
  return settings != nullptr && settings->get_bool("turn_orientation_beeps", false);
}

}  // namespace

double Player::_shortest_angle_delta(double current, double target) {
  return floor_mod(target - current + 180.0, 360.0) - 180.0;
}

void Player::_set_theta_after_turn(double previous_theta, double next_theta) {
  theta = floor_mod(next_theta, 360.0);
  _sync_facing();
  const bool crossed =
      std::floor(previous_theta / TURN_MARK_INTERVAL) != std::floor(next_theta / TURN_MARK_INTERVAL);
  if (crossed && orientation_beeps_enabled()) {
    beep_ = sounds().play("beep", 1.0, std::string("players"));
  }
  update_listener();
  if (PlayerWorld* w = world()) w->play_combat_ready_cue();
}

void Player::_advance_manual_turn(double turn_direction) {
  const double now = now_seconds();
  if (!_manual_turn_started_at || !_manual_turn_last_updated_at) {
    _manual_turn_started_at = now;
    _manual_turn_last_updated_at = now;
    return;
  }
  const double elapsed = now - *_manual_turn_started_at;
  const double dt = std::min(now - *_manual_turn_last_updated_at, kTurnStepCapSeconds);
  _manual_turn_last_updated_at = now;
  const double ramp = std::min(elapsed / MANUAL_TURN_ACCELERATION_SECONDS, 1.0);
  const double speed = MANUAL_TURN_INITIAL_SPEED + (MANUAL_TURN_MAX_SPEED - MANUAL_TURN_INITIAL_SPEED) * ramp;
  _set_theta_after_turn(theta, theta + turn_direction * speed * dt);
}

void Player::_stop_manual_turn() {
  _manual_turn_started_at.reset();
  _manual_turn_last_updated_at.reset();
}

void Player::face_north() {
  _cancel_auto_aim_turn();
  _stop_manual_turn();
  theta = 0.0;
  _sync_facing(true);
  update_listener();
}

void Player::_sync_facing(bool force) {
  facing_pending_ = true;
  const double now = now_seconds();
  if (force || !facing_sent_at_ || now - *facing_sent_at_ >= kFacingSendInterval) flush_facing();
  if (!rumbled_at_ || now - *rumbled_at_ >= kTurnRumbleInterval) {
    rumbled_at_ = now;
    vadavoru::rumble(kTurnRumble[0], kTurnRumble[1], kTurnRumble[2]);
  }
}

void Player::flush_facing() {
  if (!facing_pending_) return;
  facing_pending_ = false;
  facing_sent_at_ = now_seconds();
  send_to_server(Json{{"action", "maps.set_facing"}, {"theta", theta}});
}

void Player::start_auto_aim_turn(double target_theta, const std::optional<std::string>& target_name) {
  _auto_aim_target_theta = floor_mod(target_theta, 360.0);
  const double now = now_seconds();
  _auto_aim_last_updated_at = now;
  _combat_target_name = target_name;
  _combat_target_expires_at = now + AUTO_AIM_LOCK_SECONDS;
  // A lock on the zombie already in the sights is the same occasion: its
  // ready cue is not started again (which would also cut the one playing).
  if (_combat_ready_target_name != target_name) _combat_ready_target_name.reset();
  if (target_name) target_lock_ = sounds().play("target_lock", 1.0, std::string("ui"));
}

void Player::_advance_auto_aim_turn() {
  if (!_auto_aim_target_theta) return;
  const double now = now_seconds();
  const double last = _auto_aim_last_updated_at.value_or(now);
  const double dt = std::min(now - last, kTurnStepCapSeconds);
  _auto_aim_last_updated_at = now;
  const double target = *_auto_aim_target_theta;
  const double remaining = _shortest_angle_delta(theta, target);
  const double distance = AUTO_AIM_TURN_SPEED * dt;
  if (std::abs(remaining) <= distance) {
    _set_theta_after_turn(theta, target);
    _cancel_auto_aim_turn(false);
    flush_facing();  // the turn ended: the server hears where it ended
    return;
  }
  _set_theta_after_turn(theta, remaining > 0 ? theta + distance : theta - distance);
}

void Player::_cancel_auto_aim_turn(bool clear_combat_lock) {
  _auto_aim_target_theta.reset();
  _auto_aim_last_updated_at.reset();
  if (clear_combat_lock) {
    _combat_target_name.reset();
    _combat_target_expires_at = 0.0;
  }
}

bool Player::has_combat_target_lock(const std::string& target_name) const {
  return _combat_target_name && *_combat_target_name == target_name && now_seconds() <= _combat_target_expires_at;
}

void Player::set_combat_ready_target(const std::optional<std::string>& target_name) {
  if (!target_name) {
    _combat_ready_target_name.reset();
    return;
  }
  if (_combat_ready_target_name == target_name) return;
  // One start per occasion, its handle kept so it plays to its end.
  target_ready_ = sounds().play("target_ready", 1.0, std::string("ui"));
  _combat_ready_target_name = target_name;
}

void Player::auto_aiming() {
  if (PlayerWorld* w = world()) w->auto_aiming();
}

void Player::move_to_angle(double point) {
  const std::int64_t now = timing::now_ms();
  if (face_time != 0.0 && now - std::llround(face_time * 1000.0) < kFaceTimeMs) return;
  face_time = static_cast<double>(now) / 1000.0;
  // Facing is kept in [0, 360) everywhere, and the server hears this facing
  // like any other, so shots follow it.
  theta = floor_mod(point, 360.0);
  _sync_facing(true);
  update_listener();
  speak_theta();
}

void Player::update_listener() {
  const Position3D forward = spatial::forward_from_theta(theta);
  sounds().set_listener_position(std::vector<double>{position.x, position.y, position.z},
                                 std::vector<double>{forward.x, forward.y, forward.z});
}

}  // namespace game_client::game_components::entities
