// Quaternions (w, x, y, z) for 3D rotations.
//
// Only normalise, slerp and from-axis-angle normalise anything; every other
// operation takes its quaternions as they come, so callers that pass a
// quaternion of length L get the scaled results the formulas imply.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tessal/maps/utils.hpp"

namespace tessal::maps {

namespace {

// Slerp blends linearly above this cosine (about 1.81 degrees apart): the arc
// is then too short for sin(theta_0) to be a safe divisor.
constexpr double kSlerpLinearThreshold = 0.9995;

}  // namespace

Quaternion euler_to_quaternion(double roll, double pitch, double yaw) {
  const double cy = std::cos(yaw * 0.5);
  const double sy = std::sin(yaw * 0.5);
  const double cp = std::cos(pitch * 0.5);
  const double sp = std::sin(pitch * 0.5);
  const double cr = std::cos(roll * 0.5);
  const double sr = std::sin(roll * 0.5);
  return {cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy,
          cr * cp * sy - sr * sp * cy};
}

EulerAngles quaternion_to_euler(const Quaternion& q) {
  const double sinr_cosp = 2.0 * (q.w * q.x + q.y * q.z);
  const double cosr_cosp = 1.0 - 2.0 * (q.x * q.x + q.y * q.y);
  const double roll = std::atan2(sinr_cosp, cosr_cosp);

  const double sinp = 2.0 * (q.w * q.y - q.z * q.x);
  // |sinp| can exceed 1 through rounding or a non-unit quaternion; asin must
  // never see it.
  const double pitch = std::abs(sinp) >= 1.0 ? std::copysign(std::numbers::pi / 2.0, sinp) : std::asin(sinp);

  const double siny_cosp = 2.0 * (q.w * q.z + q.x * q.y);
  const double cosy_cosp = 1.0 - 2.0 * (q.y * q.y + q.z * q.z);
  const double yaw = std::atan2(siny_cosp, cosy_cosp);
  return {roll, pitch, yaw};
}

Quaternion quaternion_multiply(const Quaternion& q1, const Quaternion& q2) {
  return {q1.w * q2.w - q1.x * q2.x - q1.y * q2.y - q1.z * q2.z,
          q1.w * q2.x + q1.x * q2.w + q1.y * q2.z - q1.z * q2.y,
          q1.w * q2.y - q1.x * q2.z + q1.y * q2.w + q1.z * q2.x,
          q1.w * q2.z + q1.x * q2.y - q1.y * q2.x + q1.z * q2.w};
}

Quaternion quaternion_normalize(const Quaternion& q) {
  const double length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  if (length < kEpsilon) return {1.0, 0.0, 0.0, 0.0};
  return {q.w / length, q.x / length, q.y / length, q.z / length};
}

Vector3D quaternion_rotate_vector(const Quaternion& q, const Vector3D& v) {
  const Quaternion v_quat{0.0, v.x, v.y, v.z};
  const Quaternion q_conj{q.w, -q.x, -q.y, -q.z};
  const Quaternion result = quaternion_multiply(quaternion_multiply(q, v_quat), q_conj);
  return {result.x, result.y, result.z};
}

Quaternion quaternion_from_axis_angle(const Vector3D& axis, double angle) {
  const Vector3D unit = vector_normalize(axis);
  const double half_angle = angle * 0.5;
  const double sin_half_angle = std::sin(half_angle);
  return {std::cos(half_angle), unit.x * sin_half_angle, unit.y * sin_half_angle, unit.z * sin_half_angle};
}

Quaternion quaternion_slerp(const Quaternion& q1_in, const Quaternion& q2_in, double t) {
  t = std::max(0.0, std::min(1.0, t));
  const Quaternion q1 = quaternion_normalize(q1_in);
  Quaternion q2 = quaternion_normalize(q2_in);
  double dot = q1.w * q2.w + q1.x * q2.x + q1.y * q2.y + q1.z * q2.z;
  if (dot < 0.0) {
    // q and -q are the same rotation; take the shorter arc.
    q2 = {-q2.w, -q2.x, -q2.y, -q2.z};
    dot = -dot;
  }
  if (dot > kSlerpLinearThreshold) {
    return quaternion_normalize({q1.w + t * (q2.w - q1.w), q1.x + t * (q2.x - q1.x), q1.y + t * (q2.y - q1.y),
                                 q1.z + t * (q2.z - q1.z)});
  }
  dot = std::max(-1.0, std::min(1.0, dot));
  const double theta_0 = std::acos(dot);
  const double theta = theta_0 * t;
  const double sin_theta = std::sin(theta);
  const double sin_theta_0 = std::sin(theta_0);
  const double s0 = std::cos(theta) - dot * sin_theta / sin_theta_0;
  const double s1 = sin_theta / sin_theta_0;
  return quaternion_normalize(
      {s0 * q1.w + s1 * q2.w, s0 * q1.x + s1 * q2.x, s0 * q1.y + s1 * q2.y, s0 * q1.z + s1 * q2.z});
}

}  // namespace tessal::maps
