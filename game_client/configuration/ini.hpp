// The settings file format: INI with nested sections.
//
//   # a comment (kept, and written back before the entry that follows it)
//   top = value
//   [section]
//   key = value
//   list = a, "b, with comma", c
//   one_item_list = a,
//   empty_list = ,
//   [[subsection]]
//   key = "quoted text"
//
// A section header's depth is its number of brackets; a header may go at most
// one level deeper than the section it follows. Values are text, or a list of
// texts when the value holds an unquoted comma; quotes (" or ') keep commas,
// '#' and blanks; an unquoted '#' starts a comment. With list values off (the
// specification file) a value is the rest of the line, verbatim.
//
// Parsing is strict: a line that is neither a comment, a header nor
// "key = value", a header that skips a level, an unclosed quote and a
// duplicate key or section are parse errors (IniParseError with the line
// number). Writing gives a text that parses back to the same values.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace game_client::configuration {

// A setting: text and lists of text as read, or a typed value once the
// specification has converted it.
using Value = std::variant<std::string, std::vector<std::string>, bool, std::int64_t, double>;

class IniParseError : public std::runtime_error {
 public:
  IniParseError(std::size_t line, const std::string& reason);
  std::size_t line() const { return line_; }

 private:
  std::size_t line_;
};

class Section {
 public:
  struct Entry {
    std::string key;
    Value value;
    std::vector<std::string> comments;  // lines written before the entry
  };
  struct Child {
    std::string name;
    std::unique_ptr<Section> section;
    std::vector<std::string> comments;  // lines written before the header
  };

  Section() = default;
  Section(const Section& other);
  Section& operator=(const Section& other);
  Section(Section&&) = default;
  Section& operator=(Section&&) = default;

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Sets the value, keeping the entry's place (and comments) when present.
  void set(const std::string& key, Value value, std::vector<std::string> comments = {});
  bool erase(std::string_view key);

  const Section* section(std::string_view name) const;
  Section* section(std::string_view name);
  // The subsection, appended when missing.
  Section& ensure_section(const std::string& name, std::vector<std::string> comments = {});

  // Typed reads with a default for an absent key or a value of another type.
  bool get_bool(std::string_view key, bool fallback) const;
  std::int64_t get_int(std::string_view key, std::int64_t fallback) const;
  double get_double(std::string_view key, double fallback) const;
  std::string get_string(std::string_view key, const std::string& fallback) const;

  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>& entries() { return entries_; }
  const std::vector<Child>& children() const { return children_; }

 private:
  std::vector<Entry> entries_;
  std::vector<Child> children_;
};

// Parses a whole file's text.
Section parse_ini(std::string_view text, bool list_values = true);
// The file text for `root`.
std::string write_ini(const Section& root);
// How one value is written after "key = ".
std::string format_value(const Value& value);

}  // namespace game_client::configuration
