// The YAML reader of the map definitions: yaml-cpp parses, this file types
// the scalars by the core schema and walks the node graph within bounds.
//
// yaml-cpp leaves every scalar as text and marks how it was written: the
// non-specific tag "?" for a plain scalar, "!" for a quoted or block one, the
// full tag for an explicit one; the plain null forms come back as null nodes.
// It keeps a repeated mapping key as a second entry and lets an alias point
// into its own anchor, so both are checked here.
#include "game_server/maps/yaml_document.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>
#include <unordered_set>

#include "tessal_core/src/support/utf8.hpp"

namespace game_server::maps {

// ---- The value --------------------------------------------------------------

double YamlValue::as_double() const {
  if (kind == Kind::Int) return static_cast<double>(integer);
  return number;
}

const YamlValue* YamlValue::find(std::string_view key) const {
  if (kind != Kind::Mapping) return nullptr;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].kind == Kind::String && keys[i].text == key) return &items[i];
  }
  return nullptr;
}

YamlValue YamlValue::of_bool(bool b) {
  YamlValue v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}

YamlValue YamlValue::of_int(std::int64_t i) {
  YamlValue v;
  v.kind = Kind::Int;
  v.integer = i;
  return v;
}

YamlValue YamlValue::of_float(double d) {
  YamlValue v;
  v.kind = Kind::Float;
  v.number = d;
  return v;
}

YamlValue YamlValue::of_string(std::string s) {
  YamlValue v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}

YamlValue YamlValue::sequence(std::vector<YamlValue> items) {
  YamlValue v;
  v.kind = Kind::Sequence;
  v.items = std::move(items);
  return v;
}

YamlValue YamlValue::mapping(std::vector<std::pair<std::string, YamlValue>> entries) {
  YamlValue v;
  v.kind = Kind::Mapping;
  for (auto& [k, value] : entries) {
    v.keys.push_back(of_string(k));
    v.items.push_back(std::move(value));
  }
  return v;
}

bool operator==(const YamlValue& a, const YamlValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case YamlValue::Kind::Null:
      return true;
    case YamlValue::Kind::Bool:
      return a.boolean == b.boolean;
    case YamlValue::Kind::Int:
      return a.integer == b.integer;
    case YamlValue::Kind::BigInt:
      return a.text == b.text;
    case YamlValue::Kind::Float:
      return a.number == b.number;
    case YamlValue::Kind::String:
      return a.text == b.text;
    case YamlValue::Kind::Sequence:
      return a.items == b.items;
    case YamlValue::Kind::Mapping:
      return a.keys == b.keys && a.items == b.items;
  }
  return false;
}

namespace {

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// ---- Core schema scalars ------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool all_of(std::string_view s, bool (*pred)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool is_null_form(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> bool_form(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

// An integer of `digits` in `base`, or a BigInt when it is wider than 64 bits.
YamlValue integer_value(std::string_view written, bool negative, std::string_view digits, int base) {
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;  // |INT64_MIN|
  if (ec == std::errc() && end == digits.data() + digits.size() &&
      (magnitude < kMaxMagnitude || (negative && magnitude == kMaxMagnitude))) {
    const std::int64_t value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return YamlValue::of_int(value);
  }
  YamlValue big;
  big.kind = YamlValue::Kind::BigInt;
  big.text = std::string(written);
  double approx = 0.0;
  if (base == 10) {
    // Correctly rounded (out of range gives infinity).
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), approx);
    if (r.ec == std::errc::result_out_of_range) approx = std::numeric_limits<double>::infinity();
  } else {
    for (char c : digits) {
      const int d = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
      approx = approx * base + d;
    }
  }
  big.number = negative ? -approx : approx;
  return big;
}

