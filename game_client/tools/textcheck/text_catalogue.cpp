/*
 * Reads PO text line by line into entries and compares a catalogue's entries with the texts the
 * program needs. The template goes through `parse_po` and `texts_of`, a catalogue through
 * `parse_po` alone, and both results meet in `check`. The number of plural forms is taken from the
 * raw text by `plural_forms_of`, because the parser leaves the header entry out. Text that cannot
 * be read throws, while shortcomings of a translation are returned as lines to print.
 */
#include "game_client/tools/textcheck/text_catalogue.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

namespace game_client::textcheck {

namespace {

[[noreturn]] void fail_at(std::size_t line, const std::string& what) {
  throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Returns a view into the same characters, so it lives only as long as they do. The "\r" of a CRLF
// line ending goes with the blanks.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A C string as PO writes it: "..." with the C escapes.
std::string unquote(std::string_view s, std::size_t line) {
  s = trimmed(s);
  // The length is tested first because a lone quote would otherwise count as both the opening and
  // the closing one.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') fail_at(line, "expected a quoted string");
  std::string out;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') fail_at(line, "a quote inside a string must be escaped");
    if (c != '\\') {
      out += c;
      continue;
    }
    // In "abc\" the last quote is the escaped character, which leaves the string without a closing
    // one.
    if (i + 2 >= s.size()) fail_at(line, "a string ends in a lone backslash");
    switch (const char e = s[++i]) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case '\'':
        out += '\'';
        break;
      case '?':
        out += '?';
        break;
      default:
        fail_at(line, std::string("unknown escape \\") + e);
    }
  }
  return out;
}

// Which string of the entry a continuation line ("...") goes on.
enum class Field { none, context, msgid, plural, msgstr };

// Collects one entry at a time in `current_`. `field_` tells where a continuation line goes, and
// `has_msgid_` whether there is an entry for `finish` to end. Good for one `read`, which moves the
// entries out.
class Reader {
 public:
  std::vector<PoEntry> read(std::string_view text) {
    std::size_t number = 0;
    std::size_t at = 0;
    // The "<=" lets text without a final line break, and empty text too, end normally: the last
    // `end` is the text's size, and `at` then passes it.
    while (at <= text.size()) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      ++number;
      line(trimmed(text.substr(at, end - at)), number);
      at = end + 1;
    }
    // No further line follows the last entry to end it, so it is stored here.
    finish(number);
    return std::move(entries_);
  }

 private:
  void line(std::string_view s, std::size_t number) {
    if (s.empty()) return;
    if (starts_with(s, "#~")) return;  // obsolete: not offered
    if (starts_with(s, "#,")) {
      begin_comments(number);
      // Set after `begin_comments`, so the mark goes to the entry that follows and not to the one
      // just ended.
      if (s.find("fuzzy") != std::string_view::npos) current_.fuzzy = true;
      return;
    }
    if (starts_with(s, "#:")) {
      begin_comments(number);
      std::string_view rest = trimmed(s.substr(2));
      while (!rest.empty()) {
        const std::size_t blank = std::min(rest.find(' '), rest.size());
        current_.references.emplace_back(rest.substr(0, blank));
        rest = trimmed(rest.substr(blank));
      }
      return;
    }
    if (s.front() == '#') {
      begin_comments(number);
      return;
    }
    if (s.front() == '"') {
      if (field_ == Field::none) fail_at(number, "a string with no keyword before it");
      // Long texts are often written as an empty string with pieces below: msgid "", then "Hello
      // ", then "world" gives "Hello world".
      string_of(field_) += unquote(s, number);
      return;
    }
    const std::size_t blank = std::min(s.find_first_of(" \t"), s.size());
    const std::string_view keyword = s.substr(0, blank);
    // Unquoted before the keyword is looked at, so a line with no quoted value fails here whatever
    // its keyword.
    const std::string value = unquote(s.substr(blank), number);
    if (keyword == "msgctxt") {
      finish(number);
      current_.context = value;
      field_ = Field::context;
    } else if (keyword == "msgid") {
      // After a msgctxt this does nothing, as `has_msgid_` is still false, so the context stays
      // with the msgid now starting.
      finish(number);
      current_.msgid = value;
      current_.line = number;
      has_msgid_ = true;
      field_ = Field::msgid;
    } else if (keyword == "msgid_plural") {
      // The plural must come directly after its msgid and that msgid's continuation lines; a
      // msgstr in between is refused.
      if (field_ != Field::msgid) fail_at(number, "msgid_plural without its msgid");
      current_.msgid_plural = value;
      field_ = Field::plural;
    } else if (keyword == "msgstr" || starts_with(keyword, "msgstr[")) {
      if (!has_msgid_ || field_ == Field::context) fail_at(number, "msgstr without its msgid");
      // Forms are kept in the order their lines stand.
      current_.msgstr.push_back(value);
      field_ = Field::msgstr;
    } else {
      fail_at(number, "unknown keyword '" + std::string(keyword) + "'");
    }
  }

