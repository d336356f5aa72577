/*
 * Turns each text in the schema into a Check, then walks the schema and the settings side by side,
 * adding what is absent, converting what is present in place and collecting failures under dotted
 * paths. The walk follows the schema, so settings it does not name are never visited.
 * reset_failures() runs after validate(), on its result: it follows each path down both trees
 * again and parses the check anew to get the default.
 */
#include "game_client/configuration/schema.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "tessal/utils/pycompat.hpp"
#include "tessal_core/src/support/utf8.hpp"

namespace game_client::configuration {

namespace {

// Check::convert() has no branch for "string_list": it is what remains after the other names. A
// name added here without its own branch there would be treated as a list of texts.
const std::vector<std::string> kKnownChecks = {"boolean", "integer", "float",
                                               "string",  "option",  "string_list"};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A small reader for the argument list of a check.
class ArgumentReader {
 public:
  // Keeps a pointer, so the text must outlive the reader. A copy is a cheap bookmark in the same
  // text, which Check::parse() uses to look ahead.
  explicit ArgumentReader(const std::string& text) : text_(&text) {}

  void skip_blanks() {
    while (pos_ < text_->size() && std::isspace(static_cast<unsigned char>((*text_)[pos_]))) ++pos_;
  }
  bool at_end() {
    skip_blanks();
    return pos_ >= text_->size();
  }
  bool consume(char c) {
    skip_blanks();
    if (pos_ < text_->size() && (*text_)[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Gives an empty string, not an error, when the next character cannot be part of a name; the
  // caller decides what that means.
  std::string identifier() {
    skip_blanks();
    const std::size_t start = pos_;
    while (pos_ < text_->size() &&
           (std::isalnum(static_cast<unsigned char>((*text_)[pos_])) || (*text_)[pos_] == '_')) {
      ++pos_;
    }
    return text_->substr(start, pos_ - start);
  }
  // A literal: quoted text, a number, True/False, or list(...).
  Value literal() {
    skip_blanks();
    if (pos_ >= text_->size()) fail("missing value");
    const char c = (*text_)[pos_];
    // There are no escapes: the text runs to the next quote of the same kind, so the other kind,
    // commas and brackets can stand inside it.
    if (c == '"' || c == '\'') {
      const auto end = text_->find(c, pos_ + 1);
      if (end == std::string::npos) fail("unclosed quote");
      std::string value = text_->substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      return value;
    }
    const std::size_t start = pos_;
    // Stopping at '(' as well is what lets the word "list" be told apart from its items.
    while (pos_ < text_->size() && (*text_)[pos_] != ',' && (*text_)[pos_] != ')' && (*text_)[pos_] != '(')
      ++pos_;
    std::string word(text_->substr(start, pos_ - start));
    while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back()))) word.pop_back();
    if (word == "list" && consume('(')) {
      std::vector<std::string> items;
      if (!consume(')')) {
        do {
          Value item = literal();
          const auto* s = std::get_if<std::string>(&item);
          if (s == nullptr) fail("list items must be quoted text");
          items.push_back(*s);
        } while (consume(','));
        if (!consume(')')) fail("unclosed list");
      }
      return items;
    }
    if (word == "True") return true;
    if (word == "False") return false;
    // Integers are tried before floats, so 5 is held as an int64 and 0.8 as a double.
    if (auto i = tessal::utils::parse_int(word)) return *i;
    if (auto d = tessal::utils::parse_float(word)) return *d;
    fail("unreadable value '" + word + "'");
  }
  [[noreturn]] void fail(const std::string& reason) const {
    throw std::logic_error("Malformed check '" + *text_ + "': " + reason);
  }

