/*
 * Decodes one sequence at a time, and builds validation and filtering on that decoder. Both
 * callers rely on the index staying put on failure: one stops there, the other steps over a single
 * byte.
 */
#include "tessal_core/src/support/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace tessal_core {

long decode_utf8(std::string_view text, std::size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t extra;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return -1;  // continuation byte, overlong lead (C0, C1) or beyond F4
  }
  // Written as a subtraction so that nothing can overflow; a lead with extra = 2 needs at least
  // three bytes left.
  if (text.size() - i <= extra) return -1;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Two-byte overlong forms were already excluded by the C2 lower bound; E0 80 80 gets this far
  // and fails with cp = 0.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return -1;
  }
  i += extra + 1;
  return static_cast<long>(cp);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint64_t word;
    // memcpy reads the word at any alignment, and the mask finds a set top bit in any byte.
    while (text.size() - i >= 8 && (std::memcpy(&word, text.data() + i, 8), (word & 0x8080808080808080ULL) == 0))
      i += 8;
    if (i == text.size()) break;
    if (decode_utf8(text, i) < 0) return false;
  }
  return true;
}

std::string filter_utf8(std::string_view text, const std::function<bool(char32_t)>& keep) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const long code = decode_utf8(text, i);
    if (code < 0) {
      ++i;  // a malformed byte goes; the next one is read afresh
      continue;
    }
    if (keep(static_cast<char32_t>(code))) out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace tessal_core