// The core schema's integer forms: [-+]?[0-9]+, 0o[0-7]+, 0x[0-9a-fA-F]+.
std::optional<YamlValue> int_form(std::string_view s) {
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && all_of(s.substr(2), is_octal)) {
    return integer_value(s, false, s.substr(2), 8);
  }
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && all_of(s.substr(2), is_hex)) {
    return integer_value(s, false, s.substr(2), 16);
  }
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (!all_of(digits, is_digit)) return std::nullopt;
  return integer_value(s, negative, digits, 10);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_float_syntax(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::optional<double> float_form(std::string_view s) {
  std::string_view body = s;
  double sign = 1.0;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    if (body[0] == '-') sign = -1.0;
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF")
    return sign * std::numeric_limits<double>::infinity();
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  if (!is_float_syntax(s)) return std::nullopt;
  // from_chars refuses a leading '+', so the sign was taken off above.
  double value = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large is infinite and too small is zero, as every reader rounds.
    const auto e = body.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && body.find('-', e) != std::string_view::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return sign * value;
}

YamlValue plain_scalar(const std::string& s) {
  if (is_null_form(s)) return YamlValue::null();
  if (auto b = bool_form(s)) return YamlValue::of_bool(*b);
  if (auto i = int_form(s)) return *i;
  if (auto f = float_form(s)) return YamlValue::of_float(*f);
  return YamlValue::of_string(s);
}

// ---- The walk -------------------------------------------------------------------

std::string where(const YAML::Mark& mark) {
  if (mark.is_null()) return "";
  return " at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

// A text that names a key in a message: short, printable.
std::string key_text(const YamlValue& key) {
  constexpr std::size_t kShown = 40;
  std::string text;
  switch (key.kind) {
    case YamlValue::Kind::String:
    case YamlValue::Kind::BigInt:
      text = key.text;
      break;
    case YamlValue::Kind::Int:
      text = std::to_string(key.integer);
      break;
    case YamlValue::Kind::Bool:
      text = key.boolean ? "true" : "false";
      break;
    case YamlValue::Kind::Null:
      text = "null";
      break;
    default:
      return "(a collection)";
  }
  if (text.size() > kShown) text = text.substr(0, kShown) + "...";
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return "'" + text + "'";
}

// Appends an unambiguous text of the value, equal exactly for equal values,
// so that repeated keys are found through a hash set.
void canonical(const YamlValue& v, std::string& out) {
  switch (v.kind) {
    case YamlValue::Kind::Null:
      out += 'n';
      return;
    case YamlValue::Kind::Bool:
      out += v.boolean ? 't' : 'f';
      return;
    case YamlValue::Kind::Int:
      out += 'i' + std::to_string(v.integer) + ';';
      return;
    case YamlValue::Kind::BigInt:
      out += 'I' + v.text + ';';
      return;
    case YamlValue::Kind::Float: {
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf, v.number);
      out += 'd';
      out.append(buf, r.ptr);
      out += ';';
      return;
    }
    case YamlValue::Kind::String:
      out += 's' + std::to_string(v.text.size()) + ':' + v.text;
      return;
    case YamlValue::Kind::Sequence:
      out += '[';
      for (const auto& e : v.items) canonical(e, out);
      out += ']';
      return;
    case YamlValue::Kind::Mapping:
      out += '{';
      for (std::size_t i = 0; i < v.keys.size(); ++i) {
        canonical(v.keys[i], out);
        canonical(v.items[i], out);
      }
      out += '}';
      return;
  }
}

class Walker {
 public:
  YamlValue value(const YAML::Node& node, std::size_t depth) {
    if (++nodes_ > kMaxYamlNodes) {
      throw YamlError("the document has more than " + std::to_string(kMaxYamlNodes) +
                      " nodes (each alias counted where it is used)");
    }
    if (depth > kMaxYamlDepth) {
      throw YamlError("the document nests deeper than " + std::to_string(kMaxYamlDepth) + " levels" +
                      where(node.Mark()) + " (an alias inside its own anchor?)");
    }
    const std::string& tag = node.Tag();
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        if (!tag.empty() && tag != "?" && tag != std::string(kCoreTagPrefix) + "null") unsupported(node);
        return YamlValue::null();
      case YAML::NodeType::Scalar:
        return scalar(node);
      case YAML::NodeType::Sequence: {
        check_collection_tag(node, "seq");
        YamlValue seq = YamlValue::sequence();
        seq.items.reserve(node.size());
        for (const auto& element : node) seq.items.push_back(value(element, depth + 1));
        return seq;
      }
      case YAML::NodeType::Map: {
        check_collection_tag(node, "map");
        YamlValue map = YamlValue::mapping();
        std::unordered_set<std::string> seen;
        std::string canon;
        for (const auto& entry : node) {
          YamlValue key = value(entry.first, depth + 1);
          canon.clear();
          canonical(key, canon);
          if (!seen.insert(canon).second) {
            throw YamlError("repeated mapping key " + key_text(key) + where(entry.first.Mark()));
          }
          map.keys.push_back(std::move(key));
          map.items.push_back(value(entry.second, depth + 1));
        }
        return map;
      }
    }
    return YamlValue::null();
  }

 private:
  [[noreturn]] static void unsupported(const YAML::Node& node) {
    throw YamlError("unsupported tag " + node.Tag() + where(node.Mark()));
  }

  static void check_collection_tag(const YAML::Node& node, std::string_view kind) {
    const std::string& tag = node.Tag();
    if (tag.empty() || tag == "?" || tag == "!") return;
    if (tag.size() == kCoreTagPrefix.size() + kind.size() && tag.starts_with(kCoreTagPrefix) &&
        tag.ends_with(kind)) {
      return;
    }
    unsupported(node);
  }

  [[noreturn]] static void mismatch(const YAML::Node& node, std::string_view what) {
    std::string shown = node.Scalar().substr(0, 40);
    throw YamlError("the value '" + shown + "' tagged " + node.Tag() + " is not " + std::string(what) +
                    where(node.Mark()));
  }

  static YamlValue scalar(const YAML::Node& node) {
    const std::string& tag = node.Tag();
    const std::string& s = node.Scalar();
    if (tag == "?") return plain_scalar(s);
    if (tag == "!" || tag.empty()) return YamlValue::of_string(s);
    if (!tag.starts_with(kCoreTagPrefix)) unsupported(node);
    const std::string_view name = std::string_view(tag).substr(kCoreTagPrefix.size());
    if (name == "str") return YamlValue::of_string(s);
    if (name == "null") {
      if (!is_null_form(s)) mismatch(node, "null");
      return YamlValue::null();
    }
    if (name == "bool") {
      if (auto b = bool_form(s)) return YamlValue::of_bool(*b);
      mismatch(node, "a boolean");
    }
    if (name == "int") {
      if (auto i = int_form(s)) return *i;
      mismatch(node, "an integer");
    }
    if (name == "float") {
      if (auto i = int_form(s)) return YamlValue::of_float(i->as_double());
      if (auto f = float_form(s)) return YamlValue::of_float(*f);
      mismatch(node, "a float");
    }
    unsupported(node);
  }

  std::size_t nodes_ = 0;
};

