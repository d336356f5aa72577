#include "game_server/names.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <vector>

#include "game_server/text_checks.hpp"
#include "tessal_core/src/support/utf8.hpp"

namespace game_server::names {
namespace {

bool is_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0; }

bool is_silent(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
}

void append_utf8(std::string& out, char32_t c) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(bytes), length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  if (!error) out.append(bytes, static_cast<std::size_t>(length));
}

// The code points of a UTF-8 text, its malformed bytes left out.
std::vector<char32_t> code_points_of(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const long decoded = tessal_core::decode_utf8(text, i);
    if (decoded < 0) {
      ++i;
      continue;
    }
    out.push_back(static_cast<char32_t>(decoded));
  }
  return out;
}

// Silent code points dropped, white space trimmed and every inner run of it
// one U+0020; malformed bytes dropped.
std::string spaced_and_audible(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for (const char32_t c : code_points_of(text)) {
    if (is_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (is_silent(c)) continue;
    if (pending_space) out += ' ';
    pending_space = false;
    append_utf8(out, c);
  }
  return out;
}

bool says_something(std::string_view text) {
  for (const char32_t c : code_points_of(text)) {
    if ((U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0) return true;
  }
  return false;
}

}  // namespace

std::string cleaned(std::string_view name) { return spaced_and_audible(name); }

std::string folded(std::string_view name) {
  const std::string clean = cleaned(name);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status) || fold == nullptr) return clean;
  const auto text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(clean.data(), static_cast<int32_t>(clean.size())));
  const icu::UnicodeString normal = fold->normalize(text, status);
  if (U_FAILURE(status)) return clean;
  std::string out;
  normal.toUTF8String(out);
  // Compatibility forms can unfold into spaces (U+00A8 DIAERESIS becomes a
  // space and a combining mark): collapsed again.
  return spaced_and_audible(out);
}

bool same_name(std::string_view a, std::string_view b) { return a == b || folded(a) == folded(b); }

Fault fault_of(std::string_view name) {
  if (!text_checks::is_clean(name)) return Fault::hidden_characters;
  // Judged on what a listener hears: letters that fold away (the Hangul
  // fillers are letters of category Lo, but silent) say nothing.
  if (!says_something(folded(name))) return Fault::nothing_audible;
  return Fault::none;
}

bool usable(std::string_view name) { return fault_of(name) == Fault::none; }

}  // namespace game_server::names
