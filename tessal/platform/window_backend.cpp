/*
 * Forwards window, text input and clipboard calls to one shared native platform, checking sizes on
 * the way because the engine uses int and the platform unsigned values.
 */
#include "tessal/platform/window_backend.hpp"

#include <stdexcept>

#include "tessal_core/src/platform/sdl_platform.hpp"

namespace tessal::platform {

namespace {
// The check must precede the cast, which would turn -1 into 4294967295. Zero passes. `name` tells
// the caller which size was wrong, as in "width must not be negative: -1".
std::uint32_t extent(int value, const char* name) {
  if (value < 0)
    throw std::out_of_range(std::string(name) + " must not be negative: " + std::to_string(value));
  return static_cast<std::uint32_t>(value);
}
}  // namespace

// The parameter may be moved from in the first initialiser, so events_ is built from the member
// instead. That needs native_platform_ declared before events_ in the class, since members are
// initialised in declaration order; swapping them would hand events_ an unbuilt pointer.
SdlWindowBackend::SdlWindowBackend(std::shared_ptr<NativePlatform> native_platform)
    : native_platform_(native_platform ? std::move(native_platform)
                                       : std::make_shared<tessal_core::platform::SdlPlatform>()),
      events_(native_platform_) {}

void SdlWindowBackend::create_window(const std::string& title, int width, int height, bool hidden) {
  native_platform_->create_window(title, extent(width, "width"), extent(height, "height"), hidden);
}

void SdlWindowBackend::show_window() { native_platform_->show_window(); }

void SdlWindowBackend::set_title(const std::string& title) { native_platform_->set_title(title); }

void SdlWindowBackend::set_fullscreen(bool fullscreen) { native_platform_->set_fullscreen(fullscreen); }

void SdlWindowBackend::resize_window(int width, int height) {
  native_platform_->resize_window(extent(width, "width"), extent(height, "height"));
}

std::pair<int, int> SdlWindowBackend::size() { return native_platform_->window_size(); }

std::optional<std::uint64_t> SdlWindowBackend::native_window_handle() {
  return native_platform_->native_window_handle();
}

std::optional<std::uint64_t> SdlWindowBackend::x11_window_id() { return native_platform_->x11_window_id(); }

bool SdlWindowBackend::start() {
  native_platform_->start_text_input();
  return true;
}

void SdlWindowBackend::stop() { native_platform_->stop_text_input(); }

std::optional<std::string> SdlWindowBackend::get_clipboard_text() {
  return native_platform_->clipboard_text();
}

void SdlWindowBackend::set_clipboard_text(const std::string& text) {
  native_platform_->set_clipboard_text(text);
}

}  // namespace tessal::platform
