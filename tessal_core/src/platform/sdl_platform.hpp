// SdlPlatform: the process's single owner of SDL and its only event pump.
//
// It holds SDL with the joystick, game-controller, event and video subsystems,
// at most one window and a table of the game controllers it has opened. It
// hands out no SDL handles or SDL events: events become NativePlatformEvent
// records, windows and controllers are addressed through this object.
//
// Rules the object enforces:
// - Only one SdlPlatform may exist at a time (there is one SDL event queue); a
//   second construction throws std::runtime_error and leaves the first intact.
// - It is bound to the thread that created it. Any call from another thread
//   throws ThreadBindingError before doing anything, and the object stays
//   usable from its own thread. Destroying it on another thread releases
//   nothing (SDL may not be shut down there) and logs an error.
// - SDL runs on one thread at a time: constructing while SDL is in use by
//   another thread fails.
// - On X11 a broken X connection (the window system ended) comes as one
//   "quit" event; from then on no window call waits on the display, and the
//   end leaves the window and SDL's video as they are (x11_display.hpp).
// Failures that SDL reports become std::runtime_error carrying SDL's error text.
#pragma once

#include <memory>
#include <stdexcept>
#include <thread>

#include "tessal_core/src/platform/native_platform.hpp"

namespace tessal_core::platform {

// Use of a thread-bound object from a thread that does not own it: a
// programming error, kept apart from the runtime failures SDL reports.
class ThreadBindingError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class SdlPlatform final : public NativePlatform {
 public:
  SdlPlatform();
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  // Creates the window (client size, hidden or not) and makes it the one
  // window; an earlier window is closed only once the new one exists.
  void create_window(const std::string& title, std::uint32_t width, std::uint32_t height,
                     bool hidden) override;
  void show_window() override;
  void set_title(const std::string& title) override;
  void set_fullscreen(bool fullscreen) override;
  void resize_window(std::uint32_t width, std::uint32_t height) override;
  std::pair<int, int> window_size() override;
  std::uint64_t native_window_handle() override;
  std::optional<std::uint64_t> x11_window_id() override;

  void start_text_input() override;
  void stop_text_input() override;
  std::string clipboard_text() override;
  void set_clipboard_text(const std::string& text) override;

  std::vector<NativePlatformEvent> poll_events() override;

  std::vector<NativePlatformEvent> connected_gamepads() override;
  // Non-blocking rumble of one open controller; false for an id that is not
  // open or a controller that refuses (no motors).
  bool rumble_gamepad(std::uint32_t gamepad_id, float low_frequency, float high_frequency,
                      std::uint32_t duration_ms) override;
  bool stop_gamepad_rumble(std::uint32_t gamepad_id) override;

 private:
  struct State;
  void check_thread() const;
  State& with_window();

  std::thread::id owner_;
  std::unique_ptr<State> state_;
};

}  // namespace tessal_core::platform