// ---- Counting the documents -------------------------------------------------------
//
// yaml-cpp reads a text document by document, and a document may end without
// consuming anything: a stray ',' at block level gives an empty document and
// stays where it is, so the next document starts at the same token, and so
// on for ever (yaml-cpp's LoadAll then builds null documents until memory
// runs out, from a one-byte text). Every other document consumes at least
// one token. So the documents are counted first by events alone, which
// builds nothing, and a document that starts where the one before it started
// is refused as a syntax error at that place: the count is then bounded by
// the text's length, and the node tree is built only for a lone document.

class DocumentStarts : public YAML::EventHandler {
 public:
  std::optional<YAML::Mark> start;

  void OnDocumentStart(const YAML::Mark& mark) override { start = mark; }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// The character at `mark`, quoted, for a message; printable ASCII only.
std::string character_at(const std::string& text, const YAML::Mark& mark) {
  if (mark.pos < 0 || static_cast<std::size_t>(mark.pos) >= text.size()) return "the end of the text";
  const char c = text[static_cast<std::size_t>(mark.pos)];
  if (c < 0x21 || c > 0x7e) return "a character";
  return std::string("'") + c + "'";
}

std::size_t count_documents(const std::string& text) {
  std::istringstream stream(text);
  YAML::Parser parser(stream);
  DocumentStarts starts;
  std::optional<int> previous_start;
  std::size_t count = 0;
  while (parser.HandleNextDocument(starts)) {
    const YAML::Mark mark = starts.start.value_or(YAML::Mark::null_mark());
    if (previous_start && *previous_start == mark.pos) {
      throw YamlError("unexpected " + character_at(text, mark) + where(mark) + " (nothing can be read past it)");
    }
    previous_start = mark.pos;
    ++count;
  }
  return count;
}

}  // namespace

YamlValue parse_yaml_document(std::string_view text) {
  if (!tessal_core::is_valid_utf8(text)) throw YamlError("the text is not valid UTF-8");
  const std::string owned(text);
  try {
    const std::size_t documents = count_documents(owned);
    if (documents == 0) return YamlValue::null();
    if (documents > 1) {
      throw YamlError("the text holds " + std::to_string(documents) + " documents; one is expected");
    }
    return Walker().value(YAML::Load(owned), 0);
  } catch (const YAML::Exception& e) {
    throw YamlError(e.what());
  }
}

std::string read_yaml_file(const std::filesystem::path& path) {
  // POSIX calls, so that the error is the system's own (a directory, a
  // missing file, no permission) and the size bound holds while reading.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string data;
  constexpr std::size_t kBlock = 64 * 1024;
  char buf[kBlock];
  for (;;) {
    const ssize_t n = ::read(fd, buf, kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > kMaxYamlFileBytes) {
      throw YamlError("the file is larger than " + std::to_string(kMaxYamlFileBytes) + " bytes");
    }
  }
  return data;
}

}  // namespace game_server::maps
