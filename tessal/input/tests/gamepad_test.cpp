/*
 * Checks pad state and the manager without hardware: events are built by hand and a fake platform
 * records rumble calls. The Gamepad tests set axes and buttons directly and then ask the derived
 * questions, where the order of calls matters because each hysteresis query advances a stored
 * memory. The manager tests feed whole batches through process_events and compare both the
 * accepted events and the resulting records. Rumble tests read back what reached the fake, so they
 * also pin the conversion to milliseconds and float strengths.
 */
#include "tessal/input/gamepad.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tessal::input {
namespace {

using platform::Event;
using platform::EventType;
using NativeFields = tessal_core::platform::NativePlatformEvent::Fields;

// Fields not named in the initializer stay unset, which lets tests tell an absent value from a
// zero one.
Event axis_event(std::int64_t id, int axis, double value) {
  return Event(EventType::GAMEPAD_AXIS_MOTION, {.gamepad_id = id, .axis = axis, .value = value});
}
Event button(EventType type, std::int64_t id, GamepadButton b) {
  return Event(type, {.gamepad_id = id, .button = b});
}
Event connected(std::int64_t id, std::string name = "Pad") {
  return Event(EventType::GAMEPAD_CONNECTED,
               {.gamepad_id = id, .device_name = std::move(name), .device_guid = "g"});
}
Event disconnected(std::int64_t id) { return Event(EventType::GAMEPAD_DISCONNECTED, {.gamepad_id = id}); }

// Returns a copy of the message, since the exception is gone after the handler. Only
// std::invalid_argument is caught; another exception type escapes and fails the test.
template <class F>
std::string error_of(F f) {
  try {
    f();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(Gamepad, TriggerHysteresisPerThresholdPairAndTrigger) {
  Gamepad pad(1);
  // With the defaults 0.55 and 0.4, 0.45 keeps the trigger on because it was on already, while 0.5
  // at the start stays off. The later 0.55 and 0.4 sit exactly on the thresholds: the first
  // switches on, the second does not yet switch off.
  const std::pair<double, bool> steps[] = {{0.5, false}, {0.6, true}, {0.45, true},   {0.39, false},
                                           {0.55, true}, {0.4, true}, {0.3999, false}};
  for (auto [value, expected] : steps) {
    pad.set_axis(kLeftTrigger, value);
    EXPECT_EQ(pad.trigger_pressed(), expected) << value;
  }
  pad.set_axis(kLeftTrigger, 0.6);
  EXPECT_TRUE(pad.trigger_pressed());
  // 0.6 lies between 0.2 and 0.8, so the answer depends on memory alone: this pair has never been
  // on, although the default pair is on at the same value.
  EXPECT_FALSE(pad.trigger_pressed(0.8, 0.2)) << "another threshold pair has its own memory";
  EXPECT_FALSE(pad.trigger_pressed(0.55, 0.4, true)) << "the right trigger is separate";
  EXPECT_EQ(error_of([&] { pad.trigger_pressed(0.3, 0.5); }),
            "thresholds must satisfy 0 <= release <= press <= 1");
  EXPECT_EQ(error_of([&] { pad.trigger_pressed(1.2, 0.4); }),
            "thresholds must satisfy 0 <= release <= press <= 1");
}

TEST(Gamepad, StickDeadZonesAndDirections) {
  Gamepad pad(1);
  auto stick = [&](double x, double y) {
    pad.set_axis(kLeftStickX, x);
    pad.set_axis(kLeftStickY, y);
  };
  stick(0.1, 0.1);
  EXPECT_EQ(pad.stick_with_deadzone(), std::make_pair(0.0, 0.0));
  stick(1.0, 0.0);
  EXPECT_EQ(pad.stick_with_deadzone(), std::make_pair(1.0, 0.0));
  // Rescaling gives (0.59 - 0.18) / (1 - 0.18) = 0.41 / 0.82 = 0.5.
  stick(0.59, 0.0);
  EXPECT_NEAR(pad.stick_with_deadzone().first, 0.5, 1e-9);
  // A full diagonal has length 1.414; the length is capped at 1, not each axis, so both components
  // become 0.707 and the angle is kept.
  stick(1.0, 1.0);
  EXPECT_NEAR(pad.stick_with_deadzone().first, 0.70710678, 1e-6);
  EXPECT_NEAR(pad.stick_with_deadzone(0.0).second, 0.70710678, 1e-6);
  EXPECT_EQ(error_of([&] { pad.stick_with_deadzone(1.0); }), "deadzone must be in the range [0.0, 1.0)");

  // The length is sqrt(0.0225 + 0.01), about 0.180, just inside the default 0.2.
  stick(0.15, 0.1);
  EXPECT_EQ(pad.stick_direction(), (StickDirection{0, 0}));
  stick(0.5, -0.5);
  EXPECT_EQ(pad.stick_direction(), (StickDirection{1, -1}));
  // A length equal to the dead zone already yields a direction, while the rescaled stick is still
  // zero there: (0.2 - 0.2) / 0.8 = 0.
  stick(0.0, 0.2);
  EXPECT_EQ(pad.stick_direction(), (StickDirection{0, 1}));
  EXPECT_EQ(pad.stick_with_deadzone(0.2), std::make_pair(0.0, 0.0)) << "exactly on the dead zone";

  // 0.2 appears twice with different answers: on the way out it has not reached the enter
  // threshold 0.25, on the way back it is still above the exit threshold 0.15.
  const std::pair<double, StickDirection> path[] = {
      {0.2, {0, 0}}, {0.3, {1, 0}}, {0.2, {1, 0}}, {0.1, {0, 0}}};
  for (auto [x, expected] : path) {
    stick(x, 0.0);
    EXPECT_EQ(pad.stable_stick_direction(), expected) << x;
  }
  stick(0.3, 0.0);
  EXPECT_EQ(pad.stable_stick_direction(), (StickDirection{1, 0}));
  EXPECT_EQ(pad.stable_stick_direction(0.25, 0.15, true), (StickDirection{0, 0}))
      << "right stick has its own memory";
  EXPECT_EQ(error_of([&] { pad.stable_stick_direction(0.1, 0.2); }),
            "deadzones must satisfy 0 <= exit <= enter < 1");
}

TEST(Gamepad, ButtonsByNameOrMemberSnapshotsAndReset) {
  Gamepad pad(3, "Pad", "guid");
  pad.press(GamepadButton::SOUTH);
  EXPECT_TRUE(pad.is_pressed("south"));
  EXPECT_TRUE(pad.is_pressed(GamepadButton::SOUTH));
  // Name lookup is case-sensitive: "South" resolves to UNKNOWN, which is not held yet.
  EXPECT_FALSE(pad.is_pressed("South"));
  auto snapshot = pad.pressed_buttons();
  pad.release(GamepadButton::SOUTH);
  EXPECT_EQ(snapshot.count(GamepadButton::SOUTH), 1u);
  EXPECT_FALSE(pad.is_pressed("south"));
  pad.press(GamepadButton::UNKNOWN);
  EXPECT_TRUE(pad.is_pressed("not a button")) << "unknown names ask about UNKNOWN";

  pad.set_axis(kLeftTrigger, 0.9);
  pad.set_axis(kLeftStickX, 0.9);
  EXPECT_TRUE(pad.trigger_pressed());
  pad.stable_stick_direction();
  pad.reset_state();
  EXPECT_EQ(pad.axis(kLeftTrigger), 0.0);
  EXPECT_TRUE(pad.pressed_buttons().empty());
  EXPECT_FALSE(pad.trigger_pressed(0.0001, 0.0)) << "hysteresis memory starts again";
  EXPECT_EQ(pad.stable_stick_direction(), (StickDirection{0, 0}));
  EXPECT_EQ(pad.id, 3);
  EXPECT_TRUE(pad.connected);
  EXPECT_EQ(pad.describe(), "Gamepad(id=3, name='Pad', guid='guid', connected=True)");
  // An axis index outside the known six is no error; it reads like one that was never reported.
  EXPECT_EQ(pad.axis(99), 0.0);
}

// A native platform that only knows game controllers.
class FakeNative final : public tessal_core::platform::NativePlatform {
 public:
  void create_window(const std::string&, std::uint32_t, std::uint32_t, bool) override {}
  void show_window() override {}
  void set_title(const std::string&) override {}
  void set_fullscreen(bool) override {}
  void resize_window(std::uint32_t, std::uint32_t) override {}
  std::pair<int, int> window_size() override { return {0, 0}; }
  std::uint64_t native_window_handle() override { return 0; }
  void start_text_input() override {}
  void stop_text_input() override {}
  std::string clipboard_text() override { return ""; }
  void set_clipboard_text(const std::string&) override {}
  std::vector<tessal_core::platform::NativePlatformEvent> poll_events() override { return {}; }
  // Tests assign `open` to decide which controllers the next synchronize sees.
  std::vector<tessal_core::platform::NativePlatformEvent> connected_gamepads() override { return open; }
  // The call is recorded before the answer is given, so a refused rumble also adds an entry.
  bool rumble_gamepad(std::uint32_t id, float low, float high, std::uint32_t ms) override {
    rumbles.push_back({id, low, high, ms});
    return accept;
  }
  bool stop_gamepad_rumble(std::uint32_t id) override {
    stops.push_back(id);
    return accept;
  }
  struct Rumble {
    std::uint32_t id;
    float low, high;
    std::uint32_t ms;
  };
  std::vector<tessal_core::platform::NativePlatformEvent> open;
  std::vector<Rumble> rumbles;
  std::vector<std::uint32_t> stops;
  bool accept = true;
};

// Takes the type as text, as the platform delivers it, so a test can also pass a text that matches
// no event type.
tessal_core::platform::NativePlatformEvent native(std::string type, std::int64_t id, std::string name = "") {
  NativeFields f;
  f.event_type = std::move(type);
  f.gamepad_id = id;
  f.device_name = std::move(name);
  return tessal_core::platform::NativePlatformEvent(std::move(f));
}

TEST(GamepadManager, TracksConnectionsAndStateFromTheBatch) {
  GamepadManager m;
  auto out = m.process_events({
      Event(EventType::KEY_DOWN), connected(1, "One"),
      button(EventType::GAMEPAD_BUTTON_DOWN, 1, GamepadButton::SOUTH), axis_event(1, kLeftStickX, -0.5),
      Event(EventType::GAMEPAD_AXIS_MOTION, {.gamepad_id = 1, .axis = 2}),  // no value: kept, no change
      button(EventType::GAMEPAD_BUTTON_DOWN, 7, GamepadButton::NORTH),      // unknown pad
      disconnected(9),                                                      // never seen: kept
      connected(1, "Again"),                                                // already connected: dropped
  });
  // The five are pad 1's connection, button, axis motion and valueless axis motion, then the
  // disconnect of pad 9. The key event, the unknown pad 7 and the repeated connection are left
  // out.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].type(), EventType::GAMEPAD_CONNECTED);
  EXPECT_EQ(out[4], disconnected(9));
  // A disconnect for an unseen id passes through but creates no record.
  EXPECT_EQ(m.get(9), nullptr);
  auto one = m.get(1);
  // The dropped second connection must not rename the pad either.
  EXPECT_EQ(one->name, "One");
  EXPECT_TRUE(one->is_pressed(GamepadButton::SOUTH));
  EXPECT_EQ(one->left_stick(), std::make_pair(-0.5, 0.0));
  EXPECT_EQ(one->axis(2), 0.0);

  // The button press for pad 1 follows its disconnect in the same batch, so it must be ignored;
  // otherwise the cleared button set would not stay empty.
  m.process_events({connected(2), disconnected(1), disconnected(1),
                    button(EventType::GAMEPAD_BUTTON_DOWN, 1, GamepadButton::EAST)});
  EXPECT_FALSE(one->connected);
  EXPECT_TRUE(one->pressed_buttons().empty()) << "state cleared on disconnect";
  EXPECT_EQ(m.get(1), one) << "the record is kept";
  ASSERT_EQ(m.gamepads().size(), 1u);
  EXPECT_EQ(m.gamepads()[0]->id, 2);

  m.process_events({connected(1, "Back")});
  // Code still holding the old pointer keeps a disconnected pad; it has to call get again after a
  // reconnect.
  EXPECT_NE(m.get(1), one) << "a fresh record";
  EXPECT_EQ(m.get(1)->name, "Back");
  ASSERT_EQ(m.gamepads().size(), 2u);
  // Id 1 keeps its slot ahead of 2 because reconnecting does not append the id again.
  EXPECT_EQ(m.gamepads()[0]->id, 1) << "first-connection order is kept";
}

TEST(GamepadManager, SynchronizeRegistersOpenPadsOnce) {
  EXPECT_TRUE(GamepadManager().synchronize().empty());
  auto native_platform = std::make_shared<FakeNative>();
  native_platform->open = {native("gamepad_connected", 4, "Four"), native("gamepad_connected", -1, "Bad")};
  GamepadManager m(native_platform);
  auto first = m.synchronize();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], Event(EventType::GAMEPAD_CONNECTED, {.gamepad_id = 4, .device_name = "Four"}));
  // The platform still lists pad 4, but it is already connected and so yields no new event.
  EXPECT_TRUE(m.synchronize().empty());
  native_platform->open = {native("not_a_type", 5)};
  EXPECT_THROW(m.synchronize(), std::invalid_argument);
}

TEST(GamepadManager, RumbleConvertsSecondsAndChecksThePadFirst) {
  auto native_platform = std::make_shared<FakeNative>();
  GamepadManager m(native_platform);
  EXPECT_FALSE(m.rumble(1)) << "unknown pad";
  EXPECT_FALSE(m.rumble(1, 0.5, 0.5, -1.0)) << "pad checks come before the duration check";
  m.process_events({connected(1)});
  EXPECT_TRUE(m.rumble(1));
  EXPECT_TRUE(m.rumble(1, 1.5, -0.2, 0.0625));
  EXPECT_TRUE(m.rumble(1, 0.5, 0.5, 0.1875));
  EXPECT_TRUE(m.rumble(1, 0.5, 0.5, 0.0));
  ASSERT_EQ(native_platform->rumbles.size(), 4u);
  EXPECT_EQ(native_platform->rumbles[0].ms, 250u);
  EXPECT_FLOAT_EQ(native_platform->rumbles[0].low, 0.7f);
  EXPECT_FLOAT_EQ(native_platform->rumbles[0].high, 0.3f);
  // 0.0625 s is exactly 62.5 ms and goes to 62, while 187.5 below goes to 188: halves round to the
  // even neighbour.
  EXPECT_EQ(native_platform->rumbles[1].ms, 62u);
  EXPECT_EQ(native_platform->rumbles[1].low, 1.0f) << "strengths are clamped before narrowing";
  EXPECT_EQ(native_platform->rumbles[1].high, 0.0f);
  EXPECT_EQ(native_platform->rumbles[2].ms, 188u);
  // Zero is a valid duration and still reaches the platform.
  EXPECT_EQ(native_platform->rumbles[3].ms, 0u);
  // Strengths no float can hold, infinities and NaN reach the platform in range.
  const double kHuge = 1e300;
  const double kInf = std::numeric_limits<double>::infinity();
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Converting a double beyond float's range is undefined in C++, so the clamp has to happen while
  // the value is still a double.
  EXPECT_TRUE(m.rumble(1, kHuge, -kHuge));
  EXPECT_TRUE(m.rumble(1, -kInf, kInf));
  // NaN compares false with both bounds, so an ordinary clamp would let it through; it needs its
  // own case.
  EXPECT_TRUE(m.rumble(1, kNaN, 0.25));
  ASSERT_EQ(native_platform->rumbles.size(), 7u);
  EXPECT_EQ(native_platform->rumbles[4].low, 1.0f);
  EXPECT_EQ(native_platform->rumbles[4].high, 0.0f);
  EXPECT_EQ(native_platform->rumbles[5].low, 0.0f);
  EXPECT_EQ(native_platform->rumbles[5].high, 1.0f);
  EXPECT_EQ(native_platform->rumbles[6].low, 0.0f);
  EXPECT_EQ(native_platform->rumbles[6].high, 0.25f);
  EXPECT_EQ(error_of([&] { m.rumble(1, 0.5, 0.5, -1.0); }), "duration must not be negative");
  EXPECT_THROW(m.rumble(1, 0.5, 0.5, std::numeric_limits<double>::infinity()), std::invalid_argument);
  native_platform->accept = false;
  // The result is the device's own answer, passed on unchanged.
  EXPECT_FALSE(m.rumble(1)) << "a pad without motors refuses";
  EXPECT_FALSE(m.stop_rumble(1));
  native_platform->accept = true;
  EXPECT_TRUE(m.stop_rumble(1));
  m.process_events({disconnected(1)});
  // The fake accepts again here, so this false comes from the connection check alone.
  EXPECT_FALSE(m.rumble(1));
  EXPECT_FALSE(m.stop_rumble(1));
  EXPECT_FALSE(GamepadManager().rumble(1));
}

}  // namespace
}  // namespace tessal::input
