// The client's input manager, as far as the shell needs it: the active
// gamepad and rumble from any thread.
//
// Stand-in for the input work's InputManager (same names, same thread rule):
// the thread that creates it (the main loop's) is the only one that touches
// the gamepads; rumble requests from other threads are queued and performed
// by the next process_events.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tessal/input/gamepad.hpp"
#include "tessal/platform/events.hpp"

namespace game_client::input {

class InputManager {
 public:
  explicit InputManager(tessal::input::GamepadManager* gamepads);

  // One frame's events: the pad that last sent an event becomes the active
  // one; queued rumble requests are performed.
  void process_events(const tessal::platform::EventBatch& events);

  // False when no pad is active, or when `force` is false and rumble is
  // switched off in the settings; true when queued from another thread;
  // otherwise the gamepad manager's answer.
  bool rumble(double low_frequency = 0.5, double high_frequency = 0.5, double duration = 0.08, bool force = false);

  std::optional<std::int64_t> active_gamepad() const;

 private:
  struct Request {
    double low, high, duration;
  };
  tessal::input::GamepadManager* gamepads_;
  std::thread::id owner_;
  mutable std::mutex mutex_;
  std::optional<std::int64_t> active_;
  std::vector<Request> queued_;
};

}  // namespace game_client::input
