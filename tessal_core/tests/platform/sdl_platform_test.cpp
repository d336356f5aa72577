/*
 * Exercises the platform object against the real SDL library: its lifetime, window, clipboard and
 * event queue. A test builds a platform, drives it through its methods or pushes raw events into
 * SDL's queue, and compares the results with what SDL itself reports. Since one platform may exist
 * at a time, each is a local that must be destroyed before the next is built. Tests that count
 * events poll once beforehand to empty the queue. Locks on the shared keyboard focus and clipboard
 * are taken before the platform, so they outlast it.
 */
#include "tessal_core/src/platform/sdl_platform.hpp"

#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tessal_core/tests/platform/support/sdl_test_helpers.hpp"
#include "tessal_core/tests/platform/support/xdotool.hpp"

namespace tessal_core::platform {
namespace {

using tessal_test::push_key;
using tessal_test::push_text;
using tessal_test::push_type;
using tessal_test::sdl_windows;
using ::testing::HasSubstr;

// Turns a refusal into a string to compare. A call that wrongly succeeds gives "<no error>", which
// fails with a readable message; an exception of another type passes through and fails the test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(SdlPlatform, OnlyOneMayExistAndANewOneAfterTheFirstIsGone) {
  {
    SdlPlatform first;
    // The failed constructor must not tear down the SDL state that the first platform holds, which
    // is why a window is created and measured afterwards.
    EXPECT_THAT(error_of([] { SdlPlatform second; }), HasSubstr("only one SDL event queue owner"));
    first.create_window("still works", 64, 48, true);
    EXPECT_EQ(first.window_size(), std::make_pair(64, 48));
  }
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u) << "SDL fully shut down with its last holder";
  // A new platform on another thread once the first is gone.
  std::string error = "<none>";
  // An exception that leaves a thread's function ends the whole process, so it is caught here and
  // carried out as text. The join makes the string ready to read.
  std::thread([&] {
    try {
      SdlPlatform again;
      again.poll_events();
    } catch (const std::exception& e) {
      error = e.what();
    }
  }).join();
  EXPECT_EQ(error, "<none>");
  // Succeeds only if the platform on the other thread released SDL and left no lasting tie to that
  // thread.
  SdlPlatform back_on_main;
}

TEST(SdlPlatform, WindowOperationsNeedAWindowButClipboardAndPollDoNot) {
  tessal_test::XClipboardLock clipboard;
  SdlPlatform p;
  // Wrapped in lambdas so that each call runs inside error_of, one at a time.
  const std::function<void()> needs_window[] = {
      [&] { p.show_window(); },         [&] { p.set_title("x"); },   [&] { p.set_fullscreen(true); },
      [&] { p.resize_window(10, 10); }, [&] { p.window_size(); },    [&] { p.native_window_handle(); },
      [&] { p.start_text_input(); },    [&] { p.stop_text_input(); }};
  for (const auto& f : needs_window) EXPECT_EQ(error_of(f), "SDL window has not been created");
  EXPECT_NO_THROW(p.poll_events());
  EXPECT_NO_THROW(p.set_clipboard_text("no window needed"));
  EXPECT_EQ(p.clipboard_text(), "no window needed");
}

TEST(SdlPlatform, HiddenWindowStaysHiddenUntilShownAndASecondReplacesIt) {
  tessal_test::XKeyboardLock focus;  // a visible window may take the keyboard focus
  SdlPlatform p;
  p.create_window("first", 592, 460, true);
  ASSERT_EQ(sdl_windows().size(), 1u);
  SDL_Window* first = sdl_windows()[0];
  EXPECT_TRUE(SDL_GetWindowFlags(first) & SDL_WINDOW_HIDDEN);
  p.show_window();
  EXPECT_TRUE(SDL_GetWindowFlags(first) & SDL_WINDOW_SHOWN);

  p.create_window("second", 320, 200, false);
  // The old window has been destroyed and `first` now dangles, so the windows are looked up again.
  auto windows = sdl_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_STREQ(SDL_GetWindowTitle(windows[0]), "second");
  EXPECT_EQ(p.window_size(), std::make_pair(320, 200));
  EXPECT_EQ(p.native_window_handle(), 0u) << "no native handle outside Windows";
}

TEST(SdlPlatform, RefusesNulTextsAndOversizedWindowsWithoutChangingAnything) {
  tessal_test::XClipboardLock clipboard;
  SdlPlatform p;
  p.create_window("kept", 100, 100, true);
  // The explicit length is needed: built from the literal alone, the string would stop at the NUL
  // and hold just "a". The offset counts from zero, so the NUL in "a\0b" is at 1.
  EXPECT_THAT(error_of([&] { p.set_title(std::string("a\0b", 3)); }), HasSubstr("offset 1"));
  EXPECT_STREQ(SDL_GetWindowTitle(sdl_windows()[0]), "kept");
  EXPECT_THAT(error_of([&] { p.create_window(std::string("x\0", 2), 10, 10, true); }), HasSubstr("offset 1"));
  // The sizes are unsigned but must fit a signed int, whose maximum is 2147483647. The height
  // below, 2147483648, is the first value that does not fit.
  EXPECT_EQ(error_of([&] { p.resize_window(3000000000u, 100); }), "integer width overflows: 3000000000");
  EXPECT_EQ(error_of([&] { p.resize_window(100, 2147483648u); }), "integer height overflows: 2147483648");
  // Creating a window words this refusal differently from resizing one.
  EXPECT_EQ(error_of([&] { p.create_window("big", 3000000000u, 10, true); }),
            "window width is too high: 3000000000");
  // A refused create_window must fail before it gives up the current window, so the old one is
  // still there with its title.
  ASSERT_EQ(sdl_windows().size(), 1u);
  EXPECT_STREQ(SDL_GetWindowTitle(sdl_windows()[0]), "kept");

  p.set_clipboard_text("before");
  EXPECT_THAT(error_of([&] { p.set_clipboard_text(std::string("ab\0c", 4)); }), HasSubstr("offset 2"));
  EXPECT_EQ(p.clipboard_text(), "before");
}

