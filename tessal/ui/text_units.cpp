#include "tessal/ui/text_units.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "tessal/core/accessibility.hpp"
#include "tessal/utils/pycompat.hpp"

namespace tessal::ui::text_units {

namespace {

// The code point of a well-formed one-character UTF-8 text, else nullopt.
std::optional<char32_t> decode_one(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto lengths = core::utf8_character_lengths(s);
  if (lengths.size() != 1) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  auto cont = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i]) & 0x3F); };
  switch (s.size()) {
    case 1:
      return b0 < 0x80 ? std::optional<char32_t>(b0) : std::nullopt;
    case 2:
      return (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
    case 3:
      return (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    case 4:
      return (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    default:
      return std::nullopt;
  }
}

// The zero of every run of ten Unicode decimal digits (category Nd), as of
// Unicode 15. Each run holds the digits 0 to 9 in order.
constexpr std::array<char32_t, 68> kDigitZeros = {
    0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,  0x0B66,  0x0BE6,
    0x0C66,  0x0CE6,  0x0D66,  0x0DE6,  0x0E50,  0x0ED0,  0x0F20,  0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0};

}  // namespace

std::vector<std::size_t> char_offsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  std::size_t at = 0;
  for (int n : core::utf8_character_lengths(text)) {
    offsets.push_back(at);
    at += static_cast<std::size_t>(n);
  }
  offsets.push_back(text.size());
  return offsets;
}

std::int64_t length(std::string_view text) { return core::utf8_length(text); }

std::string slice(std::string_view text, std::int64_t start, std::int64_t end) {
  const auto offsets = char_offsets(text);
  const auto n = static_cast<std::int64_t>(offsets.size()) - 1;
  start = std::clamp<std::int64_t>(start, 0, n);
  end = std::clamp<std::int64_t>(end, 0, n);
  if (end <= start) return {};
  const std::size_t from = offsets[static_cast<std::size_t>(start)];
  const std::size_t to = offsets[static_cast<std::size_t>(end)];
  return std::string(text.substr(from, to - from));
}

std::vector<std::string> characters(std::string_view text) {
  const auto offsets = char_offsets(text);
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 1 < offsets.size(); ++i) {
    out.emplace_back(text.substr(offsets[i], offsets[i + 1] - offsets[i]));
  }
  return out;
}

std::string mask(std::string_view text) { return std::string(static_cast<std::size_t>(length(text)), '*'); }

std::optional<int> decimal_digit_value(std::string_view character) {
  const auto cp = decode_one(character);
  if (!cp) return std::nullopt;
  auto it = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), *cp);
  if (it == kDigitZeros.begin()) return std::nullopt;
  const char32_t zero = *(it - 1);
  if (*cp - zero > 9) return std::nullopt;
  return static_cast<int>(*cp - zero);
}

ParsedNumber parse_whole_number(std::string_view text) {
  // Decimal digits of any script become their ASCII digits; everything else
  // is left to the one strict integer parser of the tree to judge.
  std::string ascii;
  std::string shape;  // the same text with every digit a zero: parses whenever the text is well formed
  for (const std::string& ch : characters(text)) {
    if (const auto digit = decimal_digit_value(ch)) {
      ascii.push_back(static_cast<char>('0' + *digit));
      shape.push_back('0');
    } else {
      ascii += ch;
      shape += ch;
    }
  }
  if (const auto value = utils::parse_int(ascii)) return {ParsedNumber::Kind::kValue, *value};
  if (!utils::parse_int(shape)) return {};
  // Well formed, so beyond the 64-bit range; in a well-formed number a minus
  // can only be the sign.
  if (shape.find('-') != std::string::npos) {
    return {ParsedNumber::Kind::kTooSmall, std::numeric_limits<std::int64_t>::min()};
  }
  return {ParsedNumber::Kind::kTooLarge, std::numeric_limits<std::int64_t>::max()};
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

}  // namespace tessal::ui::text_units
