// Game controllers through SDL's virtual joystick driver.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "tessal_core/src/platform/sdl_platform.hpp"
#include "tessal_core/tests/platform/support/virtual_pad.hpp"

namespace tessal_core::platform {
namespace {

using tessal_test::VirtualPad;

// Matches keep their order of arrival, so callers can index into the result or take back() as the
// latest event.
std::vector<NativePlatformEvent> of_type(const std::vector<NativePlatformEvent>& events,
                                         const std::string& type) {
  std::vector<NativePlatformEvent> out;
  for (const auto& e : events) {
    if (e.event_type() == type) out.push_back(e);
  }
  return out;
}

TEST(SdlPlatformGamepads, PadsAttachedBeforeStartAreListedButNotReported) {
  VirtualPad a("Pad A");
  VirtualPad b("Pad B");
  SdlPlatform p;
  auto listed = p.connected_gamepads();
  // Fatal on a mismatch, while the checks in the loop let the test go on.
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& r : listed) {
    EXPECT_EQ(r.event_type(), "gamepad_connected");
    // Listed records differ from polled ones: the GUID is empty and the timestamp 0, where a
    // polled connection carries a 32-character GUID.
    EXPECT_EQ(r.device_guid(), "");
    EXPECT_EQ(r.timestamp_ms(), 0u);
    EXPECT_TRUE(r.gamepad_id() == a.instance_id() || r.gamepad_id() == b.instance_id());
  }
  EXPECT_TRUE(of_type(p.poll_events(), "gamepad_connected").empty());
}

TEST(SdlPlatformGamepads, PluggedPadConnectsMovesPressesRumblesAndLeaves) {
  SdlPlatform p;
  EXPECT_TRUE(p.connected_gamepads().empty());
  // Empties the queue of startup events, so the next poll holds what plugging in the pad caused.
  p.poll_events();
  // Held by pointer so that pad.reset() can unplug it in the middle of the test.
  auto pad = std::make_unique<VirtualPad>("Duskward Pad");
  auto events = p.poll_events();
  auto connected = of_type(events, "gamepad_connected");
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0].gamepad_id(), pad->instance_id());
  EXPECT_EQ(connected[0].device_name(), "Duskward Pad");
  EXPECT_EQ(connected[0].device_guid().size(), 32u);
  // One plug-in gives two events with the same id, one for the raw joystick and one for the
  // gamepad.
  ASSERT_EQ(of_type(events, "joystick_connected").size(), 1u);
  EXPECT_EQ(of_type(events, "joystick_connected")[0].gamepad_id(), pad->instance_id());
  ASSERT_EQ(p.connected_gamepads().size(), 1u);
  EXPECT_EQ(p.connected_gamepads()[0].device_guid(), "");

  // The two directions have different divisors: -16384 / 32768 is exactly -0.5, and 32767 / 32767
  // is exactly 1.0.
  pad->set_axis(0, -16384);
  pad->set_axis(1, 32767);
  pad->set_axis(4, 32767);
  pad->set_button(0, true);
  pad->set_button(14, true);
  events = p.poll_events();
  // Keeps the last value for an axis, however many motion events it gets. An axis that never
  // reported reads as 0.0 and fails the checks below.
  std::map<int, double> axes;
  for (const auto& e : of_type(events, "gamepad_axis_motion")) {
    EXPECT_EQ(e.gamepad_id(), pad->instance_id());
    axes[e.axis()] = e.value();
  }
  EXPECT_EQ(axes[0], -0.5);
  EXPECT_EQ(axes[1], 1.0);
  EXPECT_EQ(axes[4], 1.0);
  auto downs = of_type(events, "gamepad_button_down");
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].button(), "south");
  EXPECT_EQ(downs[1].button(), "dpad_right");

  pad->set_axis(4, -32768);  // a released virtual trigger
  pad->set_button(0, false);
  events = p.poll_events();
  ASSERT_EQ(of_type(events, "gamepad_button_up").size(), 1u);
  auto trig = of_type(events, "gamepad_axis_motion");
  ASSERT_FALSE(trig.empty());
  EXPECT_EQ(trig.back().axis(), 4);
  // A stick at -32768 would read -1.0; a trigger has no negative side and is clamped to 0.0. The
  // last event is checked because it holds the final position.
  EXPECT_EQ(trig.back().value(), 0.0);

  // Copied out now, because the id is still needed after the pad has been destroyed.
  auto id = static_cast<std::uint32_t>(pad->instance_id());
  EXPECT_TRUE(p.rumble_gamepad(id, 0.7f, 0.3f, 250));
  EXPECT_TRUE(p.rumble_gamepad(id, 1.5f, -0.2f, 100));
  EXPECT_TRUE(p.stop_gamepad_rumble(id));
  auto rumbles = pad->rumbles();
  ASSERT_GE(rumbles.size(), 3u);
  // 0.7 * 65535 is about 45874.5 and 0.3 * 65535 about 19660.5, both truncated. The second request
  // clamps 1.5 to 65535 and -0.2 to 0, and stopping arrives as a (0, 0) pair.
  EXPECT_EQ(rumbles[0], std::make_pair(std::uint16_t{45874}, std::uint16_t{19660}));
  EXPECT_EQ(rumbles[1], std::make_pair(std::uint16_t{65535}, std::uint16_t{0}));
  EXPECT_EQ(rumbles[2], std::make_pair(std::uint16_t{0}, std::uint16_t{0}));
  // An id that belongs to no connected pad yields false, not an exception.
  EXPECT_FALSE(p.rumble_gamepad(id + 100, 0.5f, 0.5f, 10));
  EXPECT_FALSE(p.stop_gamepad_rumble(id + 100));

  // Destroying the pad detaches it from SDL; the platform learns of it at the next poll.
  pad.reset();
  events = p.poll_events();
  auto gone = of_type(events, "gamepad_disconnected");
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].gamepad_id(), static_cast<std::int64_t>(id));
  EXPECT_TRUE(p.connected_gamepads().empty());
  EXPECT_FALSE(p.rumble_gamepad(id, 0.5f, 0.5f, 10));
}

}  // namespace
}  // namespace tessal_core::platform
