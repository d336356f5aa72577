// Gamepads end to end: a virtual SDL controller through the event backend and
// the manager, rumble back to the pad.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "tessal/input/gamepad.hpp"
#include "tessal/platform/sdl_backend.hpp"
#include "tessal_core/tests/platform/support/virtual_pad.hpp"

namespace tessal::input {
namespace {

TEST(GamepadSdl, VirtualPadConnectsMovesTriggersAndRumbles) {
  // The pad is attached before the backend exists, so synchronize has to find it among the
  // controllers already open instead of learning of it from a connection event.
  tessal_test::VirtualPad early("Early Pad");
  platform::SdlEventBackend backend;
  GamepadManager manager(backend.native_platform());
  auto synced = manager.synchronize();
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(synced[0].device_name(), "Early Pad");
  // If this poll still carries the early pad's connection, its id is already connected and the
  // event is dropped.
  manager.process_events(backend.poll_events());
  EXPECT_EQ(manager.gamepads().size(), 1u) << "no second record for the same pad";

  tessal_test::VirtualPad pad("Late Pad");
  auto accepted = manager.process_events(backend.poll_events());
  auto late = manager.get(pad.instance_id());
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->name, "Late Pad");
  EXPECT_EQ(late->guid.size(), 32u);

  pad.set_axis(kLeftStickX, -16384);
  pad.set_axis(kLeftStickY, 0);
  pad.set_axis(kLeftTrigger, 32767);
  pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
  manager.process_events(backend.poll_events());
  // Negative raw values are scaled by 32768, so -16384 gives exactly -0.5 and plain equality
  // holds.
  EXPECT_EQ(late->left_stick().first, -0.5);
  EXPECT_TRUE(late->trigger_pressed());
  EXPECT_TRUE(late->is_pressed(GamepadButton::SOUTH));
  EXPECT_EQ(late->stable_stick_direction(), (StickDirection{-1, 0}));

  // The raw trigger spans the full signed range, so its rest position is the minimum, not 0.
  pad.set_axis(kLeftTrigger, -32768);  // released
  // About -0.09 after scaling, below the default exit threshold of 0.15.
  pad.set_axis(kLeftStickX, -3000);    // inside the exit dead zone
  manager.process_events(backend.poll_events());
  EXPECT_EQ(late->left_trigger(), 0.0);
  EXPECT_FALSE(late->trigger_pressed());
  EXPECT_EQ(late->stable_stick_direction(), (StickDirection{0, 0}));

  EXPECT_TRUE(manager.rumble(pad.instance_id()));
  EXPECT_TRUE(manager.stop_rumble(pad.instance_id()));
  auto rumbles = pad.rumbles();
  ASSERT_GE(rumbles.size(), 2u);
  // 0.7 * 65535 is 45874.5 and 0.3 * 65535 is 19660.5; neither half is rounded up.
  EXPECT_EQ(rumbles[0], std::make_pair(std::uint16_t{45874}, std::uint16_t{19660}));
  EXPECT_EQ(rumbles[1], std::make_pair(std::uint16_t{0}, std::uint16_t{0}));

  pad.detach();
  manager.process_events(backend.poll_events());
  EXPECT_FALSE(late->connected);
  // The one pad left is the early one; the detached pad's record survives but is no longer listed.
  EXPECT_EQ(manager.gamepads().size(), 1u);
  EXPECT_FALSE(manager.rumble(late->id));
}

}  // namespace
}  // namespace tessal::input