  std::string& string_of(Field field) {
    switch (field) {
      case Field::context:
        return current_.context;
      case Field::msgid:
        return current_.msgid;
      case Field::plural:
        return current_.msgid_plural;
      default:
        // `back` has an element here: `field_` becomes `msgstr` only after a push, and the caller
        // has ruled out `none`.
        return current_.msgstr.back();
    }
  }

  // A comment after an entry's strings starts the next entry.
  void begin_comments(std::size_t number) { finish(number); }

  // Ends the entry read so far, if it has its msgid: comments and a context
  // read before a msgid belong to the entry that msgid starts.
  void finish(std::size_t number) {
    if (!has_msgid_) return;
    if (current_.msgstr.empty())
      fail_at(number, "the entry of line " + std::to_string(current_.line) + " has no msgstr");
    // Drops the header, which has neither msgid nor context; an empty msgid with a context is
    // kept.
    if (!current_.msgid.empty() || !current_.context.empty()) entries_.push_back(std::move(current_));
    // A fresh entry, so no fuzzy mark, reference or context carries over to the next one.
    current_ = PoEntry{};
    field_ = Field::none;
    has_msgid_ = false;
  }

  std::vector<PoEntry> entries_;
  PoEntry current_;
  Field field_ = Field::none;
  bool has_msgid_ = false;
};

bool is_printf_flag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The printf conversion at text[at] == '%', or empty when none starts there.
std::string printf_conversion(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  const auto digits = [&] {
    while (i < text.size() && is_digit(text[i])) ++i;
  };
  const std::size_t position = i;
  digits();
  // Digits are an argument position only when "$" follows, as in "%1$s". Otherwise they are read
  // again: in "%05d" the 0 is a flag and the 5 a width.
  if (i < text.size() && text[i] == '$' && i > position) {
    ++i;
  } else {
    i = position;
  }
  while (i < text.size() && is_printf_flag(text[i])) ++i;
  digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits();
  }
  while (i < text.size() && std::string_view("hlLqjzt").find(text[i]) != std::string_view::npos) ++i;
  // The space is a flag and "a" a conversion, so "50% accuracy" yields "% a". Texts that are not
  // printf formats need `printf_conversions` off.
  if (i < text.size() && std::string_view("diouxXeEfFgGaAcsp").find(text[i]) != std::string_view::npos) {
    return std::string(text.substr(at, i + 1 - at));
  }
  return {};
}

std::string shown(const std::string& text) {
  std::string out;
  // Line breaks are written as \n so that each fault stays on one line.
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

std::string list(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
  return out.empty() ? "none" : out;
}

}  // namespace

std::vector<PoEntry> parse_po(std::string_view text) { return Reader().read(text); }

std::vector<std::string> placeholders(std::string_view text, bool printf_conversions) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      if (i + 1 < text.size() && text[i + 1] == '{') {
        ++i;
        continue;
      }
      // Stops at either brace: "{0}" is a field, but in "{a{0}" the first "{" meets another "{"
      // and is listed alone, and the scan goes on to find "{0}".
      const std::size_t close = text.find_first_of("{}", i + 1);
      if (close != std::string_view::npos && text[close] == '}') {
        out.emplace_back(text.substr(i, close + 1 - i));
        // The loop's own step then passes the closing brace, which would otherwise be listed as a
        // stray one.
        i = close;
      } else {
        out.emplace_back("{");
      }
    } else if (c == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        ++i;
      } else {
        out.emplace_back("}");
      }
    } else if (c == '%' && printf_conversions) {
      if (i + 1 < text.size() && text[i + 1] == '%') {
        ++i;
        continue;
      }
      std::string conversion = printf_conversion(text, i);
      if (!conversion.empty()) {
        i += conversion.size() - 1;
        out.push_back(std::move(conversion));
      }
    }
  }
  // Sorted so that a translation may reorder its fields: "{0} of {1}" and "{1}: {0}" compare
  // equal. Repeats are kept, so a field used twice must appear twice.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Text> texts_of(const std::vector<PoEntry>& extracted) {
  std::vector<Text> out;
  for (const auto& entry : extracted) {
    // An entry without references gets an empty `where`, which `check` leaves out of its message.
    out.push_back(Text{entry.msgid, entry.references.empty() ? std::string() : entry.references.front(),
                       entry.msgid_plural});
  }
  return out;
}

