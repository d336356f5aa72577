// Player names as players hear them.
//
// A screen reader speaks "watcher", "Watcher", " watcher ", "watcher" with
// two inner spaces, "ｗａｔｃｈｅｒ" (full-width letters) and "watcher" with
// a silent letter inside (U+3164 HANGUL FILLER) alike, so names are compared
// in one folded form: the cleaned name (white space trimmed at both ends,
// every inner run of it one space, the code points Unicode calls
// default-ignorable removed) in Unicode NFKC with case folding (ICU's
// NFKC_Casefold), spaces collapsed again. A name a player may take must
// besides be free of control, format and line-separating characters
// (text_checks: those can move or hide what others' screen readers speak)
// and, once cleaned, hold at least one letter or digit, so that it says
// something. The name a player goes by is the cleaned one.
#pragma once

#include <string>
#include <string_view>

namespace game_server::names {

// The name as the player goes by it: trimmed, inner white space one space,
// default-ignorable code points removed. Text that is not UTF-8 loses its
// malformed bytes.
std::string cleaned(std::string_view name);

// The form names are compared in (UTF-8).
std::string folded(std::string_view name);

// Whether two names are one name to a listener.
bool same_name(std::string_view a, std::string_view b);

// What keeps a text from being a name.
enum class Fault {
  none,
  // A control, format or line-separating character (text_checks::is_clean).
  hidden_characters,
  // Nothing a listener hears as a letter or a digit once cleaned (empty,
  // spaces, punctuation alone, silent letters alone).
  nothing_audible,
};
Fault fault_of(std::string_view name);

// Whether a player may go by `name`: fault_of(name) is none.
bool usable(std::string_view name);

}  // namespace game_server::names
