// Player names as players hear them.
//
// A screen reader speaks "watcher", "Watcher", "ｗａｔｃｈｅｒ" (full-width
// letters) and "watcher" with a zero-width space inside alike, so names are
// compared in one folded form: Unicode NFKC with case folding (ICU's
// NFKC_Casefold, which also drops the characters that are invisible by
// default). A name a player may take must besides be a clean text (no
// control, format or line-separating character: text_checks) and hold at
// least one letter or digit, so that it says something.
#pragma once

#include <string>
#include <string_view>

namespace game_server::names {

// The form names are compared in (UTF-8). Text that is not UTF-8 folds as
// it stands.
std::string folded(std::string_view name);

// Whether two names are one name to a listener.
bool same_name(std::string_view a, std::string_view b);

// Whether a player may go by `name`: clean, and with a letter or a digit.
bool usable(std::string_view name);

}  // namespace game_server::names