std::size_t plural_forms_of(std::string_view po_text) {
  // The header: the entry of the empty msgid, up to the blank line after it.
  const auto header = po_text.find("msgid \"\"");
  if (header == std::string_view::npos) return 2;
  const auto header_end = std::min(po_text.find("\n\n", header), po_text.size());
  const std::string_view block = po_text.substr(header, header_end - header);
  const auto at = block.find("Plural-Forms:");
  if (at == std::string_view::npos) return 2;
  const auto key = block.find("nplurals", at);
  // The count must stand on the same line of the file as Plural-Forms. With no line break after
  // it, `find` gives npos, which no position exceeds.
  if (key == std::string_view::npos || key > block.find('\n', at)) {
    throw std::runtime_error("Plural-Forms without nplurals");
  }
  std::size_t i = key + std::string_view("nplurals").size();
  while (i < block.size() && (block[i] == ' ' || block[i] == '=')) ++i;
  // Exactly one digit is accepted: "nplurals=3;" gives 3, while "nplurals=12" is refused for its
  // second digit.
  if (i >= block.size() || block[i] < '1' || block[i] > '6' || (i + 1 < block.size() && is_digit(block[i + 1]))) {
    throw std::runtime_error("Plural-Forms with an nplurals that is not 1 to 6");
  }
  return static_cast<std::size_t>(block[i] - '0');
}

std::vector<std::string> check(const std::vector<Text>& texts, const std::vector<PoEntry>& catalogue,
                               const std::string& language, std::size_t plural_forms, bool printf_conversions) {
  std::vector<std::string> faults;
  // Only plain entries answer a plain lookup: one with a context or a
  // plural form is never what the program's `_` finds; only a plural entry
  // without a context answers `_n`.
  std::map<std::string, const PoEntry*, std::less<>> plain;
  // Both maps point into `catalogue`, and `emplace` keeps the first of two entries with the same
  // msgid.
  std::map<std::string, const PoEntry*, std::less<>> counted;
  for (const auto& entry : catalogue) {
    if (entry.context.empty() && entry.msgid_plural.empty()) plain.emplace(entry.msgid, &entry);
    if (entry.context.empty() && !entry.msgid_plural.empty()) counted.emplace(entry.msgid, &entry);
    // Every entry is compared, also one with a context or one that `texts` does not ask for. Each
    // plural form is held to the placeholders of the msgid, not of the plural.
    const auto expected = placeholders(entry.msgid, printf_conversions);
    for (const auto& translation : entry.msgstr) {
      // An empty form is left to the loop below, which reports it when the text is needed; here it
      // would look like a translation that lost its placeholders.
      if (translation.empty()) continue;
      const auto found = placeholders(translation, printf_conversions);
      if (found != expected) {
        faults.push_back(language + ": \"" + shown(entry.msgid) + "\" (line " + std::to_string(entry.line) +
                         ") fills in " + list(found) + " where the English text fills in " + list(expected));
      }
    }
  }
  for (const auto& text : texts) {
    const std::string where = text.where.empty() ? "" : " (" + text.where + ")";
    if (!text.msgid_plural.empty()) {
      const auto it = counted.find(text.msgid);
      const PoEntry* entry = it == counted.end() ? nullptr : it->second;
      // An entry whose English plural differs counts as missing, even though its msgid was found.
      if (entry == nullptr || entry->msgid_plural != text.msgid_plural) {
        // The tests form one chain, so a text gets at most one fault from this loop. With three
        // forms expected, an entry with two is reported for its forms, even if it is also fuzzy.
        faults.push_back(language + ": no plural translation of \"" + shown(text.msgid) + "\" / \"" +
                         shown(text.msgid_plural) + "\"" + where);
      } else if (entry->msgstr.size() != plural_forms ||
                 std::any_of(entry->msgstr.begin(), entry->msgstr.end(), [](const auto& f) { return f.empty(); })) {
        faults.push_back(language + ": the plural translation of \"" + shown(text.msgid) + "\" needs " +
                         std::to_string(plural_forms) + " forms, all filled in" + where);
      } else if (entry->fuzzy) {
        faults.push_back(language + ": a fuzzy translation of \"" + shown(text.msgid) + "\"" + where);
      }
      // A counted text is done here; the plain lookup below would report it a second time.
      continue;
    }
    const auto it = plain.find(text.msgid);
    if (it == plain.end()) {
      faults.push_back(language + ": no translation of \"" + shown(text.msgid) + "\"" + where);
    } else if (it->second->msgstr.empty() || it->second->msgstr.front().empty()) {
      // Testing for no msgstr at all comes first because `front` on an empty vector is undefined.
      faults.push_back(language + ": an empty translation of \"" + shown(text.msgid) + "\"" + where);
    } else if (it->second->fuzzy) {
      faults.push_back(language + ": a fuzzy translation of \"" + shown(text.msgid) + "\"" + where);
    }
  }
  return faults;
}

std::string read_text_file(const std::string& path) {
  // Binary mode keeps the bytes as they are on platforms that would translate line endings.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // The default-made iterator marks the end of the stream, so an empty file gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace game_client::textcheck