 private:
  const std::string* text_;
  std::size_t pos_ = 0;
};

std::optional<double> as_number(const Value& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}

// Both bounds are inclusive: with max=5, 5 passes and 6 fails. A bound that is absent or not a
// number sets no limit.
bool within(const Check& check, double number) {
  if (auto it = check.named.find("min"); it != check.named.end()) {
    if (auto bound = as_number(it->second); bound && number < *bound) return false;
  }
  if (auto it = check.named.find("max"); it != check.named.end()) {
    if (auto bound = as_number(it->second); bound && number > *bound) return false;
  }
  return true;
}

std::string join_path(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "." + name;
}

void validate_into(Section& settings, const Section& schema, const std::string& prefix,
                   std::vector<Failure>& out) {
  for (const auto& entry : schema.entries()) {
    // A schema read with list values on would fail here, since the commas in option("a", "b")
    // would split the check into a list.
    const auto* text = std::get_if<std::string>(&entry.value);
    if (text == nullptr) throw std::logic_error("Schema values must be checks: " + entry.key);
    // Parsed before the setting is looked up, so a malformed check throws even when the player's
    // value is present. Settings handled earlier in the walk stay changed.
    const Check check = Check::parse(*text);
    Value* present = settings.find(entry.key);
    if (present == nullptr) {
      if (!check.default_value) {
        out.push_back({join_path(prefix, entry.key), "missing and without a default"});
        continue;
      }
      settings.set(entry.key, *check.default_value, entry.comments);
      continue;
    }
    if (auto converted = check.convert(*present)) {
      *present = std::move(*converted);
    } else {
      out.push_back({join_path(prefix, entry.key), "expected " + check.name});
    }
  }
  for (const auto& child : schema.children()) {
    // A plain key holds the section's name. The subtree is skipped, giving one failure for it and
    // adding none of its defaults in this pass.
    if (settings.find(child.name) != nullptr) {
      out.push_back({join_path(prefix, child.name), "expected a section"});
      continue;
    }
    Section& target = settings.ensure_section(child.name, child.comments);
    validate_into(target, *child.section, join_path(prefix, child.name), out);
  }
}

}  // namespace

Check Check::parse(const std::string& text) {
  ArgumentReader reader(text);
  Check check;
  check.name = reader.identifier();
  if (std::find(kKnownChecks.begin(), kKnownChecks.end(), check.name) == kKnownChecks.end()) {
    reader.fail("unknown check");
  }
  if (reader.consume('(')) {
    if (!reader.consume(')')) {
      do {
        // name=value or a positional literal.
        ArgumentReader probe = reader;
        // Tried on a copy because a word alone decides nothing: default=True has its '=' and the
        // reader moves on to the value, while list("a") has none and is read again from its start
        // as a literal.
        const std::string word = probe.identifier();
        if (!word.empty() && probe.consume('=')) {
          reader = probe;
          Value value = reader.literal();
          if (word == "default") {
            check.default_value = std::move(value);
          } else {
            check.named[word] = std::move(value);
          }
        } else {
          check.arguments.push_back(reader.literal());
        }
      } while (reader.consume(','));
      if (!reader.consume(')')) reader.fail("unclosed argument list");
    }
  }
  if (!reader.at_end()) reader.fail("text after the check");
  // Converted only after the closing bracket, since bounds and choices may follow the default.
  // This also settles its type: float(default=1) reads an int64 and ends with the double 1.0.
  if (check.default_value) {
    auto converted = check.convert(*check.default_value);
    if (!converted) reader.fail("the default fails its own check");
    check.default_value = std::move(converted);
  }
  return check;
}

// Takes text from a file as well as values already typed, so validating converted settings again
// is possible.
std::optional<Value> Check::convert(const Value& value) const {
  const auto* text = std::get_if<std::string>(&value);
  if (name == "boolean") {
    if (const bool* b = std::get_if<bool>(&value)) return *b;
    if (text == nullptr) return std::nullopt;
    const std::string word = lower(*text);
    if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
    if (word == "false" || word == "no" || word == "off" || word == "0") return false;
    return std::nullopt;
  }
  if (name == "integer") {
    std::optional<std::int64_t> number;
    if (const auto* i = std::get_if<std::int64_t>(&value)) number = *i;
    // A double is not rounded: it leaves number empty and the check fails.
    if (text != nullptr) number = tessal::utils::parse_int(*text);
    if (!number || !within(*this, static_cast<double>(*number))) return std::nullopt;
    return *number;
  }
  if (name == "float") {
    std::optional<double> number = as_number(value);
    if (text != nullptr) number = tessal::utils::parse_float(*text);
    // The finite test has to come first, because NaN compares false with both bounds and would
    // pass within().
    if (!number || !std::isfinite(*number) || !within(*this, *number)) return std::nullopt;
    return *number;
  }
  if (name == "string") {
    if (text == nullptr) return std::nullopt;
    std::string clean = printable_text(*text);
    // Bounds count the UTF-8 bytes left after cleaning, not characters: with max=4, "éé" passes
    // and "ééé", six bytes, fails.
    if (!within(*this, static_cast<double>(clean.size()))) return std::nullopt;
    return clean;
  }
  if (name == "option") {
    if (text == nullptr) return std::nullopt;
    for (const auto& choice : arguments) {
      // Choices match exactly, case included, unlike the words of a boolean.
      if (const auto* c = std::get_if<std::string>(&choice); c != nullptr && *c == *text) return *text;
    }
    return std::nullopt;
  }
  // string_list: a single text counts as a one-item list.
  if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
    // For a list, min and max count the items, not the length of their texts.
    if (!within(*this, static_cast<double>(list->size()))) return std::nullopt;
    std::vector<std::string> clean;
    for (const auto& item : *list) clean.push_back(printable_text(item));
    return clean;
  }
  if (text != nullptr) return std::vector<std::string>{printable_text(*text)};
  return std::nullopt;
}

std::vector<Failure> validate(Section& settings, const Section& schema) {
  std::vector<Failure> failures;
  validate_into(settings, schema, "", failures);
  return failures;
}

void reset_failures(Section& settings, const Section& schema, const std::vector<Failure>& failures) {
  for (const Failure& failure : failures) {
    Section* target = &settings;
    const Section* rules = &schema;
    std::string path = failure.path;
    std::size_t dot;
    // Peels off one section at a time in both trees: "settings.language" steps into "settings" and
    // leaves "language" as the key. A section absent from either tree ends the walk, and the
    // failure is passed over.
    while ((dot = path.find('.')) != std::string::npos && target != nullptr && rules != nullptr) {
      const std::string part = path.substr(0, dot);
      target = target->section(part);
      rules = rules->section(part);
      path = path.substr(dot + 1);
    }
    if (target == nullptr || rules == nullptr) continue;
    const Value* rule = rules->find(path);
    if (rule == nullptr) {
      // A key where the schema wants a section: the section wins.
      if (rules->section(path) != nullptr) target->erase(path);
      continue;
    }
    const Check check = Check::parse(std::get<std::string>(*rule));
    if (check.default_value) {
      target->set(path, *check.default_value);
    } else {
      // With no default the bad value is removed, so the typed getters of Section return their
      // caller's fallback. For a key that was missing anyway this changes nothing.
      target->erase(path);
    }
  }
}

std::string printable_text(std::string_view text) {
  // Tab and newline are control characters too, so "a\tb" becomes "ab". Invisible format
  // characters such as U+200B belong to another category and stay.
  return tessal_core::filter_utf8(
      text, [](char32_t code) { return u_charType(static_cast<UChar32>(code)) != U_CONTROL_CHAR; });
}

}  // namespace game_client::configuration
