// Game controllers as the engine sees them: per-pad state and the manager.
//
// Gamepad holds one controller's held buttons and last axis values and answers
// the questions menus and gameplay ask (held, stick position, trigger pulled,
// which of eight directions). Derived answers (dead zones, trigger hysteresis,
// stable directions) are computed on request with the caller's thresholds;
// each threshold set keeps a memory of its own, so callers with different
// thresholds never disturb each other.
//
// GamepadManager keeps one Gamepad per controller id that the platform
// reported and updates it from the frame's event batch, which it only observes
// (it never pumps the platform: the process has one event pump). Its one direct
// query of the platform, the list of open controllers, pumps nothing. It also
// starts and stops rumble. Everything here belongs to the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tessal/platform/analog.hpp"
#include "tessal/platform/events.hpp"
#include "tessal_core/src/platform/native_platform.hpp"

namespace tessal::input {

using platform::GamepadButton;
using platform::StickDirection;

// Axis indexes: SDL's game-controller order.
constexpr int kLeftStickX = 0;
constexpr int kLeftStickY = 1;
constexpr int kRightStickX = 2;
constexpr int kRightStickY = 3;
constexpr int kLeftTrigger = 4;
constexpr int kRightTrigger = 5;

// The digital state of one analog input under one pair of thresholds: on at
// or above the press threshold, off only strictly below the release threshold.
struct AnalogThresholdHysteresis {
  bool active = false;
  bool update(double value, double press_threshold, double release_threshold);
};

// A button given by name resolves through GamepadButton's name lookup (an
// unknown name asks about UNKNOWN).
GamepadButton to_button(GamepadButton button);
GamepadButton to_button(std::string_view name);

class Gamepad {
 public:
  explicit Gamepad(std::int64_t id, std::string name = "", std::string guid = "", bool connected = true);

  std::int64_t id;
  std::string name;
  std::string guid;
  bool connected;

  bool is_pressed(GamepadButton button) const;
  bool is_pressed(std::string_view button_name) const;
  // A snapshot: later presses and releases do not change it.
  std::set<GamepadButton> pressed_buttons() const { return pressed_; }
  // The last value reported for `axis`; 0.0 for one never reported.
  double axis(int axis) const;
  std::pair<double, double> left_stick() const { return {axis(kLeftStickX), axis(kLeftStickY)}; }
  std::pair<double, double> right_stick() const { return {axis(kRightStickX), axis(kRightStickY)}; }
  double left_trigger() const { return axis(kLeftTrigger); }
  double right_trigger() const { return axis(kRightTrigger); }

  // Trigger with hysteresis; advances the memory kept for (trigger, thresholds).
  // std::invalid_argument "thresholds must satisfy 0 <= release <= press <= 1".
  bool trigger_pressed(double press_threshold = 0.55, double release_threshold = 0.4,
                       bool right_trigger = false);
  // Radial dead zone, rescaled so the length grows from 0 at its edge to 1.0
  // (capped). std::invalid_argument "deadzone must be in the range [0.0, 1.0)".
  std::pair<double, double> stick_with_deadzone(double deadzone = 0.18, bool right_stick = false) const;
  // Direction without memory (same error text as stick_with_deadzone).
  StickDirection stick_direction(double deadzone = 0.2, bool right_stick = false) const;
  // Direction with hysteresis; advances the memory kept for (stick, dead zones).
  // std::invalid_argument "deadzones must satisfy 0 <= exit <= enter < 1".
  StickDirection stable_stick_direction(double enter_deadzone = 0.25, double exit_deadzone = 0.15,
                                        bool right_stick = false);
  // Forgets buttons, axes and both memories; id, name, guid and connected stay.
  void reset_state();

  // Called by the manager with the frame's events.
  void press(GamepadButton button) { pressed_.insert(button); }
  void release(GamepadButton button) { pressed_.erase(button); }
  void set_axis(int axis, double value) { axes_[axis] = value; }

  // "Gamepad(id=1, name='Pad', guid='...', connected=True)".
  std::string describe() const;

 private:
  using ThresholdKey = std::tuple<bool, double, double>;
  std::set<GamepadButton> pressed_;
  std::map<int, double> axes_;
  std::map<ThresholdKey, StickDirection> stable_directions_;
  std::map<ThresholdKey, AnalogThresholdHysteresis> trigger_thresholds_;
};

class GamepadManager {
 public:
  using NativePlatform = tessal_core::platform::NativePlatform;
  using NativePlatformEvent = tessal_core::platform::NativePlatformEvent;

  // `native_platform` (may be null) is shared, not queried here.
  explicit GamepadManager(std::shared_ptr<NativePlatform> native_platform = nullptr);

  // Registers the controllers the platform holds open now; returns the
  // connection events of those newly registered (empty without a platform).
  std::vector<platform::Event> synchronize();
  // Native connection records as engine events; records with a negative id are
  // skipped; an unknown type text is std::invalid_argument.
  static std::vector<platform::Event> native_events(const std::vector<NativePlatformEvent>& records);

  // Connected pads, in the order their ids were first seen.
  std::vector<std::shared_ptr<Gamepad>> gamepads() const;
  // The record for `gamepad_id`, connected or not; nullptr for an unknown id.
  std::shared_ptr<Gamepad> get(std::int64_t gamepad_id) const;

  // Updates the pads from one frame's batch; returns the events it accepted,
  // in order (events of no device, unknown ids or disconnected pads are left out).
  std::vector<platform::Event> process_events(const platform::EventBatch& events);

  // Rumbles a connected pad (strengths 0..1, clamped into that range, NaN as
  // 0; duration in seconds). False without
  // a platform, for an unknown or disconnected pad, or when the device refuses.
  // A negative or non-finite duration on a connected pad: std::invalid_argument.
  bool rumble(std::int64_t gamepad_id, double low_frequency = 0.7, double high_frequency = 0.3,
              double duration = 0.25);
  bool stop_rumble(std::int64_t gamepad_id);

 private:
  std::shared_ptr<Gamepad> connected_pad(std::int64_t gamepad_id) const;

  std::shared_ptr<NativePlatform> native_platform_;
  // Ordered by first insertion: ids in arrival order, records by id.
  std::vector<std::int64_t> order_;
  std::map<std::int64_t, std::shared_ptr<Gamepad>> gamepads_;
};

}  // namespace tessal::input
