/*
 * Checks the functions that translate SDL's integer codes into key and button names, modifier
 * bits, axis values and motor speeds. Each test passes plain numbers and compares the result, so
 * no SDL startup, window or pad is needed. The inputs centre on the limits: codes just outside the
 * named sets, the ends of the 16-bit axis range and speeds outside 0 to 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tessal_core/src/platform/sdl_translate.hpp"

namespace tessal_core::platform {
namespace {

// SDL builds the key code of a key without a character from its scancode with bit 30 set; keys
// with a character use the character's code.
constexpr std::int32_t kScan = 1 << 30;

TEST(KeyName, MapsTheNamedKeysAndNothingElse) {
  struct Case {
    std::int32_t code;
    const char* name;
  };
  const Case cases[] = {{0x08, "backspace"},
                        {0x09, "tab"},
                        {0x0D, "return"},
                        {0x1B, "escape"},
                        {0x20, "space"},
                        {0x27, "apostrophe"},
                        {'0', "0"},
                        {'9', "9"},
                        {'a', "a"},
                        {'z', "z"},
                        {0x7F, "delete"},
                        {kScan | 58, "f1"},
                        {kScan | 67, "f10"},
                        {kScan | 74, "home"},
                        {kScan | 77, "end"},
                        {kScan | 79, "right"},
                        {kScan | 80, "left"},
                        {kScan | 81, "down"},
                        {kScan | 82, "up"},
                        // F11, page down, keypad 1, comma, upper-case code, left shift
                        {kScan | 68, "unknown"},
                        {kScan | 78, "unknown"},
                        {kScan | 89, "unknown"},
                        {',', "unknown"},
                        {'A', "unknown"},
                        {kScan | 225, "unknown"},
                        {0, "unknown"}};
  // The code is printed in hex on failure, because several rows share the name "unknown" and could
  // not be told apart by it.
  for (const auto& c : cases) EXPECT_EQ(key_name(c.code), c.name) << std::hex << c.code;
}

TEST(ModifierBits, FoldsLeftAndRightAndIgnoresLocks) {
  // Shift counts 1, control 2, alt 4 and the GUI key 8, whichever side is pressed: 1 + 2 = 3.
  EXPECT_EQ(modifier_bits(0x0001 | 0x0080), 3);  // left shift + right control
  EXPECT_EQ(modifier_bits(0x0200), 4);
  EXPECT_EQ(modifier_bits(0x0400), 8);
  EXPECT_EQ(modifier_bits(0x2000), 0);                    // caps lock alone
  EXPECT_EQ(modifier_bits(0x1000 | 0x4000 | 0x8000), 0);  // num lock, mode, scroll lock
  // Both sides of all four modifiers at once. Each pair must set its bit just once, giving 1 + 2 +
  // 4 + 8 = 15.
  EXPECT_EQ(modifier_bits(0x0FC3), 15);
}

TEST(ButtonName, FollowsSdlOrderAndUnknownBeyond) {
  const char* names[] = {"south",          "east",    "west",       "north",       "back",
                         "guide",          "start",   "left_stick", "right_stick", "left_shoulder",
                         "right_shoulder", "dpad_up", "dpad_down",  "dpad_left",   "dpad_right"};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(button_name(i), names[i]);
  // The first index past the fifteen names; it must not read beyond them.
  EXPECT_EQ(button_name(15), "unknown");
  EXPECT_EQ(button_name(25), "unknown");
}

TEST(AxisValue, ScalesSticksAndTriggers) {
  // Negative values are divided by 32768 and positive ones by 32767, so both ends of a stick's
  // range come out exact. Axes 4 and 5 are triggers, where anything below zero becomes 0.
  EXPECT_EQ(axis_value(0, 32767), 1.0f);
  EXPECT_EQ(axis_value(1, -32768), -1.0f);
  EXPECT_EQ(axis_value(2, -16384), -0.5f);
  EXPECT_EQ(axis_value(3, 0), 0.0f);
  EXPECT_EQ(axis_value(4, -5), 0.0f);
  EXPECT_EQ(axis_value(5, 32767), 1.0f);
  EXPECT_EQ(axis_value(4, -32768), 0.0f);
}

TEST(MotorSpeed, ClampsScalesAndTruncates) {
  EXPECT_EQ(motor_speed(0.7f), 45874);
  EXPECT_EQ(motor_speed(0.3f), 19660);
  EXPECT_EQ(motor_speed(0.5f), 32767);
  // 0.25 * 65535 is 16383.75, so this case tells truncation from rounding, which would give 16384.
  EXPECT_EQ(motor_speed(0.25f), 16383);
  EXPECT_EQ(motor_speed(1.0f), 65535);
  EXPECT_EQ(motor_speed(1.5f), 65535);
  EXPECT_EQ(motor_speed(-0.2f), 0);
  // NaN fails every ordered comparison, so a plain clamp can let it through, and converting it to
  // an integer is undefined. It must become 0, while infinity clamps to full speed.
  EXPECT_EQ(motor_speed(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(motor_speed(std::numeric_limits<float>::infinity()), 65535);
}

}  // namespace
}  // namespace tessal_core::platform
