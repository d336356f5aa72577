#include "game_server/text_checks.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "tessal_core/src/support/utf8.hpp"

namespace game_server::text_checks {
namespace {

// Controls, format characters and the two separators that break a line
// (see is_clean), by their Unicode category.
bool unsafe(UChar32 c) {
  if (c < 0) return true;  // not UTF-8
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_clean(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (unsafe(c)) return false;
  }
  return true;
}

std::string without_unsafe(std::string_view text) {
  return tessal_core::filter_utf8(text, [](char32_t c) {
    const auto code = static_cast<UChar32>(c);
    return !unsafe(code) && !u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
  });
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
