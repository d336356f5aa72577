#include <gtest/gtest.h>

#include <string>

#include "tessal_core/src/support/utf8.hpp"

namespace tessal_core {
namespace {

TEST(Utf8, DecodesShortestFormsAndRefusesTheRest) {
  struct Case { std::string text; long code_point; std::size_t length; };
  const Case cases[] = {
      {"A", 0x41, 1}, {"\xC3\xA9", 0xE9, 2}, {"\xE2\x82\xAC", 0x20AC, 3}, {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC0\x80", -1, 0},          // overlong NUL
      {"\xE0\x80\x80", -1, 0},      // overlong
      {"\xED\xA0\x80", -1, 0},      // surrogate
      {"\xF4\x90\x80\x80", -1, 0},  // beyond U+10FFFF
      {"\x80", -1, 0},              // lone continuation
      {"\xE2\x82", -1, 0},          // truncated
  };
  for (const auto& c : cases) {
    std::size_t i = 0;
    EXPECT_EQ(decode_utf8(c.text, i), c.code_point) << c.text;
    EXPECT_EQ(i, c.length) << c.text;  // unchanged on failure
    EXPECT_EQ(is_valid_utf8(c.text), c.code_point >= 0) << c.text;
  }
}

TEST(Utf8, AsciiRunsDoNotHideABadByteAtAnyOffset) {
  for (std::size_t at = 0; at < 20; ++at) {
    std::string text(20, 'a');
    EXPECT_TRUE(is_valid_utf8(text));
    text[at] = '\xFF';
    EXPECT_FALSE(is_valid_utf8(text)) << at;
  }
}

// Cleaning keeps every well-formed code point the caller keeps, byte for
// byte, and drops the rest: malformed bytes one by one, so what follows a
// truncated sequence survives.
TEST(Utf8, FilteringDropsMalformedBytesAndRefusedCodePoints) {
  const auto no_controls = [](char32_t c) { return c >= 0x20 && c != 0x7F; };
  struct Case { std::string text; std::string kept; };
  const Case cases[] = {
      {"plain", "plain"},
      {"a\tb\nc", "abc"},
      {std::string("a\0b", 3), "ab"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"x\xE2\x82y", "xy"},            // a truncated sequence, then a letter
      {"\xC0\x80z\xED\xA0\x80", "z"},  // overlong and surrogate forms
      {"\xFF\xFE", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(filter_utf8(c.text, no_controls), c.kept) << c.text;
}

}  // namespace
}  // namespace tessal_core
