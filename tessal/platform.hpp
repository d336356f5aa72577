// The platform package: backend-neutral platform services.
//
// Applications and engine components depend on the types offered here, never
// on event objects or constants of a windowing backend: Event, EventType,
// Key, Modifiers, GamepadButton, EventBackend and FrameClock (the SDL
// backends and the text-input service join this list as they are built).
#pragma once

#include "tessal/platform/backend.hpp"  // IWYU pragma: export
#include "tessal/platform/clock.hpp"    // IWYU pragma: export
#include "tessal/platform/events.hpp"   // IWYU pragma: export
