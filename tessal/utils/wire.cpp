/*
 * Turns JSON values into text and text back into JSON values, with no state kept between calls. On
 * the way out, put_value walks the value recursively and appends to one string, handing text and
 * keys to put_string and floats to put_float; a flag carried down the recursion picks the spaced
 * or the compact form. On the way in, a Reader makes one forward pass by recursive descent,
 * sharing a single offset between its methods. Failures leave as exceptions: TypeError from
 * writing, ParseError from reading.
 */
#include "tessal/utils/wire.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "tessal_core/src/support/utf8.hpp"

namespace tessal::utils::wire {
namespace {

// Lower case is part of the output form, so changing it would change the bytes and every digest
// taken over them. hex4 accepts both cases when reading.
constexpr char kHex[] = "0123456789abcdef";

void put_u16(std::string& out, unsigned unit) {
  out += "\\u";
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}


// `compact`: the compact text form, which leaves non-ASCII, and DEL, as UTF-8.
void put_string(std::string& out, std::string_view s, bool compact) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    // decode_utf8 moves i past the character it read, so start is kept to find the source bytes
    // again.
    const long cp = tessal_core::decode_utf8(s, i);
    if (cp < 0) throw TypeError("text is not valid UTF-8");
    switch (cp) {
      // Here continue goes on with the while loop, so a character with a short escape skips the
      // range tests below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (compact && cp >= 0x7F) {
      // The bytes were just checked by the decoder, so they are copied as they are instead of
      // being encoded again.
      out.append(s.substr(start, i - start));
    } else if (cp <= 0xFFFF) {
      // In the compact form only control characters below 0x20 get here; in the spaced form DEL
      // and non-ASCII characters up to U+FFFF do too.
      put_u16(out, static_cast<unsigned>(cp));
    } else {
      // The 20 bits left after subtracting 0x10000 are split ten and ten. For U+1F600, v is
      // 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      const auto v = static_cast<unsigned>(cp - 0x10000);
      put_u16(out, 0xD800 + (v >> 10));
      put_u16(out, 0xDC00 + (v & 0x3FF));
    }
  }
  out += '"';
}

// The non-finite values are spelled out here, exactly as Reader::value expects them, so float_repr
// is given finite numbers only.
void put_float(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
  } else if (std::isinf(x)) {
    out += x > 0 ? "Infinity" : "-Infinity";
  } else {
    out += float_repr(x);
  }
}

// Appends as it goes, so a TypeError deep inside a value leaves the text written so far in out;
// callers must discard or cut it. The same array under key a reads {"a": [1, 2]} in the spaced
// form and {"a":[1,2]} in the compact one.
void put_value(std::string& out, const Json& v, bool compact) {
  const char* const item_sep = compact ? "," : ", ";
  const char* const key_sep = compact ? ":" : ": ";
  switch (v.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    // Kept apart from the signed case because values above the int64 maximum would turn negative
    // if read as int64.
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case Json::value_t::number_float: put_float(out, v.get<double>()); return;
    case Json::value_t::string: put_string(out, v.get_ref<const std::string&>(), compact); return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += item_sep;
        first = false;
        put_value(out, e, compact);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, e] : v.items()) {
        if (!first) out += item_sep;
        first = false;
        put_string(out, key, compact);
        out += key_sep;
        put_value(out, e, compact);
      }
      out += '}';
      return;
    }
    case Json::value_t::binary: throw TypeError("binary data has no wire form");
    case Json::value_t::discarded: throw TypeError("a discarded value has no wire form");
  }
}

