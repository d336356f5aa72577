#include "game_client/configuration/ini.hpp"

#include <algorithm>
#include <cmath>

#include "tessal/utils/pycompat.hpp"

namespace game_client::configuration {

namespace {

constexpr std::string_view kBlanks = " \t\r\f\v";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool is_quote(char c) { return c == '"' || c == '\''; }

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
  if (commas == 0) return items.empty() ? std::string() : items.front();
  return items;
}

bool needs_quotes(const std::string& text) {
  if (text.empty()) return true;
  if (kBlanks.find(text.front()) != std::string_view::npos) return true;
  if (kBlanks.find(text.back()) != std::string_view::npos) return true;
  return text.find_first_of(",#\"'") != std::string::npos;
}

std::string quote(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) {
    throw std::invalid_argument("A setting cannot hold a line break");
  }
  if (!needs_quotes(text)) return text;
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  throw std::invalid_argument("A setting cannot hold both kinds of quotes");
}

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

IniParseError::IniParseError(std::size_t line, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), line_(line) {}

Section::Section(const Section& other) : entries_(other.entries_) {
  for (const auto& child : other.children_) {
    children_.push_back({child.name, std::make_unique<Section>(*child.section), child.comments});
  }
}

Section& Section::operator=(const Section& other) {
  if (this != &other) {
    Section copy(other);
    *this = std::move(copy);
  }
  return *this;
}

const Value* Section::find(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.key == key) return &e.value;
  return nullptr;
}

Value* Section::find(std::string_view key) {
  for (auto& e : entries_)
    if (e.key == key) return &e.value;
  return nullptr;
}

void Section::set(const std::string& key, Value value, std::vector<std::string> comments) {
  for (auto& e : entries_) {
    if (e.key == key) {
      e.value = std::move(value);
      return;
    }
  }
  entries_.push_back({key, std::move(value), std::move(comments)});
}

bool Section::erase(std::string_view key) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

const Section* Section::section(std::string_view name) const {
  for (const auto& c : children_)
    if (c.name == name) return c.section.get();
  return nullptr;
}

Section* Section::section(std::string_view name) {
  for (auto& c : children_)
    if (c.name == name) return c.section.get();
  return nullptr;
}

Section& Section::ensure_section(const std::string& name, std::vector<std::string> comments) {
  if (Section* existing = section(name)) return *existing;
  children_.push_back({name, std::make_unique<Section>(), std::move(comments)});
  return *children_.back().section;
}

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
  if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
  return fallback;
}

std::string Section::get_string(std::string_view key, const std::string& fallback) const {
  const Value* v = find(key);
  if (v == nullptr) return fallback;
  if (const auto* s = std::get_if<std::string>(v)) return *s;
  return fallback;
}

Section parse_ini(std::string_view text, bool list_values) {
  Section root;
  std::vector<Section*> stack{&root};
  std::vector<std::string> comments;
  std::size_t line_number = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const auto end = text.find('\n', pos);
    const auto raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    ++line_number;
    const std::string_view line = trim(raw);
    if (line.empty()) continue;
    if (line.front() == '#') {
      comments.emplace_back(line);
      continue;
    }
    if (line.front() == '[') {
      std::string_view header = line;
      if (const auto hash = header.find('#'); hash != std::string_view::npos) header = trim(header.substr(0, hash));
      const auto depth = header.find_first_not_of('[');
      if (depth == std::string_view::npos) throw IniParseError(line_number, "malformed section header");
      const auto closing = header.size() - 1 - header.find_last_not_of(']');
      if (closing != depth || header.size() < 2 * depth + 1) {
        throw IniParseError(line_number, "malformed section header");
      }
      const std::string_view name = trim(header.substr(depth, header.size() - 2 * depth));
      if (name.empty() || name.find_first_of("[]") != std::string_view::npos) {
        throw IniParseError(line_number, "malformed section header");
      }
      if (depth > stack.size()) throw IniParseError(line_number, "section nested too deeply");
      stack.resize(depth);
      Section* parent = stack.back();
      if (parent->section(name) != nullptr || parent->find(name) != nullptr) {
        throw IniParseError(line_number, "duplicate section " + std::string(name));
      }
      stack.push_back(&parent->ensure_section(std::string(name), std::move(comments)));
      comments.clear();
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) throw IniParseError(line_number, "expected key = value");
    const std::string key(trim(line.substr(0, equals)));
    if (key.empty() || key.find_first_of("[]\"'#") != std::string::npos) {
      throw IniParseError(line_number, "invalid key");
    }
    Section* current = stack.back();
    if (current->find(key) != nullptr || current->section(key) != nullptr) {
      throw IniParseError(line_number, "duplicate key " + key);
    }
    const std::string_view rest = trim(line.substr(equals + 1));
    Value value = list_values ? parse_list_value(rest, line_number) : Value(std::string(rest));
    current->set(key, std::move(value), std::move(comments));
    comments.clear();
  }
  return root;
}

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
  write_section(root, 0, out);
  return out;
}

}  // namespace game_client::configuration
