// The platform package: backend-neutral platform services.
//
// Applications and engine components depend on the types offered here and
// never on event objects or constants of a windowing backend: Event, EventType,
// GamepadButton, Key, Modifiers, EventBackend, FrameClock, TextInputService,
// WindowBackend and the SDL implementations SdlEventBackend and
// SdlWindowBackend, all in tessal::platform.
#pragma once

#include "tessal/platform/backend.hpp"
#include "tessal/platform/clock.hpp"
#include "tessal/platform/events.hpp"
#include "tessal/platform/sdl_backend.hpp"
#include "tessal/platform/text_input.hpp"
#include "tessal/platform/window_backend.hpp"
