// The platform object is bound to its creating thread.
#include <gtest/gtest.h>

#include <thread>

#include "tessal_core/src/platform/sdl_platform.hpp"

namespace tessal_core::platform {
namespace {

TEST(SdlPlatformThreads, UseFromAnotherThreadFailsAndLeavesTheObjectUsable) {
  SdlPlatform p;
  p.create_window("bound", 50, 50, true);
  int refused = 0;
  std::thread([&] {
    const std::function<void()> calls[] = {
        [&] { p.poll_events(); },    [&] { p.window_size(); },        [&] { p.set_title("x"); },
        [&] { p.clipboard_text(); }, [&] { p.connected_gamepads(); }, [&] { p.rumble_gamepad(0, 1, 1, 1); }};
    for (const auto& call : calls) {
      // Each call has its own try block, so one refusal does not keep the rest from being tested.
      try {
        call();
      } catch (const ThreadBindingError& e) {
        // Counts a refusal only if its message names the class; a call that succeeds, or a message
        // without the name, leaves the total short of six.
        if (std::string(e.what()).find("tessal_core::platform::SdlPlatform") != std::string::npos) ++refused;
      }
    }
  }).join();
  EXPECT_EQ(refused, 6);
  EXPECT_EQ(p.window_size(), std::make_pair(50, 50));
  EXPECT_NO_THROW(p.poll_events());
}

// On the owner's thread a second platform is refused as a second queue owner; from another thread
// the message must point to the main thread instead. If nothing were thrown, the string would stay
// empty and the search would fail.
TEST(SdlPlatformThreads, ConstructionOffTheThreadThatRunsSdlIsRefused) {
  SdlPlatform p;
  std::string error;
  std::thread([&] {
    try {
      SdlPlatform other;
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
  }).join();
  EXPECT_NE(error.find("main thread"), std::string::npos) << error;
  EXPECT_NO_THROW(p.poll_events());
}

}  // namespace
}  // namespace tessal_core::platform
