// One YAML document as plain data, typed by the YAML 1.2 core schema.
//
// Map definition files are read by people and by the server alike, so a
// scalar must mean the same thing to both: the core schema is the one
// everybody can look up. Quoted and block scalars are strings; plain `~`,
// `null`, `Null`, `NULL` and an empty value are null; `true`/`false` in the
// three spellings are booleans; decimal, `0o` octal and `0x` hexadecimal
// integers; decimal and exponent floats, `.inf`, `.nan`; every other plain
// scalar (`yes`, `on`, `1:30`, dates) is a string. The core schema's `!!`
// tags are honoured; any other tag is refused.
//
// The file is outside input: it is read in bounded size, must be valid
// UTF-8 and hold at most one document, mapping keys may not repeat, and the
// walk over the parsed graph is bounded in nodes (an alias counts again
// wherever it is reached, so alias bombs stop early) and in depth (an anchor
// that contains its own alias is a cycle and is refused there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game_server::maps {

struct YamlValue {
  enum class Kind {
    Null,
    Bool,
    Int,     // fits a signed 64-bit integer
    BigInt,  // an integer beyond 64 bits: `number` holds its nearest double
    Float,
    String,
    Sequence,
    Mapping,
  };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double number = 0.0;           // Float, and BigInt's nearest double (may be infinite)
  std::string text;              // String; BigInt's digits as written
  std::vector<YamlValue> items;  // Sequence elements; Mapping values
  std::vector<YamlValue> keys;   // Mapping keys, parallel to items

  bool is_null() const { return kind == Kind::Null; }
  bool is_string() const { return kind == Kind::String; }
  bool is_sequence() const { return kind == Kind::Sequence; }
  bool is_mapping() const { return kind == Kind::Mapping; }
  // A YAML integer or float; a boolean is not a number.
  bool is_number() const { return kind == Kind::Int || kind == Kind::BigInt || kind == Kind::Float; }
  // The number as a double (integers widened; may be non-finite).
  double as_double() const;

  // The value under a string key of a mapping; nullptr when the key is
  // absent or this is not a mapping.
  const YamlValue* find(std::string_view key) const;

  static YamlValue null() { return {}; }
  static YamlValue of_bool(bool b);
  static YamlValue of_int(std::int64_t i);
  static YamlValue of_float(double d);
  static YamlValue of_string(std::string s);
  static YamlValue sequence(std::vector<YamlValue> items = {});
  // Keys are not checked for repeats here (the reader does that).
  static YamlValue mapping(std::vector<std::pair<std::string, YamlValue>> entries = {});

  friend bool operator==(const YamlValue& a, const YamlValue& b);
};

// Largest file read; a map definition is a few kilobytes.
inline constexpr std::size_t kMaxYamlFileBytes = std::size_t{8} << 20;
// Most nodes one walk visits, each alias counted where it is reached.
inline constexpr std::size_t kMaxYamlNodes = 1'000'000;
// Deepest nesting the walk follows; the same bound as the YAML reader's own
// guard, so only a cycle through an alias reaches it.
inline constexpr std::size_t kMaxYamlDepth = 2000;

// The text could not be read as one document of the schema; what() is the
// reason, without the file's name.
class YamlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses one YAML text. An empty text, or one of only comments, is null.
// Throws YamlError.
YamlValue parse_yaml_document(std::string_view text);

// The file's bytes, at most kMaxYamlFileBytes. Throws std::system_error
// when it cannot be opened or read, YamlError when it is too large.
std::string read_yaml_file(const std::filesystem::path& path);

}  // namespace game_server::maps
