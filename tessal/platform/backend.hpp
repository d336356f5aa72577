// The contract of the single authoritative source of platform events.
//
// One backend exists per process. The game controller polls it once per frame
// on the main thread (the thread that owns the platform) and hands the batch
// on; every other component (gamepads, input, scenes, menus, text inputs)
// only observes that batch and never polls a backend or pumps the platform.
#pragma once

#include "tessal/platform/events.hpp"

namespace tessal::platform {

class EventBackend {
 public:
  virtual ~EventBackend() = default;

  // Every event that arrived since the previous call, oldest first, and
  // consumes them: each platform event is returned by exactly one call. An
  // empty batch when nothing is pending. Main thread only.
  virtual EventBatch poll_events() = 0;
};

}  // namespace tessal::platform
