#include "game_client/input/manager.hpp"

#include <cmath>
#include <map>
#include <stdexcept>

#include "game_client/configuration/configuration.hpp"

namespace game_client::input {

namespace {

using tessal::platform::EventType;
using tessal::platform::Key;
using tessal::platform::Modifiers;

// A keyboard binding name taken apart by its prefixes, in their fixed order.
struct ParsedName {
  bool ctrl_up = false;          // plain_
  Modifiers required = Modifiers::NONE;
  int modifier_words = 0;        // how many of ctrl_, shift_
  std::string_view rest;         // what names the key (or the bare modifier)
};

ParsedName parse(std::string_view name) {
  ParsedName p;
  p.rest = name;
  auto take = [&](std::string_view prefix) {
    if (p.rest.substr(0, prefix.size()) != prefix) return false;
    p.rest.remove_prefix(prefix.size());
    return true;
  };
  if (take("plain_")) p.ctrl_up = true;
  if (take("ctrl_")) {
    p.required |= Modifiers::CTRL;
    ++p.modifier_words;
  }
  if (take("shift_")) {
    p.required |= Modifiers::SHIFT;
    ++p.modifier_words;
  }
  return p;
}

bool is_bare_modifier(std::string_view rest) { return rest == "shift" || rest == "ctrl"; }

Key key_of(std::string_view rest) {
  if (rest.substr(0, 6) == "digit_") rest.remove_prefix(6);
  return tessal::platform::key_from_name(rest);
}

bool modifiers_allow(const ParsedName& p, Modifiers modifiers) {
  if (p.required != Modifiers::NONE && (modifiers & p.required) != p.required) return false;
  if (p.ctrl_up && tessal::platform::has(modifiers, Modifiers::CTRL)) return false;
  return true;
}

// -1, 0 or 1 from two opposite directions held together or alone.
double combine(bool positive, bool negative) {
  if (positive == negative) return 0.0;
  return positive ? 1.0 : -1.0;
}

}  // namespace

bool keyboard_binding_active(std::string_view name, const std::set<Key>& keys, Modifiers modifiers) {
  const ParsedName p = parse(name);
  if (!modifiers_allow(p, modifiers)) return false;
  if (p.rest == "shift") return tessal::platform::has(modifiers, Modifiers::SHIFT);
  if (p.rest == "ctrl") return tessal::platform::has(modifiers, Modifiers::CTRL);
  const Key key = key_of(p.rest);
  return key != Key::UNKNOWN && keys.contains(key);
}

InputManager::InputManager(tessal::input::GamepadManager* gamepads)
    : gamepads_(gamepads),
      keyboard_bindings_(configured_keyboard_bindings()),
      gamepad_bindings_(configured_gamepad_bindings()),
      keyboard_axes_(configured_keyboard_axes()),
      platform_thread_id_(std::this_thread::get_id()) {
  set_active(first_connected());
  refresh_rumble_setting();
}

std::optional<std::int64_t> InputManager::active_gamepad_id() const {
  const std::int64_t id = active_gamepad_id_.load();
  if (id == kNoPad) return std::nullopt;
  return id;
}

void InputManager::set_active(std::optional<std::int64_t> id) { active_gamepad_id_.store(id ? *id : kNoPad); }

std::optional<std::int64_t> InputManager::first_connected() const {
  if (gamepads_ == nullptr) return std::nullopt;
  auto pads = gamepads_->gamepads();
  if (pads.empty()) return std::nullopt;
  return pads.front()->id;
}

void InputManager::refresh_rumble_setting() {
  bool enabled = true;
  if (configuration::has_app()) {
    if (const auto* settings = configuration::app().section("settings")) {
      enabled = settings->get_bool("rumble_enabled", true);
    }
  }
  rumble_enabled_.store(enabled);
}

void InputManager::process_events(const tessal::platform::EventBatch& events) {
  for (const auto& event : events) {
    switch (event.type()) {
      case EventType::KEY_DOWN:
        keys_.insert(event.key());
        modifiers_ = event.modifiers();
        break;
      case EventType::KEY_UP:
        keys_.erase(event.key());
        modifiers_ = event.modifiers();
        break;
      case EventType::GAMEPAD_CONNECTED:
        if (!active_gamepad_id() && event.gamepad_id()) set_active(event.gamepad_id());
        break;
      case EventType::GAMEPAD_DISCONNECTED:
        // The gamepad manager's hook ran first: the list no longer holds it.
        if (event.gamepad_id() && event.gamepad_id() == active_gamepad_id()) set_active(first_connected());
        break;
      case EventType::WINDOW_FOCUS_LOST:
        keys_.clear();
        modifiers_ = Modifiers::NONE;
        break;
      default:
        break;
    }
  }
  refresh_rumble_setting();
  snapshot();
  drain_rumble_requests();
}

void InputManager::reload_bindings() {
  keyboard_bindings_ = configured_keyboard_bindings();
  gamepad_bindings_ = configured_gamepad_bindings();
  keyboard_axes_ = configured_keyboard_axes();
  snapshot();
}

void InputManager::clear_keyboard_state() {
  keys_.clear();
  modifiers_ = Modifiers::NONE;
  snapshot();
}

std::set<std::string_view> InputManager::effective_keyboard_names() const {
  struct Candidate {
    std::string_view name;
    Key key;  // UNKNOWN for the bare modifiers, which are never hidden
    int modifier_words;
  };
  std::vector<Candidate> candidates;
  std::map<Key, int> most_words;
  auto consider = [&](std::string_view name) {
    if (!keyboard_binding_active(name, keys_, modifiers_)) return;
    const ParsedName p = parse(name);
    const Key key = is_bare_modifier(p.rest) ? Key::UNKNOWN : key_of(p.rest);
    candidates.push_back({name, key, p.modifier_words});
    if (key != Key::UNKNOWN) {
      auto [it, fresh] = most_words.try_emplace(key, p.modifier_words);
      if (!fresh && p.modifier_words > it->second) it->second = p.modifier_words;
    }
  };
  for (const auto& [name, action] : keyboard_bindings_) consider(name);
  for (const auto& [name, axis] : keyboard_axes_) consider(name);
  std::set<std::string_view> active;
  for (const Candidate& c : candidates) {
    if (c.key == Key::UNKNOWN || c.modifier_words == most_words[c.key]) active.insert(c.name);
  }
  return active;
}

ActionSet InputManager::keyboard_actions(const std::set<std::string_view>& active) const {
  ActionSet out;
  for (const auto& [name, action] : keyboard_bindings_) {
    if (active.contains(name)) out.insert(action);
  }
  return out;
}

std::tuple<double, double, double> InputManager::keyboard_axes_values(const std::set<std::string_view>& active) const {
  std::set<std::string_view> axes;
  for (const auto& [name, axis] : keyboard_axes_) {
    if (active.contains(name)) axes.insert(axis);
  }
  const double strafe = combine(axes.contains("strafe_right"), axes.contains("strafe_left"));
  const double forward = combine(axes.contains("forward"), axes.contains("backward"));
  const double turn = combine(axes.contains("turn_right"), axes.contains("turn_left"));
  return {strafe, forward, turn};
}

InputManager::GamepadState InputManager::gamepad_state() {
  GamepadState state;
  const auto id = active_gamepad_id();
  if (!id || gamepads_ == nullptr) return state;
  auto pad = gamepads_->get(*id);
  if (!pad || !pad->connected) return state;
  for (const auto& [name, action] : gamepad_bindings_) {
    bool active = false;
    if (name == "right_trigger" || name == "left_trigger") {
      active = pad->trigger_pressed(TRIGGER_PRESS, TRIGGER_RELEASE, name == "right_trigger");
    } else {
      active = pad->is_pressed(tessal::platform::gamepad_button_from_name(name));
    }
    if (active) state.actions.insert(action);
  }
  const auto direction = pad->stable_stick_direction(LEFT_STICK_ENTER, LEFT_STICK_EXIT);
  if (!direction.neutral()) {
    const auto [x, y] = pad->left_stick();
    // Cardinal movement: the dominant raw axis alone moves; a diagonal walks.
    if (std::fabs(x) > std::fabs(y)) {
      state.strafe = static_cast<double>(direction.x);
    } else {
      state.forward = -static_cast<double>(direction.y);  // negative y is up
    }
  }
  state.turn = pad->stick_with_deadzone(TURN_DEADZONE, true).first;
  return state;
}

void InputManager::snapshot() {
  const auto active = effective_keyboard_names();
  const ActionSet keyboard = keyboard_actions(active);
  const GamepadState pad = gamepad_state();
  const ActionSet held = keyboard | pad.actions;
  const ActionSet previous = player_input_.held();
  auto [strafe, forward, turn] = keyboard_axes_values(active);
  if (pad.strafe != 0.0 || pad.forward != 0.0) {
    strafe = pad.strafe;
    forward = pad.forward;
  }
  if (pad.turn != 0.0) turn = pad.turn;
  player_input_ = PlayerInput(held, held.minus(previous), previous.minus(held), strafe, forward, turn);
}

bool InputManager::rumble(double low_frequency, double high_frequency, double duration, bool force) {
  if (!active_gamepad_id()) return false;
  const bool owner = std::this_thread::get_id() == platform_thread_id_;
  if (!force) {
    if (owner) refresh_rumble_setting();
    if (!rumble_enabled_.load()) return false;
  }
  if (!owner) {
    std::lock_guard lock(pending_mutex_);
    pending_rumble_.emplace_back(low_frequency, high_frequency, duration);
    return true;
  }
  return rumble_now(low_frequency, high_frequency, duration);
}

bool InputManager::rumble_now(double low_frequency, double high_frequency, double duration) {
  const auto id = active_gamepad_id();
  if (!id || gamepads_ == nullptr) return false;
  return gamepads_->rumble(*id, low_frequency, high_frequency, duration);
}

void InputManager::drain_rumble_requests() {
  if (std::this_thread::get_id() != platform_thread_id_) return;
  std::deque<Rumble> requests;
  {
    std::lock_guard lock(pending_mutex_);
    requests.swap(pending_rumble_);
  }
  for (const auto& [low, high, duration] : requests) {
    try {
      rumble_now(low, high, duration);
    } catch (const std::invalid_argument&) {
      // A caller passed a negative duration: that request is dropped.
    }
  }
}

}  // namespace game_client::input