TEST(SdlPlatform, ResizeAndTitleAndClipboardRoundTrip) {
  tessal_test::XKeyboardLock focus;  // a visible window may take the keyboard focus
  tessal_test::XClipboardLock clipboard;
  SdlPlatform p;
  p.create_window("t", 200, 150, false);
  p.resize_window(640, 480);
  // Lets SDL take in window events that the resize caused before the size is read.
  p.poll_events();
  EXPECT_EQ(p.window_size(), std::make_pair(640, 480));
  // The escapes are UTF-8 bytes, here a two-byte character; the euro sign in the clipboard text
  // takes three. They must come back unchanged.
  p.set_title("Duskward \xc3\xa9");
  EXPECT_STREQ(SDL_GetWindowTitle(sdl_windows()[0]), "Duskward \xc3\xa9");
  p.set_clipboard_text("k\xc3\xb6nig \xe2\x82\xac");
  EXPECT_EQ(p.clipboard_text(), "k\xc3\xb6nig \xe2\x82\xac");
  // An empty text is a valid value that replaces the previous one.
  p.set_clipboard_text("");
  EXPECT_EQ(p.clipboard_text(), "");
}

TEST(SdlPlatform, PollDrainsKeysQuitAndDropsOtherEvents) {
  SdlPlatform p;
  p.create_window("keys", 100, 100, true);
  // The first poll drops events from creating the window, and the second proves that nothing is
  // left to disturb the count below.
  p.poll_events();
  EXPECT_TRUE(p.poll_events().empty());

  // Left shift gives 1 and right control 2, while caps lock adds nothing, so the expected
  // modifiers are 3.
  push_key(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT | KMOD_RCTRL | KMOD_CAPS);
  push_type(SDL_MOUSEMOTION);
  push_key(SDL_KEYDOWN, SDLK_F11, KMOD_LALT);
  push_key(SDL_KEYUP, SDLK_RETURN, KMOD_NONE);
  push_type(SDL_QUIT);
  auto events = p.poll_events();
  // Five events were pushed and the mouse motion is dropped. F11 has no name but is still
  // reported, as "unknown" with the alt bit 4.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].event_type(), "key_down");
  EXPECT_EQ(events[0].key(), "a");
  EXPECT_EQ(events[0].modifiers(), 3);
  EXPECT_EQ(events[0].text(), "");
  // -1 stands for no gamepad, since 0 can be a real instance id.
  EXPECT_EQ(events[0].gamepad_id(), -1);
  EXPECT_EQ(events[1].key(), "unknown");
  EXPECT_EQ(events[1].modifiers(), 4);
  EXPECT_EQ(events[2].event_type(), "key_up");
  EXPECT_EQ(events[2].key(), "return");
  EXPECT_EQ(events[3].event_type(), "quit");
  EXPECT_TRUE(p.poll_events().empty()) << "each event is returned once";
}

// Key releases after a loss of focus go to another window; the loss itself
// must reach the engine so held keys can be let go. Other window events stay
// out.
TEST(SdlPlatform, ReportsTheLossOfKeyboardFocusOnly) {
  SdlPlatform p;
  p.poll_events();
  for (auto kind : {SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MOVED}) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(kind);
    SDL_PushEvent(&e);
  }
  auto events = p.poll_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type(), "window_focus_lost");
}

TEST(SdlPlatform, TextInputStartsOffAndTextEventsCarryTextOnly) {
  SdlPlatform p;
  p.create_window("text", 100, 100, true);
  EXPECT_FALSE(SDL_IsTextInputActive()) << "text input starts off";
  p.start_text_input();
  EXPECT_TRUE(SDL_IsTextInputActive());
  // Clears anything queued so far, so that exactly the two events pushed below are counted.
  p.poll_events();
  push_text("h\xc3\xa9");
  SDL_Event edit{};
  edit.type = SDL_TEXTEDITING;
  std::strcpy(edit.edit.text, "ka");
  // Start and length must come through as the composition range: 1 and 1 select the "a" in "ka".
  edit.edit.start = 1;
  edit.edit.length = 1;
  SDL_PushEvent(&edit);
  auto events = p.poll_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event_type(), "text_input");
  EXPECT_EQ(events[0].text(), "h\xc3\xa9");
  EXPECT_EQ(events[0].key(), "unknown");
  // Fields that do not apply to a text event hold neutral values: no modifiers, axis -1 and value
  // 0.0.
  EXPECT_EQ(events[0].modifiers(), 0);
  EXPECT_EQ(events[0].axis(), -1);
  EXPECT_EQ(events[0].value(), 0.0);
  EXPECT_EQ(events[1].event_type(), "text_editing");
  EXPECT_EQ(events[1].text(), "ka");
  EXPECT_EQ(events[1].composition_start(), 1);
  EXPECT_EQ(events[1].composition_length(), 1);

  p.stop_text_input();
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST(SdlPlatform, PollsTenThousandEventsInOneCall) {
  SdlPlatform p;
  p.poll_events();
  // Stays below SDL's own limit of 65535 queued events, so none is lost before the poll. One call
  // must return them all, with no cap on a batch.
  for (int i = 0; i < 10000; ++i) push_key(SDL_KEYDOWN, SDLK_b, 0);
  auto events = p.poll_events();
  EXPECT_EQ(events.size(), 10000u);
  EXPECT_TRUE(p.poll_events().empty());
}

}  // namespace
}  // namespace tessal_core::platform
