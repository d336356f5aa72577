// InputManager: the client's one owner of gameplay input. Once per frame it
// observes the event batch the game controller already polled (it never pumps
// the platform) and the gamepad records the engine's GamepadManager updated
// from that same batch, and turns them through the player's bindings into one
// immutable PlayerInput. Every reader in a frame sees the same snapshot.
//
// Keyboard bindings are names such as "space", "ctrl_up", "shift_q",
// "plain_left", "digit_1" and the bare modifiers "shift"/"ctrl"; see
// keyboard_binding_active. One key press fires one thing: when several
// active bindings (in the action table and the movement table together)
// name the same key, only those naming the most of ctrl_/shift_ count, so
// Shift+Q reads the first message and not also the previous one, and Ctrl+Up
// faces north without walking. The bare "shift"/"ctrl" name no key and are
// never hidden (Shift+Left strafes and sprints).
//
// When the window loses keyboard focus the key releases go to another window,
// so the manager lets every key and modifier go at once (as
// clear_keyboard_state does): no sprint or walk stays stuck.
//
// Gamepad: one pad is active (the first connected; handed over to the first
// remaining one when it disconnects; nothing else changes it). Its actions
// merge with the keyboard's; a moving left stick replaces the keyboard's
// movement on both axes, a turning right stick replaces the keyboard's turn.
//
// Threads: everything but rumble runs on the constructing (main) thread.
// rumble() may be called anywhere: off the main thread it only reads the
// atomic active pad id and the atomic copy of the rumble setting, and queues
// the request; the queue is drained at the end of the next process_events.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <tuple>

#include "game_client/input/actions.hpp"
#include "game_client/input/bindings.hpp"
#include "tessal/input/gamepad.hpp"
#include "tessal/platform/events.hpp"

namespace game_client::input {

class InputManager {
 public:
  // Radial magnitude at which left-stick movement begins, and below which it
  // ends (hysteresis, so a stick resting near the edge does not flicker).
  static constexpr double LEFT_STICK_ENTER = 0.25;
  static constexpr double LEFT_STICK_EXIT = 0.15;
  // Radial dead zone of the right stick, which turns the player.
  static constexpr double TURN_DEADZONE = 0.18;
  // A trigger binding becomes active at or above PRESS and ends below RELEASE.
  static constexpr double TRIGGER_PRESS = 0.55;
  static constexpr double TRIGGER_RELEASE = 0.4;

  // On the main thread, after `gamepads` has been synchronised with the pads
  // already connected. `gamepads` may be null (no pads at all).
  explicit InputManager(tessal::input::GamepadManager* gamepads);

  // The frame's whole batch (also when empty): key state, active pad, focus
  // loss; then the snapshot; then the queued rumble requests.
  void process_events(const tessal::platform::EventBatch& events);
  // Reads the three tables again and takes a snapshot at once.
  void reload_bindings();
  // Lets every key and modifier go and takes a snapshot at once; a key still
  // physically down counts as up until its next key-down event.
  void clear_keyboard_state();
  // True when started or (from another thread) queued; see the file comment.
  bool rumble(double low_frequency = 0.5, double high_frequency = 0.5, double duration = 0.08, bool force = false);

  const PlayerInput& player_input() const { return player_input_; }
  std::optional<std::int64_t> active_gamepad_id() const;
  tessal::input::GamepadManager* gamepads() const { return gamepads_; }
  const ActionBindings& keyboard_bindings() const { return keyboard_bindings_; }
  const ActionBindings& gamepad_bindings() const { return gamepad_bindings_; }
  const AxisBindings& keyboard_axes() const { return keyboard_axes_; }

 private:
  struct GamepadState {
    ActionSet actions;
    double strafe = 0.0, forward = 0.0, turn = 0.0;
  };
  using Rumble = std::tuple<double, double, double>;

  void snapshot();
  // The names in both keyboard tables that fire now (the hiding rule applied).
  std::set<std::string_view> effective_keyboard_names() const;
  ActionSet keyboard_actions(const std::set<std::string_view>& active) const;
  std::tuple<double, double, double> keyboard_axes_values(const std::set<std::string_view>& active) const;
  GamepadState gamepad_state();
  bool rumble_now(double low_frequency, double high_frequency, double duration);
  void drain_rumble_requests();
  void set_active(std::optional<std::int64_t> id);
  std::optional<std::int64_t> first_connected() const;
  void refresh_rumble_setting();

  tessal::input::GamepadManager* gamepads_;
  std::set<tessal::platform::Key> keys_;
  tessal::platform::Modifiers modifiers_ = tessal::platform::Modifiers::NONE;
  ActionBindings keyboard_bindings_;
  ActionBindings gamepad_bindings_;
  AxisBindings keyboard_axes_;
  // Read by rumble() on any thread; kNoPad when no pad is active.
  static constexpr std::int64_t kNoPad = INT64_MIN;
  std::atomic<std::int64_t> active_gamepad_id_{kNoPad};
  // The settings' rumble_enabled as of this frame, for other threads (the
  // settings object itself belongs to the main thread).
  std::atomic<bool> rumble_enabled_{true};
  PlayerInput player_input_;
  std::thread::id platform_thread_id_;
  std::mutex pending_mutex_;
  std::deque<Rumble> pending_rumble_;
};

// Whether one keyboard binding name is active for these keys and modifiers,
// by itself (the hiding rule is applied on top of this).
bool keyboard_binding_active(std::string_view name, const std::set<tessal::platform::Key>& keys,
                             tessal::platform::Modifiers modifiers);

}  // namespace game_client::input
