/*
 * Runs the SDL window backend against a live SDL: one test takes window, text input and clipboard
 * through a single backend, another switches full screen where an X server is present. A third
 * checks which text input service the default lookup returns before and after a main window
 * exists. The desktop locks are declared ahead of the backend, so they are released after it is
 * destroyed.
 */
#include "tessal/platform/window_backend.hpp"

#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tessal/core/window.hpp"
#include "tessal/platform/text_input.hpp"
#include "tessal_core/tests/platform/support/sdl_test_helpers.hpp"
#include "tessal_core/tests/platform/support/xdotool.hpp"

namespace tessal::platform {
namespace {

// Returns the text of the exception `f` throws, or "<no error>", so a call that wrongly succeeds
// shows up as a text mismatch.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(SdlWindowBackend, WindowTextInputAndClipboardThroughOnePlatform) {
  tessal_test::XKeyboardLock focus;  // a visible window may take the keyboard focus
  tessal_test::XClipboardLock clipboard;
  SdlWindowBackend backend;
  EXPECT_EQ(error_of([&] { backend.size(); }), "SDL window has not been created");
  EXPECT_EQ(error_of([&] { backend.start(); }), "SDL window has not been created");
  EXPECT_EQ(error_of([&] { backend.native_window_handle(); }), "SDL window has not been created");
  // Clipboard calls need no window, unlike the three calls above.
  backend.set_clipboard_text("");
  EXPECT_EQ(backend.get_clipboard_text(), "");

  backend.create_window("first", 300, 200, true);
  // A second create_window adds no window: one remains, and the steps below act on it.
  backend.create_window("second", 400, 300, true);
  EXPECT_EQ(tessal_test::sdl_windows().size(), 1u);
  backend.show_window();
  backend.set_title("titled");
  EXPECT_STREQ(SDL_GetWindowTitle(tessal_test::sdl_windows()[0]), "titled");
  backend.resize_window(500, 350);
  EXPECT_EQ(backend.size(), std::make_pair(500, 350));
  EXPECT_THROW(backend.resize_window(-1, 10), std::out_of_range);
  EXPECT_TRUE(backend.start());
  EXPECT_TRUE(SDL_IsTextInputActive());
  backend.stop();
  EXPECT_FALSE(SDL_IsTextInputActive());
  backend.set_clipboard_text("copied \xe2\x82\xac");
  EXPECT_EQ(backend.get_clipboard_text(), "copied \xe2\x82\xac");
  // The optional is filled, with 0, rather than nullopt.
  EXPECT_EQ(backend.native_window_handle(), 0u);
}

TEST(SdlWindowBackend, FullScreenRoundTripUnderX) {
  tessal_test::XKeyboardLock focus;  // a visible window may take the keyboard focus
  if (!tessal_test::have_x_server()) GTEST_SKIP() << "needs an X server";
  SdlWindowBackend backend;
  backend.create_window("fs", 320, 240, false);
  backend.set_fullscreen(true);
  SDL_Window* w = tessal_test::sdl_windows()[0];
  EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  backend.set_fullscreen(false);
  // This flag's bit is also part of SDL_WINDOW_FULLSCREEN_DESKTOP, so finding it clear rules out
  // both full-screen modes.
  EXPECT_FALSE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN);
}

TEST(TextInputService, NullServiceBeforeAWindowManagerThenTheManagersBackend) {
  // A manager left by another test would supply its own backend here; the reset at the end does
  // the same for later tests.
  core::WindowManager::reset_instance();
  auto before = core::default_text_input_service();
  ASSERT_NE(dynamic_cast<NullTextInputService*>(before.get()), nullptr);
  EXPECT_FALSE(before->start());
  EXPECT_NO_THROW(before->stop());
  EXPECT_EQ(before->get_clipboard_text(), std::nullopt);
  EXPECT_EQ(error_of([&] { before->set_clipboard_text("x"); }), "Clipboard support is unavailable");

  core::main_window("service", 100, 100, true);
  auto after = core::default_text_input_service();
  // Compared by address: the service must be the window backend object itself.
  EXPECT_EQ(after.get(),
            dynamic_cast<TextInputService*>(core::WindowManager::get_instance().backend().get()));
  EXPECT_NE(dynamic_cast<NullTextInputService*>(before.get()), nullptr)
      << "an earlier lookup keeps its service";
  core::WindowManager::reset_instance();
}

}  // namespace
}  // namespace tessal::platform
