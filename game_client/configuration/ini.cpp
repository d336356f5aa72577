/*
 * Turns the text of a settings or schema file into a tree of sections and writes such a tree back
 * as text. A reader walks the text line by line, keeps a stack of the open sections and hands each
 * readable key to the section on top, while comment lines wait for the key or header that follows
 * them. One damage path decides between stopping at the first bad line and listing it and going
 * on. Reading and writing share one set of quoting rules, and a value that the writer would refuse
 * is already refused on reading.
 */
#include "game_client/configuration/ini.hpp"

#include <algorithm>
#include <cmath>

#include "tessal/utils/pycompat.hpp"

namespace game_client::configuration {

namespace {

// No newline here, as the reader has already split on it. The carriage return is included, so
// files with CRLF line ends read the same.
constexpr std::string_view kBlanks = " \t\r\f\v";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// A comma outside quotes is what makes a value a list: `a` gives the string a, `a,` a list of one,
// `a, b` a list of two, `,` the empty list and blank text the empty string. An unquoted # ends the
// value even with no blank before it, so `a#b` gives a. `a,,b` and `, a` throw.
Value parse_list_value(std::string_view text, std::size_t line) {
  std::vector<std::string> items;
  std::size_t commas = 0;
  std::size_t pos = 0;
  bool pending_empty = false;  // a comma was read and no item follows it yet
  bool first = true;
  while (true) {
    while (pos < text.size() && kBlanks.find(text[pos]) != std::string_view::npos) ++pos;
    if (pos >= text.size() || text[pos] == '#') break;
    std::string item;
    if (is_quote(text[pos])) {
      const char quote = text[pos];
      // There is no escape character: the value runs to the next quote of the same kind, and the
      // other kind may stand inside it.
      const auto end = text.find(quote, pos + 1);
      if (end == std::string_view::npos) throw IniParseError(line, "unclosed quote");
      item = std::string(text.substr(pos + 1, end - pos - 1));
      pos = end + 1;
      while (pos < text.size() && kBlanks.find(text[pos]) != std::string_view::npos) ++pos;
      if (pos < text.size() && text[pos] != ',' && text[pos] != '#') {
        throw IniParseError(line, "text after a quoted value");
      }
    } else if (text[pos] == ',') {
      if (!first || commas > 0) throw IniParseError(line, "empty list item");
      // A lone comma: the empty list.
      ++pos;
      ++commas;
      while (pos < text.size() && kBlanks.find(text[pos]) != std::string_view::npos) ++pos;
      if (pos < text.size() && text[pos] != '#') throw IniParseError(line, "empty list item");
      return std::vector<std::string>{};
    } else {
      const auto end = text.find_first_of(",#", pos);
      const auto raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      if (raw.find_first_of("\"'") != std::string_view::npos) throw IniParseError(line, "stray quote");
      item = std::string(trim(raw));
      pos = end == std::string_view::npos ? text.size() : end;
    }
    items.push_back(std::move(item));
    first = false;
    pending_empty = false;
    if (pos < text.size() && text[pos] == ',') {
      ++commas;
      ++pos;
      pending_empty = true;
    }
  }
  (void)pending_empty;  // a trailing comma only marks the value as a list
  // The count of commas decides, not the count of items; otherwise `a,` would come back as a plain
  // string and lose its type on the next write.
  if (commas == 0) return items.empty() ? std::string() : items.front();
  return items;
}

// True for text that would read back differently if written bare: blanks at its ends would be
// trimmed, a comma would make a list, a # would cut it off, and a bare quote is an error.
bool needs_quotes(const std::string& text) {
  if (text.empty()) return true;
  if (kBlanks.find(text.front()) != std::string_view::npos) return true;
  if (kBlanks.find(text.back()) != std::string_view::npos) return true;
  return text.find_first_of(",#\"'") != std::string::npos;
}

// Picks the kind of quote that the text does not contain. Since the format has no escapes, text
// with both kinds, or with a line break, cannot be written and throws std::invalid_argument.
std::string quote(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) {
    throw std::invalid_argument("A setting cannot hold a line break");
  }
  if (!needs_quotes(text)) return text;
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  throw std::invalid_argument("A setting cannot hold both kinds of quotes");
}

// Keys must go out before subsections, since a key written after a subsection's header would be
// read as belonging to that subsection. The brackets follow the depth: at depth 0 a child is
// written [name], at depth 1 [[name]].
void write_section(const Section& section, std::size_t depth, std::string& out) {
  for (const auto& entry : section.entries()) {
    for (const auto& comment : entry.comments) out += comment + "\n";
    out += entry.key + " = " + format_value(entry.value) + "\n";
  }
  for (const auto& child : section.children()) {
    if (!out.empty()) out += "\n";
    for (const auto& comment : child.comments) out += comment + "\n";
    out += std::string(depth + 1, '[') + child.name + std::string(depth + 1, ']') + "\n";
    write_section(*child.section, depth + 1, out);
  }
}

}  // namespace

