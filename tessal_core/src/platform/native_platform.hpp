// The operations the engine needs of its native platform.
//
// SdlPlatform is the one real implementation; the interface exists so that the
// engine's backends can be exercised with a scripted stand-in and so another
// windowing library could be slotted in. Every implementation is bound to the
// thread that created it (the main loop's thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessal_core/src/platform/native_platform_event.hpp"

namespace tessal_core::platform {

class NativePlatform {
 public:
  virtual ~NativePlatform() = default;

  // Window. Every operation but create_window needs a window and throws
  // std::runtime_error("SDL window has not been created") without one.
  virtual void create_window(const std::string& title, std::uint32_t width, std::uint32_t height,
                             bool hidden) = 0;
  virtual void show_window() = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual void resize_window(std::uint32_t width, std::uint32_t height) = 0;
  virtual std::pair<int, int> window_size() = 0;
  // The OS handle of the window for the accessibility bridge; 0 where the
  // platform has none (everywhere but Windows).
  virtual std::uint64_t native_window_handle() = 0;
  // The window's X11 id, for the braille output (BrlAPI places a client by
  // the window it shows in); none without a window or on another window
  // system.
  virtual std::optional<std::uint64_t> x11_window_id() { return std::nullopt; }

  // Text input (needs a window) and clipboard (needs none).
  virtual void start_text_input() = 0;
  virtual void stop_text_input() = 0;
  virtual std::string clipboard_text() = 0;
  virtual void set_clipboard_text(const std::string& text) = 0;

  // Every pending event, oldest first; each is returned by exactly one call.
  virtual std::vector<NativePlatformEvent> poll_events() = 0;

  // Game controllers held open by the platform.
  virtual std::vector<NativePlatformEvent> connected_gamepads() = 0;
  virtual bool rumble_gamepad(std::uint32_t gamepad_id, float low_frequency, float high_frequency,
                              std::uint32_t duration_ms) = 0;
  virtual bool stop_gamepad_rumble(std::uint32_t gamepad_id) = 0;
};

}  // namespace tessal_core::platform
