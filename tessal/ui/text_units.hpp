// Character-level helpers for the text controls.
//
// Texts are UTF-8. A character is a code point, split at the same
// boundaries the accessibility bridge uses (a malformed or truncated byte
// sequence counts as one character per byte), so caret indexes mean the same
// thing to a field and to the screen reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessal::ui::text_units {

// Byte offset where each character starts, followed by the text's size.
std::vector<std::size_t> char_offsets(std::string_view text);
std::int64_t length(std::string_view text);
// Characters [start, end), both clamped to 0..length.
std::string slice(std::string_view text, std::int64_t start, std::int64_t end);
// The characters of `text`, each as its own string.
std::vector<std::string> characters(std::string_view text);
// One "*" per character.
std::string mask(std::string_view text);

// The value 0..9 of a Unicode decimal digit (general category Nd) encoded as
// the whole of `character`, or nullopt.
std::optional<int> decimal_digit_value(std::string_view character);

// A whole base-10 number by the tree's one strict integer rule
// (utils::parse_int: optional surrounding white space, an optional sign,
// digits with single underscores between them), where the digits may be
// decimal digits of any script. A well-formed number beyond the 64-bit range
// is reported as too large or too small.
struct ParsedNumber {
  enum class Kind { kInvalid, kValue, kTooLarge, kTooSmall };
  Kind kind = Kind::kInvalid;
  std::int64_t value = 0;  // for kValue; the saturated end for the others
  bool ok() const { return kind == Kind::kValue; }
  bool parsed() const { return kind != Kind::kInvalid; }
};
ParsedNumber parse_whole_number(std::string_view text);

// a + b and a - b, saturated at the ends of the 64-bit range.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

}  // namespace tessal::ui::text_units
