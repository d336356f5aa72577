// The wire text form of JSON values.
//
// Client and server exchange one JSON dictionary per datagram, and payload
// limits, snapshot splitting and digests are all computed on its text, so the
// text must be exactly the same every time:
//   - members in insertion order, ", " between members and elements, ": "
//     after keys, no other white space;
//   - pure ASCII: '"' and '\\' escaped, \b \f \n \r \t short escapes, every
//     other control character, DEL and non-ASCII as \u00xx (lower-case hex),
//     characters above U+FFFF as a surrogate pair; '/' is not escaped;
//   - integers in decimal; floats in the shortest form that reads back to the
//     same value, always with a '.' or an exponent (10.0, 1e-05, 1e+16), and
//     the non-finite floats as NaN, Infinity and -Infinity.
// Because the text is ASCII, its length in bytes is its length in characters.
//
// The reader accepts standard JSON plus the three non-finite literals. It is
// meant for untrusted input: nesting depth is bounded, strings must be valid
// UTF-8 and control characters inside strings are refused.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tessal/utils/pycompat.hpp"

namespace tessal::utils::wire {

// A value that has no wire form (binary data, invalid UTF-8 in a string).
class TypeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Text that is not a wire JSON value; what() says where and why.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr std::size_t kMaxDepth = 128;

// The wire text of `value`. Throws TypeError.
std::string dump(const Json& value);
// Appends the wire text of `value` to `out` (nothing is appended on error).
void dump_to(std::string& out, const Json& value);

// The compact text of a whole document (a map manifest, whose bytes are
// digested and cut into chunks): "," and ":" separators, characters outside
// ASCII (and DEL) written as themselves in UTF-8, only '"', '\\' and control
// characters escaped; numbers exactly as dump writes them. Throws TypeError.
std::string dump_compact(const Json& value);

// Parses one JSON text (surrounding white space allowed). Throws ParseError.
Json parse(std::string_view text);

}  // namespace tessal::utils::wire
