// Strict UTF-8, as every outside text is checked: shortest forms only, no
// surrogates, nothing beyond U+10FFFF. One implementation for the transport's
// payload check, the wire reader and writer, and the catalogue reader.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tessal_core {

// Decodes the sequence starting at text[i]: returns its code point and moves
// `i` past it, or returns -1 (leaving `i` unchanged) when the sequence is
// malformed or truncated. `i` must be below text.size().
long decode_utf8(std::string_view text, std::size_t& i);

// True when the whole text is well-formed UTF-8. Runs of ASCII, the common
// case for message text, are skipped eight bytes at a time.
bool is_valid_utf8(std::string_view text);

// The text without the code points `keep` refuses and without its malformed
// bytes: what a program stores or speaks of an outside text it cleans rather
// than refuses (a stored name, a chat line). The rest is kept byte for byte.
std::string filter_utf8(std::string_view text, const std::function<bool(char32_t)>& keep);

}  // namespace tessal_core
