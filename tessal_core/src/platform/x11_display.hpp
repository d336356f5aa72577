// The X display under SDL's window, and its loss.
//
// When the X connection breaks (the X server ends: a desktop's logout, a
// shutdown, a killed Xvfb), Xlib's own handler ends the process from inside
// whichever Xlib call met it: exit(1), which runs the static destructors,
// whose window destruction then waits in XIfEvent for an event the dead
// display never sends, spinning for good. Instead the platform installs
// handlers that record the loss and let Xlib's call return: from then on
// every Xlib call on that display returns at once, except those that wait
// for an event, which loop. So after a loss the platform reports a quit,
// makes no window call that waits on the display, and leaves the window and
// SDL's video subsystem as they are at its end (the process is ending).
//
// Closing a window on a live display waits too: SDL withdraws it and waits
// for its UnmapNotify. prepare_destruction() withdraws it first and lets SDL
// see it hidden, so SDL_DestroyWindow sends its requests and waits for
// nothing; a server that stops answering and ends meanwhile is a loss.
//
// All of it is a no-op on any other video driver. Main thread only (SDL's).
// Logger: "tessal_core.platform".
#pragma once

#include <cstdint>
#include <optional>

struct SDL_Window;

namespace tessal_core::platform::x11_display {

// Watches the display of `window` when it is on X11.
void watch(SDL_Window* window);

// Whether a watched X connection broke.
bool lost();

// The X11 id of `window`; none on another video driver.
std::optional<std::uint64_t> window_id(SDL_Window* window);

// Before SDL_DestroyWindow(window): true when SDL may destroy it without
// waiting on the display; false when the X connection is broken (before or
// during the preparation): the window must then be left as it is.
bool prepare_destruction(SDL_Window* window);

}  // namespace tessal_core::platform::x11_display