// Each parsing method starts with pos_ on the first character of its construct and leaves it just
// past the last one. pos_ never exceeds the text size, which the substr calls rely on.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  Json document() {
    skip_space();
    Json v = value(0);
    skip_space();
    // Without this test a valid prefix would pass: "1 2" stops here with pos_ at 2.
    if (pos_ != s_.size()) fail("extra data after the value");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw ParseError(why + " at offset " + std::to_string(pos_));
  }

  void skip_space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }

  // Leaves pos_ alone on a mismatch, so the caller can try another reading or report the offset
  // where the word began. Near the end substr returns a shorter piece, which simply compares
  // unequal.
  bool consume(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // depth counts the containers already open around this value. The outermost array or object gets
  // 1, so with kMaxDepth at 128 the 129th nested one is refused before it recurses further.
  Json value(std::size_t depth) {
    if (pos_ >= s_.size()) fail("unexpected end of text");
    const char c = s_[pos_];
    switch (c) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return Json(string());
      case 't': if (consume("true")) return Json(true); break;
      case 'f': if (consume("false")) return Json(false); break;
      case 'n': if (consume("null")) return Json(nullptr); break;
      case 'N': if (consume("NaN")) return Json(std::numeric_limits<double>::quiet_NaN()); break;
      case 'I': if (consume("Infinity")) return Json(std::numeric_limits<double>::infinity()); break;
      case '-':
        if (consume("-Infinity")) return Json(-std::numeric_limits<double>::infinity());
        return number();
      default:
        if (c >= '0' && c <= '9') return number();
        break;
    }
    // A misspelled literal such as "nul" breaks out of the switch and ends here too.
    fail("unexpected character");
  }

  Json object(std::size_t depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
    ++pos_;  // '{'
    Json obj = Json::object();
    skip_space();
    // The only place where '}' may come without a member before it. After a comma the loop demands
    // a key, so {"a":1,} is refused.
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return obj;
    }
    for (;;) {
      skip_space();
      if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected a key");
      std::string key = string();
      skip_space();
      if (pos_ >= s_.size() || s_[pos_] != ':') fail("expected ':'");
      ++pos_;
      skip_space();
      // A repeated key keeps its first position and takes the last value.
      obj[std::move(key)] = value(depth);
      skip_space();
      if (pos_ >= s_.size()) fail("unexpected end of text");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return obj;
      }
      fail("expected ',' or '}'");
    }
  }

  Json array(std::size_t depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
    ++pos_;  // '['
    Json arr = Json::array();
    skip_space();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return arr;
    }
    for (;;) {
      skip_space();
      // After a comma a value must follow: in [1,] the call meets ']' and fails.
      arr.push_back(value(depth));
      skip_space();
      if (pos_ >= s_.size()) fail("unexpected end of text");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return arr;
      }
      fail("expected ',' or ']'");
    }
  }

  // Packs six bits into each continuation byte: U+20AC becomes E2 82 AC. The caller has already
  // replaced surrogates, and a joined pair reaches at most U+10FFFF, so four bytes are enough.
  static void put_utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  unsigned hex4() {
    // Checked once up front so that the four reads below stay inside the text.
    if (pos_ + 4 > s_.size()) fail("truncated \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else fail("bad \\u escape");
    }
    return v;
  }

  std::string string() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) fail("unterminated text");
      // Unsigned, because where char is signed the bytes of non-ASCII characters would be negative
      // and fail the control character test.
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c < 0x20) fail("control character in text");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) fail("unterminated escape");
        const char e = s_[pos_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            unsigned long cp = hex4();
            if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
              const std::size_t save = pos_;
              pos_ += 2;
              const unsigned low = hex4();
              if (low >= 0xDC00 && low <= 0xDFFF) {
                // Reverses the split in put_string: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              } else {
                pos_ = save;
              }
            }
            // A lone surrogate cannot be held in UTF-8 text: it becomes U+FFFD.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
            put_utf8(out, cp);
            break;
          }
          default: fail("unknown escape");
        }
        continue;
      }
      // Decodes one character on a copy of the offset, so a failure is reported at the first byte
      // of the bad sequence.
      std::size_t at = pos_;
      if (tessal_core::decode_utf8(s_, at) < 0) fail("invalid UTF-8");
      out.append(s_.substr(pos_, at - pos_));
      pos_ = at;
    }
  }

  // Checks the JSON grammar by hand before converting, since from_chars is laxer, for example
  // about leading zeros.
  Json number() {
    const std::size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size()) fail("bad number");
    if (s_[pos_] == '0') {
      // A leading zero ends the integer part. In "01" the 1 is left unread, and the caller refuses
      // it as unexpected text.
      ++pos_;
    } else if (s_[pos_] >= '1' && s_[pos_] <= '9') {
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    } else {
      fail("bad number");
    }
    bool is_float = false;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (pos_ >= s_.size() || !(s_[pos_] >= '0' && s_[pos_] <= '9')) fail("bad number");
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= s_.size() || !(s_[pos_] >= '0' && s_[pos_] <= '9')) fail("bad number");
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + pos_;
    // Signed is tried first, so unsigned is used only above the int64 maximum: 9223372036854775808
    // becomes unsigned, while 18446744073709551616 fits neither and goes on to the float
    // conversion.
    if (!is_float) {
      std::int64_t i = 0;
      if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) return Json(i);
      std::uint64_t u = 0;
      if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) return Json(u);
      // Wider than 64 bits: kept as the nearest float.
    }
    double d = 0.0;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      const std::string_view text(first, static_cast<std::size_t>(last - first));
      const auto e = text.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && text.find('-', e) != std::string_view::npos;
      d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
      // The replacement value is positive, so the sign is put back here: -1e400 becomes -Infinity.
      if (text.front() == '-') d = -d;
    } else if (r.ec != std::errc() || r.ptr != last) {
      fail("bad number");
    }
    return Json(d);
  }

  // Not owned: the text must outlive the Reader.
  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

void dump_to(std::string& out, const Json& value) {
  const std::size_t mark = out.size();
  try {
    put_value(out, value, false);
  } catch (...) {
    // Cuts off the partial text while keeping what the caller already had in out, then passes the
    // same exception on.
    out.resize(mark);
    throw;
  }
}

std::string dump(const Json& value) {
  std::string out;
  dump_to(out, value);
  return out;
}

std::string dump_compact(const Json& value) {
  std::string out;
  // No rollback is needed, because an exception destroys the local string.
  put_value(out, value, true);
  return out;
}

// The temporary Reader lives until the full expression ends, and the result holds its own strings,
// so it does not depend on text afterwards.
Json parse(std::string_view text) { return Reader(text).document(); }

}  // namespace tessal::utils::wire
