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
// settings schema) a value is the rest of the line, verbatim. A UTF-8
// byte-order mark before the first line is skipped. Comment lines at the top
// of the file that a blank line separates from the rest are the file's
// header, kept apart from the entry that follows.
//
// A damaged line is one that is neither a comment, a header nor
// "key = value", a header that is unclosed or skips a level, a value with an
// unbalanced quote, and a key or section given twice. parse_ini() is strict
// (the schema must be whole): the first damaged line is an IniParseError with
// its line number. read_ini() is what a player's file gets: every damaged line
// is listed with its number and reason, and costs at most its own key. A
// repeated key keeps its first value; a repeated section takes the keys of
// both; a header with a bracket missing still opens its section; the keys
// under a header that cannot be read at all are skipped with it. Writing
// gives a text that parses back to the same values.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace game_client::configuration {

// A setting: text and lists of text as read, or a typed value once the
// schema has converted it.
using Value = std::variant<std::string, std::vector<std::string>, bool, std::int64_t, double>;

class IniParseError : public std::runtime_error {
 public:
  IniParseError(std::size_t line, const std::string& reason);
  std::size_t line() const { return line_; }
  const std::string& reason() const { return reason_; }

 private:
  std::size_t line_;
  std::string reason_;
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

  // Keys and subsections are found through an index, so a file read key by
  // key takes time in proportion to its length. Handing out entries() or
  // children() for change marks the index stale: the next change or
  // non-const lookup rebuilds it, and const lookups scan meanwhile (they never
  // write, so readers on several threads stay readers).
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
  std::vector<Entry>& entries() {
    entries_stale_ = true;
    return entries_;
  }
  const std::vector<Child>& children() const { return children_; }
  std::vector<Child>& children() {
    children_stale_ = true;
    return children_;
  }

  // The file's header comment lines (top level only).
  const std::vector<std::string>& header() const { return header_; }
  void set_header(std::vector<std::string> lines) { header_ = std::move(lines); }

 private:
  // Text keys looked up by string_view without a copy.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  using NameIndex = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

  // Where the first entry or child of each name is; -1 when none.
  std::ptrdiff_t entry_position(std::string_view key) const;
  std::ptrdiff_t child_position(std::string_view name) const;
  void reindex_entries();
  void reindex_children();

  std::vector<Entry> entries_;
  std::vector<Child> children_;
  std::vector<std::string> header_;
  NameIndex entry_index_;
  NameIndex child_index_;
  bool entries_stale_ = false;
  bool children_stale_ = false;
};

// A line read_ini() set aside.
struct DamagedLine {
  std::size_t line;    // from 1
  std::string reason;  // what was wrong with it
};

struct ReadIni {
  Section root;
  std::vector<DamagedLine> damaged;  // in file order; empty for a whole file
};

// Parses a whole file's text; the first damaged line throws.
Section parse_ini(std::string_view text, bool list_values = true);
// Parses what can be parsed of a file's text (list values on).
ReadIni read_ini(std::string_view text);
// The file text for `root`.
std::string write_ini(const Section& root);
// How one value is written after "key = ".
std::string format_value(const Value& value);

}  // namespace game_client::configuration
