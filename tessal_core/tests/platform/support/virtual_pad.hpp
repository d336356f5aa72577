// A virtual SDL game controller for tests (header-only so engine tests can use
// it too). Attaching needs SDL's joystick subsystem; the pad takes its own hold
// on it so it can be attached before or after the platform object exists.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessal_test {

class VirtualPad {
 public:
  // SDL's game-controller button and axis counts.
  static constexpr int kButtons = 15;
  static constexpr int kAxes = 6;

  explicit VirtualPad(const char* name = "Test Virtual Pad") {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) throw std::runtime_error(SDL_GetError());
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = kAxes;
    desc.nbuttons = kButtons;
    desc.name = name;
    desc.userdata = this;
    desc.Rumble = &VirtualPad::on_rumble;
    device_index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (device_index_ < 0) {
      SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
      throw std::runtime_error(SDL_GetError());
    }
    instance_id_ = SDL_JoystickGetDeviceInstanceID(device_index_);
    joystick_ = SDL_JoystickOpen(device_index_);
    if (joystick_ == nullptr) throw std::runtime_error(SDL_GetError());
  }
  ~VirtualPad() { detach(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  std::int64_t instance_id() const { return instance_id_; }

  // Values reach SDL's event queue at the next pump (a platform poll).
  void set_axis(int axis, std::int16_t value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
  void set_button(int button, bool down) { SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0); }

  void detach() {
    if (joystick_ == nullptr) return;
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == instance_id_) SDL_JoystickDetachVirtual(i);
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  // Every (low, high) motor pair the pad was asked for, oldest first.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> rumbles() const {
    std::lock_guard lock(mutex_);
    return rumbles_;
  }

 private:
  static int SDLCALL on_rumble(void* self, Uint16 low, Uint16 high) {
    auto* pad = static_cast<VirtualPad*>(self);
    std::lock_guard lock(pad->mutex_);
    pad->rumbles_.emplace_back(low, high);
    return 0;
  }

  int device_index_ = -1;
  std::int64_t instance_id_ = -1;
  SDL_Joystick* joystick_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> rumbles_;
};

}  // namespace tessal_test
