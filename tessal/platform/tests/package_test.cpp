/*
 * Builds an event and a frame clock with the package header as the sole project include, and pins
 * that "enter" resolves to Key::RETURN and a first tick is 0.0.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "tessal/platform.hpp"

namespace {

// The package header alone offers the platform's public names.
TEST(PlatformPackage, OffersItsPublicNames) {
  using namespace tessal::platform;
  static_assert(std::is_abstract_v<EventBackend>);
  tessal_core::FakeClock clock;
  FrameClock frames(clock);
  const Event e(
      EventType::KEY_DOWN,
      {.key = key_from_name("enter"), .modifiers = Modifiers::SHIFT, .button = GamepadButton::SOUTH});
  EXPECT_EQ(e.key(), Key::RETURN);
  EXPECT_EQ(frames.tick(), 0.0);
}

}  // namespace