// The bare reason is kept beside the numbered message, so a caught error can be raised or listed
// again without a second "line N:" in front.
IniParseError::IniParseError(std::size_t line, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), line_(line), reason_(reason) {}

// Children are held by pointer, so they are copied recursively and the two trees share nothing.
// The indexes are built anew from the copied vectors.
Section::Section(const Section& other) : entries_(other.entries_), header_(other.header_) {
  for (const auto& child : other.children_) {
    children_.push_back({child.name, std::make_unique<Section>(*child.section), child.comments});
  }
  reindex_entries();
  reindex_children();
}

Section& Section::operator=(const Section& other) {
  if (this != &other) {
    // The copy is complete before anything here is replaced, so a copy that throws leaves this
    // section as it was, and `other` may even be one of this section's own descendants.
    Section copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void Section::reindex_entries() {
  entry_index_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i)
    entry_index_.emplace(entries_[i].key, i);  // the first counts
  entries_stale_ = false;
}

void Section::reindex_children() {
  child_index_.clear();
  for (std::size_t i = 0; i < children_.size(); ++i) child_index_.emplace(children_[i].name, i);
  children_stale_ = false;
}

// A const lookup cannot rebuild a stale index, so it scans the vector instead. Both ways give the
// first entry of that key; -1 means none.
std::ptrdiff_t Section::entry_position(std::string_view key) const {
  if (entries_stale_) {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    return it == entries_.end() ? -1 : it - entries_.begin();
  }
  const auto it = entry_index_.find(key);
  return it == entry_index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

std::ptrdiff_t Section::child_position(std::string_view name) const {
  if (children_stale_) {
    const auto it =
        std::find_if(children_.begin(), children_.end(), [&](const Child& c) { return c.name == name; });
    return it == children_.end() ? -1 : it - children_.begin();
  }
  const auto it = child_index_.find(name);
  return it == child_index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

const Value* Section::find(std::string_view key) const {
  const std::ptrdiff_t at = entry_position(key);
  return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].value;
}

// Rebuilds a stale index before looking up, which set() relies on when it appends.
Value* Section::find(std::string_view key) {
  if (entries_stale_) reindex_entries();
  const std::ptrdiff_t at = entry_position(key);
  return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].value;
}

// A present key keeps its place and its comments, and the comments passed in are dropped; a new
// key goes to the end with them.
void Section::set(const std::string& key, Value value, std::vector<std::string> comments) {
  if (Value* present = find(key)) {
    *present = std::move(value);
    return;
  }
  entries_.push_back({key, std::move(value), std::move(comments)});
  // The index is current here because find() has just refreshed it, so adding the one new position
  // is enough.
  entry_index_.emplace(key, entries_.size() - 1);
}

bool Section::erase(std::string_view key) {
  if (entries_stale_) reindex_entries();
  const std::ptrdiff_t at = entry_position(key);
  if (at < 0) return false;
  entries_.erase(entries_.begin() + at);
  // The entries behind the erased one have moved down by one, so their indexed positions are all
  // wrong until this runs.
  reindex_entries();
  return true;
}

const Section* Section::section(std::string_view name) const {
  const std::ptrdiff_t at = child_position(name);
  return at < 0 ? nullptr : children_[static_cast<std::size_t>(at)].section.get();
}

Section* Section::section(std::string_view name) {
  if (children_stale_) reindex_children();
  const std::ptrdiff_t at = child_position(name);
  return at < 0 ? nullptr : children_[static_cast<std::size_t>(at)].section.get();
}

// The comments are used only when the section is created. The section lives behind its own
// pointer, so the reference stays good when more children are added and the vector reallocates;
// the reader's stack depends on that.
Section& Section::ensure_section(const std::string& name, std::vector<std::string> comments) {
  if (Section* existing = section(name)) return *existing;
  children_.push_back({name, std::make_unique<Section>(), std::move(comments)});
  child_index_.emplace(name, children_.size() - 1);
  return *children_.back().section;
}

// The typed getters give the fallback for a missing key and for a value of another type alike.
// Text is not converted: a parsed `True` is still a string and yields the fallback until a bool
// has been stored in its place.
bool Section::get_bool(std::string_view key, bool fallback) const {
  const Value* v = find(key);
  if (v == nullptr) return fallback;
  if (const bool* b = std::get_if<bool>(v)) return *b;
  return fallback;
}

std::int64_t Section::get_int(std::string_view key, std::int64_t fallback) const {
  const Value* v = find(key);
  if (v == nullptr) return fallback;
  if (const auto* i = std::get_if<std::int64_t>(v)) return *i;
  return fallback;
}

double Section::get_double(std::string_view key, double fallback) const {
  const Value* v = find(key);
  if (v == nullptr) return fallback;
  if (const double* d = std::get_if<double>(v)) return *d;
  // An integer is accepted where a double is asked for, but get_int() does not take a double.
  if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
  return fallback;
}

std::string Section::get_string(std::string_view key, const std::string& fallback) const {
  const Value* v = find(key);
  if (v == nullptr) return fallback;
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  return fallback;
}

namespace {

// One pass over a file's text. Each damaged line goes to `damaged_`, which
// throws for a strict parse and lists it otherwise.
class IniReader {
 public:
  IniReader(bool list_values, bool strict) : list_values_(list_values), strict_(strict) {}

  // Can be called once per reader, since the result is moved out of it.
  ReadIni read(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Left in place, the mark would become part of the first key or hide a leading # or [.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    std::size_t pos = 0;
    // The bound is inclusive so that text ending in a newline gives one last empty line. A file
    // holding nothing but comments thus still has them taken as its header.
    while (pos <= text.size()) {
      const auto end = text.find('\n', pos);
      const auto raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
      ++line_number_;
      line(trim(raw));
    }
    return ReadIni{std::move(root_), std::move(damaged_)};
  }

 private:
  void line(std::string_view line) {
    if (line.empty()) {
      // The comments above the first blank line of the file are its header.
      if (at_top_ && !comments_.empty()) {
        root_.set_header(std::move(comments_));
        comments_.clear();
        at_top_ = false;
      }
      return;
    }
    if (line.front() == '#') {
      comments_.emplace_back(line);
      return;
    }
    // Any key or section line ends the top of the file, even a damaged one; comments after it
    // belong to what follows them.
    at_top_ = false;
    if (line.front() == '[') {
      header(line);
    } else {
      entry(line);
    }
  }

  void header(std::string_view line) {
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = trim(line.substr(0, hash));
    // Counts the brackets at both ends. `[[a]]` has depth 2 and closing 2; `[[a]` has depth 2 and
    // closing 1, so it is reported as unclosed, yet in a lenient read it still opens a at depth 2.
    const std::size_t depth = std::min(line.find_first_not_of('['), line.size());
    const std::size_t closing = line.size() - 1 - std::min(line.find_last_not_of(']'), line.size() - 1);
    const bool whole = closing == depth && line.size() > 2 * depth;
    // The name as far as it can be read: up to the first closing bracket.
    std::string_view name = line.substr(depth);
    name = trim(name.substr(0, name.find(']')));
    if (name.empty() || name.find('[') != std::string_view::npos) {
      damage("malformed section header");
      return open_unknown(depth);
    }
    if (!whole) damage(closing < depth ? "unclosed section header" : "malformed section header");
    // The stack holds the root plus one entry per open level, so after [a] its size is 2: [[b]]
    // fits and [[[c]]] does not. The stack is left alone here, so a later [[d]] still lands in a.
    if (depth > stack_.size()) {
      damage("section nested too deeply");
      current_ = nullptr;
      return;
    }
    // Closes everything at this depth or deeper, which leaves the parent on top. With a and its
    // child b open, [[c]] cuts the stack back to the root and a.
    stack_.resize(depth);
    Section* parent = stack_.back();
    if (parent == nullptr) {
      damage("below a section header that cannot be read");
      return open_unknown(depth);
    }
    // Keys and subsections of one section share their names; entry() makes the same check from the
    // other side.
    if (parent->find(name) != nullptr) {
      damage("a key of this name comes first");
      return open_unknown(depth);
    }
    if (parent->section(name) != nullptr) damage("duplicate section " + std::string(name));
    // A second header of a section goes on with the first one's keys.
    stack_.push_back(&parent->ensure_section(std::string(name), std::move(comments_)));
    comments_.clear();
    current_ = stack_.back();
  }

  // A section that cannot be placed: its keys, and its subsections', are
  // set aside until a header names a known place again.
  void open_unknown(std::size_t depth) {
    if (depth <= stack_.size()) {
      stack_.resize(depth);
      // The null marks this level as unplaced, so a deeper header finds it as its parent and is
      // set aside too.
      stack_.push_back(nullptr);
    }
    current_ = nullptr;
  }

  void entry(std::string_view line) {
    // Taken before any check, so that a damaged line takes its comments with it and they do not
    // end up on the next key.
    std::vector<std::string> comments = std::move(comments_);
    comments_.clear();
    // The first equals sign splits the line, so `a = b=c` gives the value b=c.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return damage("expected key = value");
    const std::string key(trim(line.substr(0, equals)));
    if (key.empty() || key.find_first_of("[]\"'#") != std::string::npos) return damage("invalid key");
    if (current_ == nullptr) return damage("below a section header that cannot be read");
    // The first occurrence wins; a later one is set aside and does not overwrite it.
    if (current_->find(key) != nullptr || current_->section(key) != nullptr)
      return damage("duplicate key " + key);
    const std::string_view rest = trim(line.substr(equals + 1));
    Value value;
    try {
      // Without list values the rest of the line is kept as one string, with its quotes, commas
      // and # untouched.
      value = list_values_ ? parse_list_value(rest, line_number_) : Value(std::string(rest));
    } catch (const IniParseError& e) {
      return damage(e.reason());
    }
    // A value that could not be written back (a carriage return inside it)
    // would keep the damaged file from ever being replaced.
    try {
      format_value(value);
    } catch (const std::invalid_argument& e) {
      return damage(e.what());
    }
    current_->set(key, std::move(value), std::move(comments));
  }

  // Returns in a lenient read, so a caller has to leave by itself or be ready to go on with what
  // it could make out. In a strict read nothing after the call runs.
  void damage(const std::string& reason) {
    if (strict_) throw IniParseError(line_number_, reason);
    damaged_.push_back({line_number_, reason});
  }

  const bool list_values_;
  const bool strict_;
  Section root_;
  // Index n is the open section at depth n, with the root at 0; null stands for one that could not
  // be placed.
  std::vector<Section*> stack_{&root_};
  // Where keys go now. Null sets them aside, which can happen while the top of the stack is still
  // a real section, after a header nested too deeply.
  Section* current_ = &root_;
  std::vector<std::string> comments_;
  std::vector<DamagedLine> damaged_;
  std::size_t line_number_ = 0;
  bool at_top_ = true;
};

}  // namespace

Section parse_ini(std::string_view text, bool list_values) {
  return IniReader(list_values, /*strict=*/true).read(text).root;
}

ReadIni read_ini(std::string_view text) {
  return IniReader(/*list_values=*/true, /*strict=*/false).read(text);
}

// Lists are written so that they read back as lists: none as `,`, one item as `a,`, two as `a, b`.
// Numbers and bools go out as bare text and are read back as strings. Throws std::invalid_argument
// where quote() does.
std::string format_value(const Value& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return quote(*s);
  if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
    if (list->empty()) return ",";
    if (list->size() == 1) return quote(list->front()) + ",";
    std::string out;
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (i > 0) out += ", ";
      out += quote((*list)[i]);
    }
    return out;
  }
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  return tessal::utils::float_repr(std::get<double>(value));
}

std::string write_ini(const Section& root) {
  std::string out;
  for (const auto& line : root.header()) out += line + "\n";
  // The blank line is what makes read() take these lines as the file's header again and not as
  // comments of the first key.
  if (!out.empty()) out += "\n";
  // Built apart from the header, so that write_section() sees an empty string at the start and
  // does not put a second blank line before a leading section.
  std::string body;
  write_section(root, 0, body);
  return out + body;
}

}  // namespace game_client::configuration
