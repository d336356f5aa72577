/*
 * Tracks gamepads from platform events and answers questions about their buttons, sticks and
 * triggers. GamepadManager::process_events() is where pads are created, updated and marked
 * disconnected; synchronize() feeds the platform's list of connected pads through the same path.
 * Reads on a Gamepad use the state those events left behind. The threshold queries with hysteresis
 * also remember their last answer, so their result depends on earlier calls.
 */
#include "tessal/input/gamepad.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "tessal/utils/pycompat.hpp"

namespace tessal::input {

using platform::Event;
using platform::EventType;

// Between the two thresholds the previous answer stands. With press 0.6 and release 0.4, a value
// of 0.5 stays inactive on the way up, 0.6 activates, 0.5 then stays active and 0.39 releases.
// Both bounds are inclusive.
bool AnalogThresholdHysteresis::update(double value, double press_threshold, double release_threshold) {
  active = active ? value >= release_threshold : value >= press_threshold;
  return active;
}

GamepadButton to_button(GamepadButton button) { return button; }
GamepadButton to_button(std::string_view name) { return platform::gamepad_button_from_name(name); }

Gamepad::Gamepad(std::int64_t id_, std::string name_, std::string guid_, bool connected_)
    : id(id_), name(std::move(name_)), guid(std::move(guid_)), connected(connected_) {}

bool Gamepad::is_pressed(GamepadButton button) const { return pressed_.count(button) != 0; }
bool Gamepad::is_pressed(std::string_view button_name) const { return is_pressed(to_button(button_name)); }

double Gamepad::axis(int axis) const {
  auto it = axes_.find(axis);
  return it == axes_.end() ? 0.0 : it->second;
}

bool Gamepad::trigger_pressed(double press_threshold, double release_threshold, bool right_trigger) {
  // Written as a negated conjunction so that NaN, which fails every comparison, is refused too.
  if (!(0.0 <= release_threshold && release_threshold <= press_threshold && press_threshold <= 1.0)) {
    throw std::invalid_argument("thresholds must satisfy 0 <= release <= press <= 1");
  }
  // Memory is kept per side and threshold pair, so callers with different thresholds do not
  // disturb each other, while callers with the same ones share a state.
  AnalogThresholdHysteresis& memory =
      trigger_thresholds_[{right_trigger, press_threshold, release_threshold}];
  double value = right_trigger ? this->right_trigger() : left_trigger();
  return memory.update(value, press_threshold, release_threshold);
}

namespace {
void check_deadzone(double deadzone) {
  // 1.0 is excluded because stick_with_deadzone() divides by 1 - deadzone.
  if (!(0.0 <= deadzone && deadzone < 1.0))
    throw std::invalid_argument("deadzone must be in the range [0.0, 1.0)");
}
}  // namespace

std::pair<double, double> Gamepad::stick_with_deadzone(double deadzone, bool right_stick) const {
  check_deadzone(deadzone);
  auto [x, y] = right_stick ? this->right_stick() : left_stick();
  double magnitude = std::hypot(x, y);
  if (magnitude <= deadzone || magnitude == 0.0) return {0.0, 0.0};
  // Rescales the length and keeps the direction, so output grows from 0 at the deadzone's edge.
  // With deadzone 0.2, (0.6, 0) has length 0.6, which maps to 0.4 / 0.8 = 0.5, giving (0.5, 0).
  // The cap keeps a corner such as (1, 1) at length 1, about (0.71, 0.71).
  double scale = std::min(1.0, (magnitude - deadzone) / (1.0 - deadzone)) / magnitude;
  return {x * scale, y * scale};
}

StickDirection Gamepad::stick_direction(double deadzone, bool right_stick) const {
  auto [x, y] = right_stick ? this->right_stick() : left_stick();
  check_deadzone(deadzone);
  // A stick exactly on the deadzone counts as moved here, whereas stick_with_deadzone() returns
  // zero for it.
  if (std::hypot(x, y) < deadzone) return {};
  return {platform::axis_sign(x), platform::axis_sign(y)};
}

StickDirection Gamepad::stable_stick_direction(double enter_deadzone, double exit_deadzone,
                                               bool right_stick) {
  if (!(0.0 <= exit_deadzone && exit_deadzone <= enter_deadzone && enter_deadzone < 1.0)) {
    throw std::invalid_argument("deadzones must satisfy 0 <= exit <= enter < 1");
  }
  ThresholdKey key{right_stick, enter_deadzone, exit_deadzone};
  auto it = stable_directions_.find(key);
  StickDirection previous = it == stable_directions_.end() ? StickDirection{} : it->second;
  auto [x, y] = right_stick ? this->right_stick() : left_stick();
  StickDirection direction = platform::stable_stick_direction(x, y, previous, enter_deadzone, exit_deadzone);
  stable_directions_[key] = direction;
  return direction;
}

// Runs on disconnection, so a handle still held by a caller reports no held buttons and axes at
// 0.0.
void Gamepad::reset_state() {
  pressed_.clear();
  axes_.clear();
  stable_directions_.clear();
  trigger_thresholds_.clear();
}

std::string Gamepad::describe() const {
  return "Gamepad(id=" + std::to_string(id) + ", name='" + name + "', guid='" + guid +
         "', connected=" + (connected ? "True" : "False") + ")";
}

GamepadManager::GamepadManager(std::shared_ptr<NativePlatform> native_platform)
    : native_platform_(std::move(native_platform)) {}

std::vector<Event> GamepadManager::synchronize() {
  if (!native_platform_) return {};
  // Pads already known as connected are dropped as duplicates, so the result holds only news.
  return process_events(native_events(native_platform_->connected_gamepads()));
}

std::vector<Event> GamepadManager::native_events(const std::vector<NativePlatformEvent>& records) {
  std::vector<Event> out;
  for (const NativePlatformEvent& r : records) {
    EventType type = platform::event_type_from_value(r.event_type());
    if (r.gamepad_id() < 0) continue;
    platform::EventFields f;
    f.gamepad_id = r.gamepad_id();
    f.device_name = r.device_name();
    f.device_guid = r.device_guid();
    out.emplace_back(type, std::move(f));
  }
  return out;
}

std::vector<std::shared_ptr<Gamepad>> GamepadManager::gamepads() const {
  std::vector<std::shared_ptr<Gamepad>> out;
  for (std::int64_t id : order_) {
    // The lookup cannot fail: an id enters order_ together with its map entry, and disconnected
    // pads stay in the map. A pad that returns therefore keeps its first place in the list.
    const auto& pad = gamepads_.at(id);
    if (pad->connected) out.push_back(pad);
  }
  return out;
}

std::shared_ptr<Gamepad> GamepadManager::get(std::int64_t gamepad_id) const {
  auto it = gamepads_.find(gamepad_id);
  return it == gamepads_.end() ? nullptr : it->second;
}

std::shared_ptr<Gamepad> GamepadManager::connected_pad(std::int64_t gamepad_id) const {
  auto pad = get(gamepad_id);
  return pad && pad->connected ? pad : nullptr;
}

// Applies each event to its pad and returns the ones worth passing on. Inside the switch, continue
// drops an event, while break lets it reach the push_back at the end.
std::vector<Event> GamepadManager::process_events(const platform::EventBatch& events) {
  std::vector<Event> accepted;
  for (const Event& event : events) {
    if (!event.gamepad_id()) continue;
    const std::int64_t id = *event.gamepad_id();
    auto known = get(id);
    switch (event.type()) {
      case EventType::GAMEPAD_CONNECTED: {
        if (known && known->connected) continue;
        // A returning pad gets a new object. Handles to the old one stay disconnected and receive
        // no more updates, so callers must fetch the pad again.
        auto fresh = std::make_shared<Gamepad>(id, event.device_name(), event.device_guid(), true);
        if (!known) order_.push_back(id);
        gamepads_[id] = std::move(fresh);
        break;
      }
      case EventType::GAMEPAD_DISCONNECTED:
        // Drops a repeated disconnection; one for an id never seen is still passed on, with no pad
        // to change.
        if (known && !known->connected) continue;
        if (known) {
          known->connected = false;
          known->reset_state();
        }
        break;
      default: {
        if (!known || !known->connected) continue;
        if (event.type() == EventType::GAMEPAD_BUTTON_DOWN) {
          known->press(event.button());
        } else if (event.type() == EventType::GAMEPAD_BUTTON_UP) {
          known->release(event.button());
        } else if (event.type() == EventType::GAMEPAD_AXIS_MOTION && event.axis() && event.value()) {
          known->set_axis(*event.axis(), *event.value());
        }
        break;
      }
    }
    accepted.push_back(event);
  }
  return accepted;
}

bool GamepadManager::rumble(std::int64_t gamepad_id, double low_frequency, double high_frequency,
                            double duration) {
  auto pad = connected_pad(gamepad_id);
  // Tested before the duration, so a bad duration throws only when there is a connected pad to
  // rumble.
  if (!native_platform_ || !pad) return false;
  if (duration < 0.0) throw std::invalid_argument("duration must not be negative");
  // Also catches NaN, which passes the negative test above and could not be converted to an
  // integer.
  if (!std::isfinite(duration)) throw std::invalid_argument("duration must be a finite number of seconds");
  if (gamepad_id < 0 || gamepad_id > std::numeric_limits<std::uint32_t>::max()) return false;
  // 0.25 seconds becomes 250 ms. A very long duration, even one whose product overflows to
  // infinity, is capped at the largest 32-bit value, because converting a larger double would be
  // undefined.
  double ms = utils::round_half_even(duration * 1000.0);
  constexpr double kMaxMs = std::numeric_limits<std::uint32_t>::max();
  auto duration_ms = static_cast<std::uint32_t>(ms > kMaxMs ? kMaxMs : ms);
  // Strengths are 0..1. Anything else is brought into range before it is
  // narrowed to float (a double beyond the float range has no float value);
  // NaN means no strength, as the platform reads it.
  auto strength = [](double s) { return std::isnan(s) ? 0.0f : static_cast<float>(std::clamp(s, 0.0, 1.0)); };
  return native_platform_->rumble_gamepad(static_cast<std::uint32_t>(gamepad_id), strength(low_frequency),
                                          strength(high_frequency), duration_ms);
}

bool GamepadManager::stop_rumble(std::int64_t gamepad_id) {
  auto pad = connected_pad(gamepad_id);
  if (!native_platform_ || !pad) return false;
  if (gamepad_id < 0 || gamepad_id > std::numeric_limits<std::uint32_t>::max()) return false;
  return native_platform_->stop_gamepad_rumble(static_cast<std::uint32_t>(gamepad_id));
}

}  // namespace tessal::input
