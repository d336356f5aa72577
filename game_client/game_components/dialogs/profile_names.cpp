/*
 * Turns a typed name into either its trimmed UTF-8 form or a single refusal text. The input is
 * decoded to UTF-16 once, trimmed by moving two indexes, measured, scanned character by character
 * and last searched for reserved words. Every check after the trim sees the trimmed text, and the
 * caller gets that text back with its case unchanged.
 */
#include "game_client/game_components/dialogs/profile_names.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>

#include "tessal/core/i18n.hpp"

namespace game_client::game_components::dialogs {

namespace {

// Written as one word: the product's and the maker's names are as reserved
// as the staff titles.
constexpr std::array<std::u16string_view, 6> kRestrictedParts = {u"admin", u"moderator", u"helper",
                                                                 u"staff", u"duskward", u"brannocksoftware"};

constexpr const char* kRequired = tessal::core::i18n::N_("A player name is required.");
constexpr const char* kLength =
    tessal::core::i18n::N_("Player names must contain between 3 and 100 characters.");
constexpr const char* kCharacters = tessal::core::i18n::N_(
    "Player names may only contain letters, numbers, spaces, underscores, and periods.");
constexpr const char* kRestricted = tessal::core::i18n::N_("That player name contains a restricted word.");
constexpr const char* kNothingAudible =
    tessal::core::i18n::N_("Player names must contain at least one letter or number.");

// The separators are listed by hand because Unicode does not give U+001C to U+001F the White_Space
// property.
bool is_trimmed_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || (c >= 0x1C && c <= 0x1F); }

// Combining marks are neither letters nor numbers here: a precomposed U+00E9 passes, but "e"
// followed by U+0301 is refused.
bool is_letter_or_number(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;  // silent
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      break;
  }
  // Asks for the numeric type rather than the category, so superscript two and Roman numeral
  // characters count as numbers too.
  const auto numeric = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE);
  return numeric == U_NT_DECIMAL || numeric == U_NT_DIGIT || numeric == U_NT_NUMERIC;
}

bool is_allowed(UChar32 c) { return is_letter_or_number(c) || c == U' ' || c == U'_' || c == U'.'; }

ProfileNameCheck refuse(const char* text) { return ProfileNameCheck{std::nullopt, std::string(text)}; }

}  // namespace

ProfileNameCheck validate_profile_name(const std::optional<std::string_view>& value) {
  if (!value) return refuse(kRequired);
  // Malformed UTF-8 becomes U+FFFD, a symbol, and fails the character check.
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(value->data(), static_cast<int32_t>(value->size())));
  // Both are UTF-16 unit indexes, end exclusive; moveIndex32 keeps them from splitting a surrogate
  // pair. For "  Bob " they go from 0 and 6 to 2 and 5.
  int32_t begin = 0;
  int32_t end = text.length();
  while (begin < end && is_trimmed_space(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
  while (end > begin) {
    const int32_t previous = text.moveIndex32(end, -1);
    if (!is_trimmed_space(text.char32At(previous))) break;
    end = previous;
  }
  const icu::UnicodeString name = text.tempSubStringBetween(begin, end);
  // Counts code points, so a letter outside the BMP is one, not two. Blank input has shrunk to
  // length 0 and is refused here.
  const auto length = static_cast<std::size_t>(name.countChar32());
  if (length < kMinProfileNameLength || length > kMaxProfileNameLength) return refuse(kLength);
  bool audible = false;
  for (int32_t i = 0; i < name.length(); i = name.moveIndex32(i, 1)) {
    if (!is_allowed(name.char32At(i))) return refuse(kCharacters);
    audible = audible || is_letter_or_number(name.char32At(i));
  }
  // Reached by a name such as "_._", which passes both the length and the character checks.
  if (!audible) return refuse(kNothingAudible);
  // Folding works on a copy and catches more than capitals: a long s (U+017F) folds to "s".
  icu::UnicodeString folded(name);
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  for (const auto word : kRestrictedParts) {
    // Aliases the constant's characters without copying; false means no terminator is promised, so
    // the length is passed.
    const icu::UnicodeString part(false, word.data(), static_cast<int32_t>(word.size()));
    // Matches anywhere, even inside a longer word: "Badminton" is refused for "admin".
    if (folded.indexOf(part) >= 0) return refuse(kRestricted);
  }
  std::string out;
  name.toUTF8String(out);
  return ProfileNameCheck{std::move(out), std::nullopt};
}

}  // namespace game_client::game_components::dialogs
