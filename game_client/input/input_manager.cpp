#include "game_client/input/input_manager.hpp"

#include "game_client/configuration/configuration.hpp"

namespace game_client::input {

InputManager::InputManager(tessal::input::GamepadManager* gamepads)
    : gamepads_(gamepads), owner_(std::this_thread::get_id()) {}

void InputManager::process_events(const tessal::platform::EventBatch& events) {
  std::vector<Request> requests;
  std::optional<std::int64_t> active;
  {
    std::lock_guard lock(mutex_);
    for (const auto& event : events) {
      if (event.gamepad_id()) active_ = event.gamepad_id();
    }
    requests.swap(queued_);
    active = active_;
  }
  if (gamepads_ == nullptr || !active) return;
  for (const Request& r : requests) gamepads_->rumble(*active, r.low, r.high, r.duration);
}

bool InputManager::rumble(double low_frequency, double high_frequency, double duration, bool force) {
  std::optional<std::int64_t> active;
  {
    std::lock_guard lock(mutex_);
    active = active_;
  }
  if (!active || gamepads_ == nullptr) return false;
  if (!force && configuration::has_app()) {
    const auto* settings = configuration::app().section("settings");
    if (settings != nullptr && !settings->get_bool("rumble_enabled", true)) return false;
  }
  if (std::this_thread::get_id() != owner_) {
    std::lock_guard lock(mutex_);
    queued_.push_back({low_frequency, high_frequency, duration});
    return true;
  }
  try {
    return gamepads_->rumble(*active, low_frequency, high_frequency, duration);
  } catch (const std::invalid_argument&) {
    return false;  // a duration the pad refuses
  }
}

std::optional<std::int64_t> InputManager::active_gamepad() const {
  std::lock_guard lock(mutex_);
  return active_;
}

}  // namespace game_client::input
