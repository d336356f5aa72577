/*
 * Checks the quaternion helpers against hand-worked rotations, with components ordered w, x, y, z
 * and angles in radians. Results that should be exact use equality, while those that pass through
 * trigonometric rounding go through the two comparison helpers with a tolerance chosen per call.
 * Degenerate inputs, such as zero length or opposite signs, are pinned beside the ordinary ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tessal/maps/utils.hpp"
#include "tessal/maps/tests/special_values.hpp"

namespace tessal::maps {
namespace {

using namespace tessal::maps::test_values;

constexpr double kTol = 1e-6;

// Compares component by component, so q and -q differ here although they describe the same
// rotation; the sign of a result is part of what is tested.
void expect_near(const Quaternion& got, const Quaternion& want, double tol = kTol) {
  EXPECT_NEAR(got.w, want.w, tol);
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

void expect_near(const Vector3D& got, const Vector3D& want, double tol = kTol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

TEST(Quaternion, EulerConversionsAndRoundTrips) {
  EXPECT_EQ(euler_to_quaternion(0, 0, 0), (Quaternion{1.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(quaternion_to_euler({1, 0, 0, 0}), (EulerAngles{0.0, 0.0, 0.0}));
  const Quaternion yaw90 = euler_to_quaternion(0, 0, kPi / 2);
  expect_near(yaw90, {0.7071067811865476, 0.0, 0.0, 0.7071067811865475}, 1e-15);
  expect_near(quaternion_rotate_vector(yaw90, {1, 0, 0}), {0, 1, 0}, 1e-15);
  // Pitch stays within a quarter turn and roll and yaw within a half turn either way, where the
  // angles recovered are unique. Outside those ranges the way back could yield another, equivalent
  // triple.
  for (auto angles : {EulerAngles{0.3, -0.7, 1.1}, EulerAngles{-2.5, 1.2, 3.0}}) {
    const EulerAngles back = quaternion_to_euler(euler_to_quaternion(angles.roll, angles.pitch, angles.yaw));
    EXPECT_NEAR(back.roll, angles.roll, 1e-12);
    EXPECT_NEAR(back.pitch, angles.pitch, 1e-12);
    EXPECT_NEAR(back.yaw, angles.yaw, 1e-12);
  }
  // The product form: yaw about Z * pitch about Y * roll about X.
  const Quaternion composed =
      quaternion_multiply(quaternion_multiply(quaternion_from_axis_angle({0, 0, 1}, 1.1),
                                              quaternion_from_axis_angle({0, 1, 0}, -0.7)),
                          quaternion_from_axis_angle({1, 0, 0}, 0.3));
  expect_near(euler_to_quaternion(0.3, -0.7, 1.1), composed, 1e-12);
}

// The input is deliberately not of unit length, which pushes the sine to 2. Passing that to asin
// would give NaN, so the pitch is pinned to a quarter turn with the sign of the sine.
TEST(Quaternion, PitchAtTheGimbalLimitNeverReachesAsin) {
  const EulerAngles up = quaternion_to_euler({1, 0, 1, 0});  // sinp = 2
  EXPECT_EQ(up.pitch, kPi / 2);
  EXPECT_DOUBLE_EQ(up.roll, kPi);
  EXPECT_DOUBLE_EQ(up.yaw, kPi);
  EXPECT_EQ(quaternion_to_euler({1, 0, -1, 0}).pitch, -kPi / 2);
}

TEST(Quaternion, NormalizeMultiplyRotate) {
  EXPECT_EQ(quaternion_normalize({0, 0, 0, 0}), (Quaternion{1, 0, 0, 0}));
  // A length of 5e-7 counts as zero and yields the identity instead of being scaled up.
  EXPECT_EQ(quaternion_normalize({0.0000005, 0, 0, 0}), (Quaternion{1, 0, 0, 0}));
  EXPECT_EQ(quaternion_normalize({2, 0, 0, 0}), (Quaternion{1, 0, 0, 0}));
  EXPECT_EQ(quaternion_normalize({0, 3, 0, 4}), (Quaternion{0.0, 0.6, 0.0, 0.8}));
  // Swapping the factors flips the sign of the product, so argument order matters.
  EXPECT_EQ(quaternion_multiply({0, 1, 0, 0}, {0, 0, 1, 0}), (Quaternion{0, 0, 0, 1}));
  EXPECT_EQ(quaternion_multiply({0, 0, 1, 0}, {0, 1, 0, 0}), (Quaternion{0, 0, 0, -1}));
  // Not of unit length, so getting it back unchanged shows that multiplying does not normalise.
  const Quaternion q{0.5, -0.25, 0.75, 2.0};
  EXPECT_EQ(quaternion_multiply({1, 0, 0, 0}, q), q);
  EXPECT_EQ(quaternion_multiply(q, {1, 0, 0, 0}), q);
  // Not normalised: length 2 scales by 4.
  EXPECT_EQ(quaternion_rotate_vector({2, 0, 0, 0}, {1, 0, 0}), (Vector3D{4, 0, 0}));
}

TEST(Quaternion, FromAxisAngleNormalisesTheAxis) {
  // The axis length of 5 drops out. Half of pi has a cosine of about 6e-17 in double, not 0, hence
  // the odd w.
  EXPECT_EQ(quaternion_from_axis_angle({0, 0, 5}, kPi), (Quaternion{6.123233995736766e-17, 0.0, 0.0, 1.0}));
  // A zero axis stays zero, leaving only w = cos(pi / 4), so the result is neither the identity
  // nor of unit length.
  EXPECT_EQ(quaternion_from_axis_angle({0, 0, 0}, kPi / 2), (Quaternion{0.7071067811865476, 0.0, 0.0, 0.0}));
}

TEST(Quaternion, Slerp) {
  const Quaternion identity{1, 0, 0, 0};
  // Halfway through 90 degrees is 45, and a quaternion stores half of that: cos and sin of 22.5
  // degrees.
  expect_near(quaternion_slerp(identity, quaternion_from_axis_angle({0, 0, 1}, kPi / 2), 0.5),
              {0.9238795325112867, 0.0, 0.0, 0.3826834323650898}, 1e-15);
  // Opposite hemisphere: q2 is negated first; t is clamped.
  const Quaternion q2{-0.6, 0.8, 0, 0};
  for (double t : {0.0, -1.0}) expect_near(quaternion_slerp(identity, q2, t), {1, 0, 0, 0}, 1e-15);
  for (double t : {1.0, 2.0}) expect_near(quaternion_slerp(identity, q2, t), {0.6, -0.8, 0, 0}, 1e-15);
  // Nearly parallel: the linear branch.
  expect_near(quaternion_slerp(identity, quaternion_from_axis_angle({0, 0, 1}, 0.05), 0.5),
              quaternion_from_axis_angle({0, 0, 1}, 0.025), 1e-6);
  // q and -q are the same rotation, so after the sign flip the two ends coincide and t makes no
  // difference.
  const Quaternion q = quaternion_normalize({0.3, -0.5, 0.2, 0.7});
  for (double t : {0.0, 0.3, 1.0}) {
    expect_near(quaternion_slerp(q, {-q.w, -q.x, -q.y, -q.z}, t), q, 1e-12);
  }
  // After the flip the linear midpoint has w = 0.99995, too far from 0.99998 to pass. Dividing by
  // its length gives about 0.999975, so the check also covers normalising the result.
  const Quaternion near_flip = quaternion_slerp(identity, {-0.9999, 0, 0, -0.0141}, 0.5);
  EXPECT_NEAR(near_flip.w, 0.99998, 1e-5);
  EXPECT_NEAR(near_flip.z, 0.00705, 1e-5);
  // A zero quaternion as the second end acts like the identity, even at t = 1.
  for (double t : {0.0, 0.5, 1.0}) EXPECT_EQ(quaternion_slerp(identity, {0, 0, 0, 0}, t), identity);
}

}  // namespace
}  // namespace tessal::maps
