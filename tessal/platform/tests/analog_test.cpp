/*
 * Pins down how a stick position becomes a direction, which dead zones are refused, and that the
 * package headers expose their main types.
 */
#include "tessal/platform/analog.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "tessal/input.hpp"
#include "tessal/platform.hpp"

namespace tessal::platform {
namespace {

TEST(StableStickDirection, HysteresisBetweenEnterAndExitDeadZones) {
  struct Case {
    double x, y;
    StickDirection previous, expected;
  };
  // At 0.2 the answer depends on the previous direction: none from rest, still right if already
  // right. {0.2, 0.2} engages from rest although 0.2 alone does not, as its distance from the
  // centre is about 0.283.
  const Case cases[] = {
      {0.2, 0.0, {0, 0}, {0, 0}},     {0.25, 0.0, {0, 0}, {1, 0}},  {0.2, 0.0, {1, 0}, {1, 0}},
      {0.15, 0.0, {1, 0}, {1, 0}},    {0.149, 0.0, {1, 0}, {0, 0}}, {0.2, 0.0, {0, 1}, {1, 0}},
      {-0.3, 0.0, {0, 0}, {-1, 0}},   {0.0, -0.3, {0, 0}, {0, -1}}, {0.2, 0.2, {0, 0}, {1, 1}},
      {0.30, 0.0001, {0, 0}, {1, 1}}, {0.0, 0.2, {1, 1}, {0, 1}},
  };
  for (const auto& c : cases) {
    StickDirection got = stable_stick_direction(c.x, c.y, c.previous);
    EXPECT_EQ(got, c.expected) << c.x << "," << c.y << " from " << c.previous.x << "," << c.previous.y;
  }
  EXPECT_EQ(stable_stick_direction(0.0, 0.0, {}, 0.0, 0.0), (StickDirection{0, 0}));
  // Squaring 1e300 exceeds the range of a double, so a plain sum of squares would become infinite.
  EXPECT_EQ(stable_stick_direction(1e300, 1e300), (StickDirection{1, 1})) << "no overflow to infinity/NaN";
}

TEST(StableStickDirection, RejectsBadDeadZonesWhateverThePosition) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In turn: exit above enter, enter not below 1, a negative exit, and NaN on either side.
  const std::pair<double, double> bad[] = {{0.1, 0.2}, {1.0, 0.15}, {0.25, -0.1}, {nan, 0.1}, {0.3, nan}};
  for (auto [enter, exit] : bad) {
    try {
      stable_stick_direction(0.0, 0.0, {}, enter, exit);
      ADD_FAILURE() << enter << " " << exit;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "deadzones must satisfy 0 <= exit <= enter < 1");
    }
  }
  // Equal zones are the inclusive edge of the rule.
  EXPECT_NO_THROW(stable_stick_direction(0.0, 0.0, {}, 0.2, 0.2));
}

}  // namespace
}  // namespace tessal::platform

namespace tessal::platform {
namespace {
// The package headers offer the platform's and the input package's names.
TEST(PackageSurface, PlatformAndInputNamesAreReachable) {
  // These are settled at compile time, so a missing name breaks the build and the body has nothing
  // left to run.
  static_assert(std::is_abstract_v<EventBackend> && std::is_abstract_v<WindowBackend> &&
                std::is_abstract_v<TextInputService>);
  static_assert(std::is_base_of_v<EventBackend, SdlEventBackend> &&
                std::is_base_of_v<WindowBackend, SdlWindowBackend>);
  static_assert(std::is_class_v<FrameClock> && std::is_class_v<input::Gamepad> &&
                std::is_class_v<input::GamepadManager>);
  SUCCEED();
}
}  // namespace
}  // namespace tessal::platform
