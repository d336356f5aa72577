// SdlEventBackend: the engine's event backend over the native SDL platform.
//
// It polls the native platform (tessal_core's SdlPlatform) and turns every
// native record into an engine Event, so nothing native crosses into engine
// code. It keeps no state between polls: each poll drains SDL's queue once and
// returns every event exactly once.
//
// The native platform object is shared: the window backend creates it and
// builds this backend over it; the gamepad manager reads it back through
// native_platform() for the controller list and rumble. Main thread only (the
// native platform refuses any other thread).
#pragma once

#include <memory>

#include "tessal/platform/backend.hpp"
#include "tessal/platform/events.hpp"
#include "tessal_core/src/platform/native_platform.hpp"

namespace tessal::platform {

using NativePlatform = tessal_core::platform::NativePlatform;
using NativePlatformEvent = tessal_core::platform::NativePlatformEvent;

class SdlEventBackend final : public EventBackend {
 public:
  // Over `native_platform`, or over a new SdlPlatform when none is given (the
  // platform's own errors, such as a second event pump, pass through).
  explicit SdlEventBackend(std::shared_ptr<NativePlatform> native_platform = nullptr);

  // The shared native platform (for services the event contract does not
  // cover, such as rumble).
  const std::shared_ptr<NativePlatform>& native_platform() const { return native_platform_; }

  EventBatch poll_events() override;

  // One native record as an engine Event: an unknown event-type text gives
  // UNKNOWN, key and button names go through the name lookups, negative ids
  // and axes mean "none", `hat` is never set.
  static Event translate(const NativePlatformEvent& native_event);

 private:
  std::shared_ptr<NativePlatform> native_platform_;
};

}  // namespace tessal::platform
