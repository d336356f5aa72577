// Values the map tests feed where a finite number is expected, shared so that
// test files compiled together (unity batches) define them once.
#pragma once

#include <limits>
#include <numbers>

namespace tessal::maps::test_values {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kPi = std::numbers::pi;

}  // namespace tessal::maps::test_values
