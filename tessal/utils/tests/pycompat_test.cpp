/*
 * Pins the number and text rules with tables of inputs and expected results, weighted toward the
 * edges: ties, signed zeros, the ends of the integer ranges, and text that is almost a number. The
 * cases call the functions directly and share nothing but the infinity and NaN constants, so they
 * can run in any order.
 */
#include "tessal/utils/pycompat.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tessal::utils {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(FloorMod, FollowsTheSignOfTheDivisor) {
  struct Case {
    double a, b, want;
  };
  for (auto c : {Case{-10, 360, 350}, Case{370, 360, 10}, Case{-0.5, 360, 359.5}, Case{10, -3, -2},
                 Case{-720, 360, 0}, Case{5.5, 2, 1.5}}) {
    EXPECT_DOUBLE_EQ(floor_mod(c.a, c.b), c.want) << c.a << " % " << c.b;
  }
  // Both arguments are spelled as int64_t because plain int literals would be ambiguous between
  // the double and integer overloads. floor_div has one overload and needs no such care.
  EXPECT_EQ(floor_mod(std::int64_t{-7}, std::int64_t{3}), 2);
  EXPECT_EQ(floor_mod(INT64_MIN, std::int64_t{-1}), 0);
  EXPECT_EQ(floor_div(-7, 2), -4);
  EXPECT_EQ(floor_div(7, -2), -4);
  EXPECT_EQ(floor_div(INT64_MIN, -1), INT64_MAX);
  EXPECT_THROW(floor_mod(1.0, 0.0), std::domain_error);
  EXPECT_THROW(floor_div(1, 0), std::domain_error);
}

TEST(Rounding, HalfToEvenAndDecimalPlaces) {
  struct Case {
    double x, want;
  };
  for (auto c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{-2.5, -2}, Case{-0.4, -0.0}, Case{2.6, 3}}) {
    EXPECT_EQ(round_half_even(c.x), c.want) << c.x;
  }
  EXPECT_EQ(round_to(2.675, 2), 2.67);  // 2.675 is stored below the tie
  EXPECT_EQ(round_to(0.125, 2), 0.12);  // exact tie goes to even
  // 0.375 is stored exactly, so this is a true tie between 0.37 and 0.38, and the even last digit
  // 8 wins.
  EXPECT_EQ(round_to(0.375, 2), 0.38);
  EXPECT_EQ(round_to(1234.5678, -2), 1200.0);
  EXPECT_EQ(round_to(1.23456, 3), 1.235);
  // NaN is unequal to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(round_to(kNan, 2)));
  EXPECT_EQ(round_to(kInf, 2), kInf);
  // Far below the decimal point everything rounds to a zero of x's sign, as
  // Python's round does; at -308 the power is still finite and rounds.
  for (int ndigits : {-309, -400, std::numeric_limits<int>::min()}) {
    EXPECT_EQ(round_to(123.0, ndigits), 0.0) << ndigits;
    // 0.0 and -0.0 compare equal, so the sign of a zero needs signbit.
    EXPECT_TRUE(std::signbit(round_to(-1.0, ndigits))) << ndigits;
    EXPECT_EQ(round_to(1e308, ndigits), 0.0) << ndigits;
  }
  EXPECT_EQ(round_to(-3.0, -308), 0.0);
  EXPECT_TRUE(std::signbit(round_to(-3.0, -308)));
  // Here the scaled value is exactly 1, so rounding changes nothing and scaling back stays finite.
  EXPECT_EQ(round_to(1e308, -308), 1e308);
}

TEST(FloatToInt, TruncatesAndSaturates) {
  EXPECT_EQ(to_int_saturating(2.9), 2);
  EXPECT_EQ(to_int_saturating(-2.9), -2);
  EXPECT_EQ(to_int_saturating(kNan), 0);
  EXPECT_EQ(to_int_saturating(kInf), INT64_MAX);
  EXPECT_EQ(to_int_saturating(-1e300), INT64_MIN);
  // 3e9 fits in 64 bits but not in int, so this shows the narrower limit.
  EXPECT_EQ(to_int32_saturating(3e9), INT32_MAX);
  EXPECT_EQ(to_int32_saturating(-3e9), INT32_MIN);
}

TEST(Parsing, IntegersAreStrict) {
  EXPECT_EQ(parse_int(" 42 "), 42);
  EXPECT_EQ(parse_int("-1_000"), -1000);
  EXPECT_EQ(parse_int("+7"), 7);
  // The magnitude is one more than INT64_MAX, which is why the same digits without the sign are in
  // the refused list below.
  EXPECT_EQ(parse_int("-9223372036854775808"), INT64_MIN);
  for (const char* bad :
       {"", " ", "1.5", "12abc", "1__0", "_1", "1_", "--1", "0x10", "9223372036854775808", "+"}) {
    EXPECT_EQ(parse_int(bad), std::nullopt) << bad;
  }
}

TEST(Parsing, FloatsAreStrict) {
  EXPECT_EQ(parse_float("1.5"), 1.5);
  EXPECT_EQ(parse_float(" -2e3 "), -2000.0);
  EXPECT_EQ(parse_float(".5"), 0.5);
  EXPECT_EQ(parse_float("5."), 5.0);
  EXPECT_EQ(parse_float("-Infinity"), -kInf);
  EXPECT_EQ(parse_float("1e999"), kInf);
  EXPECT_EQ(parse_float("1e-999"), 0.0);
  EXPECT_TRUE(std::isnan(*parse_float("NaN")));
  // Each text fails in its own way: 0x1p3 on the character check, 1e on its unread tail, and 1,5
  // because a comma is no decimal point.
  for (const char* bad : {"", "abc", "1.5x", "0x1p3", "1e", "--1", "1,5"}) {
    EXPECT_EQ(parse_float(bad), std::nullopt) << bad;
  }
}

// The cases sit on both sides of the layout switch: 0.0001 (exponent -4) is still positional and
// 1.5e-5 is not, and 1e16 is the first power of ten written with an exponent. 0.1 + 0.2 needs all
// 17 digits to read back as the same double.
TEST(FloatRepr, MatchesTheWireForm) {
  struct Case {
    double x;
    const char* want;
  };
  for (auto c :
       {Case{1.0, "1.0"}, Case{0.1, "0.1"}, Case{-2.5, "-2.5"}, Case{1e16, "1e+16"}, Case{1.5e-5, "1.5e-05"},
        Case{0.0001, "0.0001"}, Case{123456789012345.0, "123456789012345.0"}, Case{1e22, "1e+22"},
        Case{-0.0, "-0.0"}, Case{0.1 + 0.2, "0.30000000000000004"},
        Case{1.7976931348623157e308, "1.7976931348623157e+308"}, Case{5e-324, "5e-324"}, Case{kInf, "inf"},
        Case{-kInf, "-inf"}, Case{kNan, "nan"}}) {
    EXPECT_EQ(float_repr(c.x), c.want);
  }
}

TEST(Truthy, FollowsOneRule) {
  using J = Json;
  for (const J& falsy : {J(nullptr), J(false), J(0), J(0.0), J(""), J::array(), J::object()})
    EXPECT_FALSE(truthy(falsy)) << falsy.dump();
  // [0] and {"a": 0} hold falsy elements yet count as true, because they are not empty.
  for (const J& yes : {J(true), J(-1), J(0.5), J("x"), J::array({0}), J::object({{"a", 0}})})
    EXPECT_TRUE(truthy(yes)) << yes.dump();
}

}  // namespace
}  // namespace tessal::utils
