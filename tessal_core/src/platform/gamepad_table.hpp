// The game controllers an SdlPlatform holds open, by joystick instance id.
//
// Internal to the platform (SDL types appear here). Each open controller keeps
// one hold on SDL's game-controller subsystem and is closed when it leaves the
// table or the table is destroyed. Thread-bound like its platform object.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "tessal_core/src/platform/native_platform_event.hpp"
#include "tessal_core/src/platform/sdl_hold.hpp"

namespace tessal_core::platform {

class GamepadTable {
 public:
  GamepadTable() = default;
  GamepadTable(const GamepadTable&) = delete;
  GamepadTable& operator=(const GamepadTable&) = delete;

  // Opens the controller at an SDL device index unless its id is already open.
  // Returns its "gamepad_connected" record (timestamp 0) when it was opened now;
  // nothing when it was already open or SDL refuses to open it.
  std::optional<NativePlatformEvent> arrive(int device_index);

  // Closes and forgets the controller with that instance id, if open.
  void remove(std::int64_t instance_id);
  // Closes every open controller.
  void clear() { open_.clear(); }

  // One "gamepad_connected" record per open controller (no GUID, timestamp 0).
  std::vector<NativePlatformEvent> list() const;

  // SDL_GameControllerRumble on an open controller; false for an unknown id or
  // when SDL refuses.
  bool rumble(std::int64_t instance_id, std::uint16_t low, std::uint16_t high, std::uint32_t duration_ms);

 private:
  struct Open {
    Open(SdlHold h, SDL_GameController* c) : hold(std::move(h)), controller(c) {}
    ~Open() {
      if (controller != nullptr) SDL_GameControllerClose(controller);
    }
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    SdlHold hold;  // declared first: released after the controller is closed
    SDL_GameController* controller;
  };
  std::map<std::int64_t, Open> open_;
};

}  // namespace tessal_core::platform
