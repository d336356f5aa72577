/*
 * Turns SDL device indexes into open controllers keyed by instance id, and describes them as event
 * records. The index is used only while a controller is being opened. Later calls go by the id,
 * which stays the same when other devices come or go.
 */
#include "tessal_core/src/platform/gamepad_table.hpp"

#include <array>

namespace tessal_core::platform {

namespace {
// SDL writes a GUID as 32 hex digits plus the terminator.
constexpr int kGuidTextSize = 33;

std::string controller_name(SDL_GameController* controller) {
  const char* name = SDL_GameControllerName(controller);
  // SDL may have no name for a controller, and building a std::string from null is undefined.
  return name != nullptr ? name : "";
}
}  // namespace

std::optional<NativePlatformEvent> GamepadTable::arrive(int device_index) {
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
  // An invalid index yields id -1. A repeated arrival stops here, before a second open that
  // nothing would close.
  if (id < 0 || open_.count(id) != 0) return std::nullopt;
  SdlHold hold(SDL_INIT_GAMECONTROLLER);
  SDL_GameController* controller = SDL_GameControllerOpen(device_index);
  if (controller == nullptr) {
    SDL_ClearError();  // not reported: the controller is simply not opened
    return std::nullopt;
  }
  std::array<char, kGuidTextSize> guid{};
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device_index), guid.data(), kGuidTextSize);

  NativePlatformEvent::Fields f;
  f.event_type = "gamepad_connected";
  f.gamepad_id = id;
  f.device_name = controller_name(controller);
  f.device_guid = guid.data();
  // Open can be neither copied nor moved, so try_emplace builds it inside the map node.
  open_.try_emplace(id, std::move(hold), controller);
  return NativePlatformEvent(std::move(f));
}

// An unknown id erases nothing.
void GamepadTable::remove(std::int64_t instance_id) { open_.erase(instance_id); }

std::vector<NativePlatformEvent> GamepadTable::list() const {
  std::vector<NativePlatformEvent> out;
  out.reserve(open_.size());
  for (const auto& [id, pad] : open_) {
    NativePlatformEvent::Fields f;
    f.event_type = "gamepad_connected";
    f.gamepad_id = id;
    f.device_name = controller_name(pad.controller);
    out.emplace_back(std::move(f));
  }
  return out;
}

bool GamepadTable::rumble(std::int64_t instance_id, std::uint16_t low, std::uint16_t high,
                          std::uint32_t duration_ms) {
  auto it = open_.find(instance_id);
  if (it == open_.end()) return false;
  return SDL_GameControllerRumble(it->second.controller, low, high, duration_ms) == 0;
}

}  // namespace tessal_core::platform
