// The application's one window and its single event source.
//
// WindowManager wraps a window backend (SdlWindowBackend unless one is given),
// creates the window when it is built and forwards show, title, full-screen and
// resize requests. It hands out the backend's event source, the text-input and
// clipboard service (the backend itself) and the native window handle.
//
// One manager is registered per process, by the first main_window(); later
// calls return it and ignore their arguments. Until then get_instance() and the
// free functions that need the manager throw std::runtime_error("Window system
// not initialized. Call main_window() first."). The engine is audio-only:
// flip_display() and get_screen() do nothing. Main thread only, except that
// registration itself is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tessal/platform/backend.hpp"
#include "tessal/platform/text_input.hpp"
#include "tessal/platform/window_backend.hpp"

namespace tessal::core {

// Default client size of the window.
constexpr int kDefaultWindowWidth = 592;
constexpr int kDefaultWindowHeight = 460;

class WindowManager {
 public:
  // The registered manager; throws std::runtime_error before main_window().
  static WindowManager& get_instance();
  static bool has_instance();
  // Registers a manager built from these arguments unless one exists; either
  // way returns the registered one. A failed construction registers nothing.
  static WindowManager& create_instance(const std::string& game_name = "", int x = kDefaultWindowWidth,
                                        int y = kDefaultWindowHeight, bool hidden = false,
                                        std::shared_ptr<platform::WindowBackend> backend = nullptr);
  // Drops the registered manager, closing its window and releasing the native
  // platform. For orderly shutdown and for tests; main thread only.
  static void reset_instance();

  // Builds the backend (an SdlWindowBackend when none is given) and creates the
  // window titled `game_name`; does not register the manager.
  WindowManager(std::string game_name, int width, int height, bool hidden = false,
                std::shared_ptr<platform::WindowBackend> backend = nullptr);

  platform::EventBackend& event_backend() { return backend_->events(); }
  const std::shared_ptr<platform::WindowBackend>& backend() const { return backend_; }

  void show();
  // Only recorded: the platform is not told and nothing reads the values.
  void enable_key_repeat(int delay = 1, int interval = 150);
  void disable_key_repeat();
  void set_fullscreen(bool fullscreen = true);
  // Resizes, then stores the size the backend reports (which may differ).
  void resize_window(int width, int height);
  // Sets the title; game_name follows only when the backend accepted it.
  void set_caption(const std::string& caption);
  std::optional<std::uint64_t> native_window_handle();

  int width() const { return width_; }
  int height() const { return height_; }
  const std::string& game_name() const { return game_name_; }
  std::optional<int> key_repeat_delay() const { return key_repeat_delay_; }
  std::optional<int> key_repeat_interval() const { return key_repeat_interval_; }

 private:
  std::shared_ptr<platform::WindowBackend> backend_;
  int width_;
  int height_;
  std::string game_name_;
  std::optional<int> key_repeat_delay_;
  std::optional<int> key_repeat_interval_;
};

// Opens the window on the first call (x, y are the client width and height);
// later calls return the first manager unchanged.
WindowManager& main_window(const std::string& game_name = "", int x = kDefaultWindowWidth,
                           int y = kDefaultWindowHeight, bool hidden = false,
                           std::shared_ptr<platform::WindowBackend> backend = nullptr);
void show_window();
platform::EventBackend& event_backend();
std::optional<std::uint64_t> native_window_handle();
// The manager's backend as a text-input service; nullptr when the backend
// offers none.
std::shared_ptr<platform::TextInputService> text_input_service();
// The service a text field uses: the window manager's backend when a manager
// exists and its backend offers the service, else a new
// platform::NullTextInputService whose refusal is in the player's language.
// Asks anew on every call.
std::shared_ptr<platform::TextInputService> default_text_input_service();
void enable_rate(int delay = 1, int interval = 150);
void disable_rate();
void set_fullscreen(bool fullscreen = true);
void resize_window(int width, int height);
void set_caption(const std::string& caption);
// Deprecated; does nothing.
void get_screen();
// Nothing to present in an audio-only engine; does nothing.
void flip_display();

}  // namespace tessal::core
