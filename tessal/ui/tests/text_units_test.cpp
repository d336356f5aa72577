/*
 * Checks the character, digit, number and arithmetic helpers on literal inputs, with no fixture or
 * shared state. The cases sit mostly at edges: multi-byte characters, ranges outside the text, and
 * both ends of the 64-bit range.
 */
#include "tessal/ui/text_units.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tessal::ui::text_units {
namespace {

TEST(TextUnits, CharactersAreCodePoints) {
  EXPECT_EQ(length("aé€😀"), 4);
  // Characters 1 to 3 are bytes 1 to 6, as "é" takes two bytes and "€" three.
  EXPECT_EQ(slice("aé€😀", 1, 3), "é€");
  EXPECT_EQ(slice("aé€😀", -5, 99), "aé€😀");
  EXPECT_EQ(slice("abc", 2, 1), "");
  EXPECT_EQ(mask("é😀"), "**");
  // A malformed byte is one character, as the accessibility bridge counts it.
  EXPECT_EQ(length("a\xff"
                   "b"),
            3);
}

TEST(TextUnits, DecimalDigitsOfEveryScript) {
  EXPECT_EQ(decimal_digit_value("7"), 7);
  EXPECT_EQ(decimal_digit_value("٣"), 3);   // Arabic-Indic
  EXPECT_EQ(decimal_digit_value("९"), 9);   // Devanagari
  EXPECT_EQ(decimal_digit_value("０"), 0);  // fullwidth
  EXPECT_EQ(decimal_digit_value("𝟘"), 0);   // mathematical double-struck
  // The closest digit run below U+00B2 starts at U+0030; the distance, 130, exceeds 9.
  EXPECT_FALSE(decimal_digit_value("²"));   // a superscript is not a decimal digit
  EXPECT_FALSE(decimal_digit_value("Ⅻ"));
  EXPECT_FALSE(decimal_digit_value("a"));
  EXPECT_FALSE(decimal_digit_value("12"));
  EXPECT_FALSE(decimal_digit_value(""));
}

TEST(TextUnits, WholeNumbers) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* text;
    ParsedNumber::Kind kind;
    std::int64_t value;
  };
  using K = ParsedNumber::Kind;
  // An out-of-range number fails the first parse but passes once its digits are all zeros, which
  // separates it from malformed text; a minus sign then picks kTooSmall.
  const Case cases[] = {
      {"0", K::kValue, 0},
      {"  -42 ", K::kValue, -42},
      {"+7", K::kValue, 7},
      {"05", K::kValue, 5},
      {"٤٢", K::kValue, 42},
      {"9223372036854775807", K::kValue, kMax},
      {"-9223372036854775808", K::kValue, kMin},
      {"9223372036854775808", K::kTooLarge, kMax},
      {"-9223372036854775809", K::kTooSmall, kMin},
      {"99999999999999999999999", K::kTooLarge, kMax},
      {"-", K::kInvalid, 0},
      {"", K::kInvalid, 0},
      {"1.5", K::kInvalid, 0},
      {"1 2", K::kInvalid, 0},
      {"--1", K::kInvalid, 0},
      {"5-", K::kInvalid, 0},
      // The same rule as every other integer the tree reads.
      {"1_000", K::kValue, 1000},
      {"١_٠٠٠", K::kValue, 1000},
      {"1__0", K::kInvalid, 0},
      {"_1", K::kInvalid, 0},
      {"99_999_999_999_999_999_999", K::kTooLarge, kMax},
  };
  for (const Case& c : cases) {
    const ParsedNumber p = parse_whole_number(c.text);
    EXPECT_EQ(p.kind, c.kind) << c.text;
    // Out-of-range kinds are checked too, since they carry the saturated end.
    if (c.kind != K::kInvalid) {
      EXPECT_EQ(p.value, c.value) << c.text;
    }
  }
}

TEST(TextUnits, SaturatingArithmetic) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_add(kMin, -1), kMin);
  EXPECT_EQ(saturating_sub(kMin, 1), kMin);
  // The exact result would be one above kMax.
  EXPECT_EQ(saturating_sub(0, kMin), kMax);
  EXPECT_EQ(saturating_add(2, 3), 5);
}

}  // namespace
}  // namespace tessal::ui::text_units
