#include "game_server/text_checks.hpp"

#include <unicode/utf8.h>

namespace game_server::text_checks {
namespace {

// Controls (C0, DEL, C1) and the bidirectional formatting characters:
// the marks (U+200E, U+200F, U+061C), embeddings and overrides
// (U+202A..U+202E) and isolates (U+2066..U+2069). Any of them can move, hide
// or reorder what a screen reader speaks or a braille line shows.
bool unsafe(UChar32 c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  if (c == 0x200e || c == 0x200f || c == 0x061c) return true;
  if (c >= 0x202a && c <= 0x202e) return true;
  return c >= 0x2066 && c <= 0x2069;
}

}  // namespace

bool is_clean(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || unsafe(c)) return false;
  }
  return true;
}

std::string without_unsafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0 || unsafe(c)) continue;
    out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

bool is_clean_text(const tessal::utils::Json& value, bool non_empty) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return (!non_empty || !text.empty()) && is_clean(text);
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xc0) != 0x80) ++count;
  return count;
}

}  // namespace game_server::text_checks
