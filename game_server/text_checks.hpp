// Checks on texts that players send: chat lines, names, command words.
//
// The transport has already checked that a payload is UTF-8; these add what
// a text that other players will see or that names a player must satisfy.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tessal/utils/pycompat.hpp"

namespace game_server::text_checks {

// Valid UTF-8 without control characters (Unicode category Cc), format
// characters (Cf: bidirectional marks and overrides, zero-width spaces and
// joiners, the word joiner, the byte-order mark, the soft hyphen, tags) and
// line or paragraph separators (Zl, Zp). A chat line or name carrying one
// could move, hide, split or reorder what a screen reader speaks or a
// braille line shows to other players, or make two names that sound alike
// look different.
bool is_clean(std::string_view text);

// `text` without the characters is_clean() refuses and without the code
// points Unicode calls default-ignorable (U+3164 HANGUL FILLER, U+034F
// COMBINING GRAPHEME JOINER, variation selectors...): what a chat line keeps.
// Those say nothing to a listener and show nothing, so a line made of them
// would be an empty line in others' chat, and one padded with them would not
// be what they hear.
std::string without_unsafe(std::string_view text);

// A JSON value that is a clean text; with `non_empty` it must also hold a
// character.
bool is_clean_text(const tessal::utils::Json& value, bool non_empty);

// The number of Unicode code points of a UTF-8 text.
std::size_t code_points(std::string_view text);

}  // namespace game_server::text_checks
