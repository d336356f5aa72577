/*
 * Exercises the SDL event backend at two levels: translate on hand-made native records, and
 * poll_events on events pushed into SDL's queue or produced by a virtual gamepad. The polling
 * tests first drain what SDL queued at start-up, then inject input and poll again, so the next
 * batch holds what the test caused. One test also covers how a window backend and event backends
 * share a single native platform.
 */
#include "tessal/platform/sdl_backend.hpp"

#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tessal/platform/window_backend.hpp"
#include "tessal_core/src/platform/sdl_platform.hpp"
#include "tessal_core/tests/platform/support/sdl_test_helpers.hpp"
#include "tessal_core/tests/platform/support/virtual_pad.hpp"

namespace tessal::platform {
namespace {

using NativeFields = NativePlatformEvent::Fields;

NativePlatformEvent record(NativeFields f) { return NativePlatformEvent(std::move(f)); }

TEST(SdlEventBackendTranslate, MapsEveryFieldAndUnknownsToUnknown) {
  NativeFields key;
  key.event_type = "key_down";
  key.key = "Enter";
  // 3 sets two flag bits at once; both SHIFT and CTRL must come out of the one mask.
  key.modifiers = 3;
  key.timestamp_ms = 77;
  Event e = SdlEventBackend::translate(record(key));
  EXPECT_EQ(e.type(), EventType::KEY_DOWN);
  EXPECT_EQ(e.key(), Key::RETURN);
  EXPECT_TRUE(has(e.modifiers(), Modifiers::SHIFT));
  EXPECT_TRUE(has(e.modifiers(), Modifiers::CTRL));
  EXPECT_EQ(e.timestamp_ms(), 77u);
  EXPECT_FALSE(e.gamepad_id().has_value());
  EXPECT_FALSE(e.axis().has_value());
  EXPECT_EQ(e.value(), 0.0) << "the native platform always carries a value";
  EXPECT_FALSE(e.hat().has_value());

  NativeFields odd;
  odd.event_type = "window_moved";
  odd.key = "";
  odd.modifiers = 0xF0;  // bits outside the four flags are kept
  // Zero is a real gamepad id and axis number, so it must arrive as a present 0, unlike the unset
  // fields of the key record above.
  odd.gamepad_id = 0;
  odd.axis = 0;
  // Capitalised "Enter" above resolves to a key, but capitalised "South" is not a known button
  // name.
  odd.button = "South";
  e = SdlEventBackend::translate(record(odd));
  EXPECT_EQ(e.type(), EventType::UNKNOWN);
  EXPECT_EQ(e.key(), Key::UNKNOWN);
  EXPECT_EQ(to_int(e.modifiers()), 0xF0u);
  EXPECT_EQ(e.gamepad_id(), 0);
  EXPECT_EQ(e.axis(), 0);
  EXPECT_EQ(e.button(), GamepadButton::UNKNOWN);

  NativeFields pad;
  pad.event_type = "gamepad_connected";
  pad.gamepad_id = 5;
  pad.device_name = "Pad";
  pad.device_guid = "0300";
  e = SdlEventBackend::translate(record(pad));
  EXPECT_EQ(
      e,
      Event(EventType::GAMEPAD_CONNECTED,
            {.gamepad_id = 5, .value = 0.0, .timestamp_ms = 0, .device_name = "Pad", .device_guid = "0300"}));
}

TEST(SdlEventBackend, PollsTheSharedPlatformOnceEachEventOnce) {
  SdlWindowBackend window;
  SdlEventBackend& events = window.events();
  EXPECT_EQ(events.native_platform(), window.native_platform());
  EXPECT_EQ(&window.events(), &events) << "the same event backend on every read";
  // Drains the start-up events; the empty poll after it shows that a batch is handed over once.
  events.poll_events();
  EXPECT_TRUE(events.poll_events().empty());

  // KMOD_LCTRL is the left key's bit alone and must arrive as the side-independent CTRL.
  tessal_test::push_key(SDL_KEYDOWN, SDLK_q, KMOD_LCTRL);
  tessal_test::push_type(SDL_QUIT);
  EventBatch batch = events.poll_events();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].type(), EventType::KEY_DOWN);
  EXPECT_EQ(batch[0].key(), Key::Q);
  EXPECT_EQ(batch[0].modifiers(), Modifiers::CTRL);
  EXPECT_EQ(batch[1].type(), EventType::QUIT);
  EXPECT_TRUE(events.poll_events().empty());

  // A second backend without a platform is refused while the first platform
  // lives; one over the shared platform works.
  EXPECT_THROW(SdlEventBackend{}, std::runtime_error);
  SdlEventBackend shared(window.native_platform());
  EXPECT_TRUE(shared.poll_events().empty());
}

TEST(SdlEventBackend, VirtualPadEventsArriveScaled) {
  SdlEventBackend backend;
  backend.poll_events();
  tessal_test::VirtualPad pad("Engine Pad");
  EventBatch batch = backend.poll_events();
  auto connected = std::find_if(batch.begin(), batch.end(),
                                [](const Event& e) { return e.type() == EventType::GAMEPAD_CONNECTED; });
  // Other events may share the batch, hence the search; the ASSERT keeps the lines below from
  // dereferencing end().
  ASSERT_NE(connected, batch.end());
  EXPECT_EQ(connected->gamepad_id(), pad.instance_id());
  EXPECT_EQ(connected->device_name(), "Engine Pad");
  EXPECT_EQ(connected->device_guid().size(), 32u);

  // -16384 is half of SDL's lower axis limit of -32768, so the scaled value is exactly -0.5 and
  // can be compared with ==.
  pad.set_axis(2, -16384);
  pad.set_button(3, true);
  batch = backend.poll_events();
  bool saw_axis = false;
  bool saw_north = false;
  for (const Event& e : batch) {
    // Each match overwrites its flag, so the last matching event in the batch decides.
    if (e.type() == EventType::GAMEPAD_AXIS_MOTION && e.axis() == 2) saw_axis = e.value() == -0.5;
    if (e.type() == EventType::GAMEPAD_BUTTON_DOWN) saw_north = e.button() == GamepadButton::NORTH;
  }
  EXPECT_TRUE(saw_axis);
  EXPECT_TRUE(saw_north);
}

}  // namespace
}  // namespace tessal::platform
