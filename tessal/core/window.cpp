/*
 * Keeps the registered WindowManager behind a mutex and routes the free functions to it.
 * main_window() ends in create_instance(), which builds the manager, and with it the window, on
 * the first call. The functions that need a manager look it up afresh on each call, so they throw
 * before that and again after reset_instance(). A resize or a new title goes to the backend first
 * and is stored afterwards.
 */
#include "tessal/core/window.hpp"

#include <mutex>
#include <stdexcept>

#include "tessal/core/i18n.hpp"
#include "tessal/core/output_backends.hpp"

namespace tessal::core {

namespace {
// Guards the pointer below, not the manager behind it: callers go on using the returned reference
// after the lock is released, and reset_instance() ends that reference's validity.
std::mutex g_instance_mutex;
std::unique_ptr<WindowManager> g_instance;
constexpr const char* kNotInitialized = "Window system not initialized. Call main_window() first.";
}  // namespace

WindowManager& WindowManager::get_instance() {
  std::lock_guard lock(g_instance_mutex);
  if (!g_instance) throw std::runtime_error(kNotInitialized);
  return *g_instance;
}

bool WindowManager::has_instance() {
  std::lock_guard lock(g_instance_mutex);
  return g_instance != nullptr;
}

WindowManager& WindowManager::create_instance(const std::string& game_name, int x, int y, bool hidden,
                                              std::shared_ptr<platform::WindowBackend> backend) {
  // Held through the whole construction so that two first callers cannot both open a window. The
  // mutex is not recursive, so code run under it, such as the backend's create_window(), must not
  // call get_instance() or has_instance().
  std::lock_guard lock(g_instance_mutex);
  if (!g_instance) {
    g_instance = std::make_unique<WindowManager>(game_name, x, y, hidden, std::move(backend));
    // Braille shows the game's texts in the game's window, as desktop
    // braille clients do.
    output::set_braille_window(g_instance->backend()->x11_window_id());
  }
  return *g_instance;
}

void WindowManager::reset_instance() {
  // Declared outside the locked block so that the manager is destroyed at the end of the function,
  // after the mutex is free and after braille has been told to forget the window. With no manager
  // registered, braille is left alone.
  std::unique_ptr<WindowManager> dropped;
  {
    std::lock_guard lock(g_instance_mutex);
    dropped.swap(g_instance);
  }
  if (dropped) output::forget_braille_window();
}

WindowManager::WindowManager(std::string game_name, int width, int height, bool hidden,
                             std::shared_ptr<platform::WindowBackend> backend)
    : backend_(backend ? std::move(backend) : std::make_shared<platform::SdlWindowBackend>()),
      width_(width),
      height_(height),
      game_name_(std::move(game_name)) {
  // Reads the member because the parameter has been moved from. An exception here ends the
  // construction, so create_instance() never stores a manager.
  backend_->create_window(game_name_, width_, height_, hidden);
}

void WindowManager::show() { backend_->show_window(); }

void WindowManager::enable_key_repeat(int delay, int interval) {
  key_repeat_delay_ = delay;
  key_repeat_interval_ = interval;
}

void WindowManager::disable_key_repeat() {
  key_repeat_delay_.reset();
  key_repeat_interval_.reset();
}

void WindowManager::set_fullscreen(bool fullscreen) { backend_->set_fullscreen(fullscreen); }

void WindowManager::resize_window(int width, int height) {
  backend_->resize_window(width, height);
  auto [w, h] = backend_->size();
  width_ = w;
  height_ = h;
}

void WindowManager::set_caption(const std::string& caption) {
  backend_->set_title(caption);
  game_name_ = caption;
}

std::optional<std::uint64_t> WindowManager::native_window_handle() {
  return backend_->native_window_handle();
}

WindowManager& main_window(const std::string& game_name, int x, int y, bool hidden,
                           std::shared_ptr<platform::WindowBackend> backend) {
  return WindowManager::create_instance(game_name, x, y, hidden, std::move(backend));
}

void show_window() { WindowManager::get_instance().show(); }

platform::EventBackend& event_backend() { return WindowManager::get_instance().event_backend(); }

std::optional<std::uint64_t> native_window_handle() {
  return WindowManager::get_instance().native_window_handle();
}

std::shared_ptr<platform::TextInputService> text_input_service() {
  // The cast shares ownership with the backend, so a caller that keeps the service keeps the
  // backend alive even after reset_instance().
  return std::dynamic_pointer_cast<platform::TextInputService>(WindowManager::get_instance().backend());
}

std::shared_ptr<platform::TextInputService> default_text_input_service() {
  // Checked first because text_input_service() throws when no manager is registered.
  if (WindowManager::has_instance()) {
    if (auto service = text_input_service()) return service;
  }
  // Spoken inside the field's "Failed to copy: {0}".
  return std::make_shared<platform::NullTextInputService>(i18n::_("Clipboard support is unavailable"));
}

void enable_rate(int delay, int interval) {
  WindowManager::get_instance().enable_key_repeat(delay, interval);
}

void disable_rate() { WindowManager::get_instance().disable_key_repeat(); }

void set_fullscreen(bool fullscreen) { WindowManager::get_instance().set_fullscreen(fullscreen); }

void resize_window(int width, int height) { WindowManager::get_instance().resize_window(width, height); }

void set_caption(const std::string& caption) { WindowManager::get_instance().set_caption(caption); }

void get_screen() {}

void flip_display() {}

}  // namespace tessal::core
