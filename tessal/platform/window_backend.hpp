// The window the engine needs, and its SDL implementation.
//
// WindowBackend is what the window manager drives: the single event source, and
// one application window that is created (hidden or not), shown, titled,
// switched to full screen and resized. The engine is audio-only: the window is
// the target of keyboard focus and text input and the anchor of the
// accessibility bridge; nothing is drawn into it.
//
// SdlWindowBackend implements both WindowBackend and TextInputService over one
// native platform object that it shares with the SdlEventBackend it builds, so
// window, text input, clipboard and the event pump use the same SDL owner.
// Platform failures pass through as std::runtime_error with SDL's text; the
// window and text-input operations throw "SDL window has not been created"
// before create_window. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tessal/platform/backend.hpp"
#include "tessal/platform/sdl_backend.hpp"
#include "tessal/platform/text_input.hpp"

namespace tessal::platform {

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  // The backend's single authoritative event source (same object every time).
  virtual EventBackend& events() = 0;
  virtual void create_window(const std::string& title, int width, int height, bool hidden) = 0;
  virtual void show_window() = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual void resize_window(int width, int height) = 0;
  // The current client size (width, height).
  virtual std::pair<int, int> size() = 0;
  // The OS window handle for the accessibility bridge; nullopt for a backend
  // that has none to offer.
  virtual std::optional<std::uint64_t> native_window_handle() { return std::nullopt; }
  // The window's X11 id (for the braille output); none when there is none.
  virtual std::optional<std::uint64_t> x11_window_id() { return std::nullopt; }
};

class SdlWindowBackend final : public WindowBackend, public TextInputService {
 public:
  // Over `native_platform`, or over a new SdlPlatform when none is given.
  explicit SdlWindowBackend(std::shared_ptr<NativePlatform> native_platform = nullptr);

  SdlEventBackend& events() override { return events_; }
  const std::shared_ptr<NativePlatform>& native_platform() const { return native_platform_; }

  // Sizes must be non-negative (std::out_of_range otherwise).
  void create_window(const std::string& title, int width, int height, bool hidden) override;
  void show_window() override;
  void set_title(const std::string& title) override;
  void set_fullscreen(bool fullscreen) override;
  void resize_window(int width, int height) override;
  std::pair<int, int> size() override;
  std::optional<std::uint64_t> native_window_handle() override;
  std::optional<std::uint64_t> x11_window_id() override;

  // Always true once the platform accepted it (failures throw).
  bool start() override;
  void stop() override;
  std::optional<std::string> get_clipboard_text() override;
  void set_clipboard_text(const std::string& text) override;

 private:
  std::shared_ptr<NativePlatform> native_platform_;
  SdlEventBackend events_;
};

}  // namespace tessal::platform
