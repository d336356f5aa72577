// Compiled on its own, outside the library's unity batches: Xlib's header
// defines macros (None, Bool, Status, True, ...) that must not reach other
// files.
#include "tessal_core/src/platform/x11_display.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>

#include "tessal_core/src/support/log.hpp"

namespace tessal_core::platform::x11_display {
namespace {

std::atomic<bool> g_lost{false};
std::once_flag g_handler_installed;

int on_io_error(Display* display) {
  g_lost.store(true);
  tessal_core::log::get("tessal_core.platform")
      ->warn("The X connection to {} is broken (the window system ended); the window is left as it is",
             DisplayString(display));
  return 0;
}

// Xlib calls this after the handler above, by default to end the process.
// Returning leaves the display unusable, every later call on it returning at
// once, and the game ends by its own path.
void on_io_error_exit(Display*, void*) {}

struct X11Window {
  Display* display = nullptr;
  ::Window window = 0;
};

bool x11_window_of(SDL_Window* window, X11Window& out) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return false;
  out.display = info.info.x11.display;
  out.window = info.info.x11.window;
  return out.display != nullptr;
}

}  // namespace

void watch(SDL_Window* window) {
  X11Window x;
  if (!x11_window_of(window, x)) return;
  std::call_once(g_handler_installed, [] { XSetIOErrorHandler(on_io_error); });
  // Per display, and SDL opens a new one each time its video starts.
  XSetIOErrorExitHandler(x.display, on_io_error_exit, nullptr);
}

bool lost() { return g_lost.load(); }

std::optional<std::uint64_t> window_id(SDL_Window* window) {
  X11Window x;
  if (!x11_window_of(window, x)) return std::nullopt;
  return static_cast<std::uint64_t>(x.window);
}

bool prepare_destruction(SDL_Window* window) {
  X11Window x;
  if (!x11_window_of(window, x)) return true;
  if (lost()) return false;
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0) {
    // XSync returns (with the loss recorded) when the connection breaks;
    // after it, the UnmapNotify is in Xlib's queue, and the pump hands it to
    // SDL, which marks the window hidden and so does not withdraw it itself.
    XWithdrawWindow(x.display, x.window, DefaultScreen(x.display));
    XSync(x.display, False);
    if (!lost()) SDL_PumpEvents();
  }
  return !lost();
}

}  // namespace tessal_core::platform::x11_display
