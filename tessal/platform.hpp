// The platform package: backend-neutral platform services.
//
// Applications and engine components depend on the types offered here, never
// on event objects or constants of a windowing backend: Event, EventType,
// Key, Modifiers, GamepadButton, EventBackend, FrameClock, TextInputService,
// WindowBackend and the SDL implementations SdlEventBackend and
// SdlWindowBackend.
#pragma once

#include "tessal/platform/backend.hpp"         // IWYU pragma: export
#include "tessal/platform/clock.hpp"           // IWYU pragma: export
#include "tessal/platform/events.hpp"          // IWYU pragma: export
#include "tessal/platform/sdl_backend.hpp"     // IWYU pragma: export
#include "tessal/platform/text_input.hpp"      // IWYU pragma: export
#include "tessal/platform/window_backend.hpp"  // IWYU pragma: export
