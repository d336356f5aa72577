// Real keyboard input through the X server: xdotool types into the window.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tessal_core/src/platform/sdl_platform.hpp"
#include "tessal_core/tests/platform/support/sdl_test_helpers.hpp"
#include "tessal_core/tests/platform/support/xdotool.hpp"

namespace tessal_core::platform {
namespace {

// Generous: Xvfb on a loaded two-core machine.
constexpr auto kEventWait = std::chrono::seconds(10);

// Gathers events over many polls, since typed keys reach the queue some time after xdotool sends
// them. Only the newest event is compared, so the awaited one must be the last that the typed
// sequence produces. On a timeout it returns whatever came, and the caller's checks then fail on
// the incomplete list.
std::vector<NativePlatformEvent> poll_until(SdlPlatform& p, const std::string& last_type,
                                            const std::string& last_key) {
  std::vector<NativePlatformEvent> all;
  auto deadline = std::chrono::steady_clock::now() + kEventWait;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto& e : p.poll_events()) all.push_back(e);
    if (!all.empty() && all.back().event_type() == last_type && all.back().key() == last_key) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return all;
}

class KeyboardX11 : public ::testing::Test {
 protected:
  // A skip raised here keeps the test body from running at all.
  void SetUp() override {
    if (!tessal_test::have_x_server() || !tessal_test::have_xdotool())
      GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

TEST_F(KeyboardX11, TypedKeysArriveOnceWithModifiersAndTextOnlyAsTextEvents) {
  // Declared before the platform so that it is released after it: the window is gone before
  // another process may take the focus.
  tessal_test::XKeyboardLock lock;
  SdlPlatform p;
  // A display can be set while SDL runs on another driver, and then xdotool's keys would never
  // reach this window.
  if (std::string(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not the X11 driver";
  // The process id keeps the title unique among tests running in parallel, because focus_window
  // searches the whole display by exact title.
  const std::string title = "tessal_core keyboard " + std::to_string(::getpid());
  p.create_window(title, 320, 240, false);
  p.poll_events();
  ASSERT_FALSE(tessal_test::focus_window(title).empty());
  p.start_text_input();
  // Discards what focusing the window and starting text input queued.
  p.poll_events();

  // Escape comes last as an end marker: its release tells poll_until that everything before it has
  // arrived.
  ASSERT_EQ(std::system("xdotool key --delay 30 h shift+i Escape"), 0);
  auto events = poll_until(p, "key_up", "escape");

  std::vector<std::string> keys;
  std::string text;
  int shifted_i = 0;
  for (const auto& e : events) {
    if (e.event_type() == "key_down" || e.event_type() == "key_up") {
      // The shift key has no name of its own and arrives as "unknown", so it is left out of the
      // list. Its effect is seen on the "i" press, whose modifiers are 1, the shift bit.
      if (e.key() != "unknown") keys.push_back(e.event_type() + ":" + e.key());
      if (e.event_type() == "key_down" && e.key() == "i" && e.modifiers() == 1) ++shifted_i;
      EXPECT_EQ(e.text(), "");
    } else if (e.event_type() == "text_input") {
      text += e.text();
      EXPECT_EQ(e.key(), "unknown");
    }
  }
  // Exact equality also rules out a key that is reported twice.
  EXPECT_EQ(keys, (std::vector<std::string>{"key_down:h", "key_up:h", "key_down:i", "key_up:i",
                                            "key_down:escape", "key_up:escape"}));
  EXPECT_EQ(shifted_i, 1);
  EXPECT_EQ(text, "hI");

  // Text input off: keys still arrive, text does not.
  p.stop_text_input();
  ASSERT_EQ(std::system("xdotool key --delay 30 a Escape"), 0);
  events = poll_until(p, "key_up", "escape");
  int key_downs = 0;
  for (const auto& e : events) {
    EXPECT_NE(e.event_type(), "text_input");
    if (e.event_type() == "key_down") ++key_downs;
  }
  // One press for "a" and one for the Escape end marker.
  EXPECT_EQ(key_downs, 2);
}

}  // namespace
}  // namespace tessal_core::platform
