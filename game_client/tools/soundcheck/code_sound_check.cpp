#include "game_client/tools/soundcheck/code_sound_check.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>

namespace game_client::soundcheck {

namespace {

namespace fs = std::filesystem;

// The sound layer's calls and which argument names the sound.
const std::map<std::string, std::size_t> kSoundArgument = {
    {"play", 0}, {"play3d", 0}, {"load_sound", 1}, {"load_sound_from_memory", 0}};

// A family too large for this many names is listed by its pattern instead.
constexpr std::size_t kMostExpanded = 10000;

// The names of a pattern without data or unknown numbers; none otherwise.
std::optional<std::vector<std::string>> expanded(const NamePattern& pattern) {
  std::vector<std::string> names = {""};
  for (const auto& part : pattern) {
    if (part.kind == NamePart::Kind::data || (part.kind == NamePart::Kind::number && part.values.empty())) {
      return std::nullopt;
    }
    std::vector<std::string> next;
    for (const auto& n : names) {
      if (part.kind == NamePart::Kind::text) {
        next.push_back(n + part.text);
      } else {
        for (long v : part.values) next.push_back(n + std::to_string(v));
      }
    }
    if (next.size() > kMostExpanded) return std::nullopt;
    names = std::move(next);
  }
  return names;
}

// Whether `name` is one of the pattern's names (from part `p` on, at
// letter `at`): data stands for any text of at least one letter, an unknown
// number for any digits.
bool fits(const NamePattern& pattern, std::size_t p, const std::string& name, std::size_t at) {
  if (p == pattern.size()) return at == name.size();
  const NamePart& part = pattern[p];
  if (part.kind == NamePart::Kind::text) {
    return name.compare(at, part.text.size(), part.text) == 0 &&
           fits(pattern, p + 1, name, at + part.text.size());
  }
  if (part.kind == NamePart::Kind::number && !part.values.empty()) {
    for (long v : part.values) {
      const std::string digits = std::to_string(v);
      if (name.compare(at, digits.size(), digits) == 0 && fits(pattern, p + 1, name, at + digits.size()))
        return true;
    }
    return false;
  }
  for (std::size_t end = at + 1; end <= name.size(); ++end) {
    if (part.kind == NamePart::Kind::number && !std::isdigit(static_cast<unsigned char>(name[end - 1])))
      return false;
    if (fits(pattern, p + 1, name, end)) return true;
  }
  return false;
}

}  // namespace

std::vector<TokenFile> read_client_sources(const std::string& client_dir) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(client_dir)) {
    const std::string path = entry.path().generic_string();
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    const std::string inside = path.substr(client_dir.size());
    if (inside.find("/tests/") != std::string::npos || inside.find("/testing/") != std::string::npos ||
        inside.find("/tools/") != std::string::npos) {
      continue;
    }
    paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  std::vector<TokenFile> files;
  for (const auto& path : paths) files.push_back(tokenize_file(path, read_text_file(path)));
  return files;
}

bool is_named_by(const NamePattern& pattern, const std::string& name) { return fits(pattern, 0, name, 0); }

std::vector<SoundCall> sound_calls(const SourceIndex& index) {
  std::vector<SoundCall> out;
  std::vector<Span> arguments;
  for (std::size_t fi = 0; fi < index.files.size(); ++fi) {
    const auto& file = index.files[fi];
    const int f = static_cast<int>(fi);
    for (std::size_t k = 1; k + 1 < file.tokens.size(); ++k) {
      if (!file.is_identifier(k) || !file.is(k + 1, "(")) continue;
      const auto sink = kSoundArgument.find(file.tokens[k].text);
      if (sink == kSoundArgument.end() || !(file.is(k - 1, ".") || file.is(k - 1, "->"))) continue;
      const Function* fn = index.function_at(f, k);
      if (fn == nullptr) continue;
      // The argument: the sink's n-th, split at commas outside brackets.
      std::vector<Span> args;
      const auto close = static_cast<std::size_t>(file.partner[k + 1]);
      std::size_t start = k + 2;
      for (std::size_t i = start; i <= close; ++i) {
        if (i < close && (file.is(i, "(") || file.is(i, "[") || file.is(i, "{"))) {
          i = static_cast<std::size_t>(file.partner[i]);
          continue;
        }
        if (i < close && !file.is(i, ",")) continue;
        if (i > start) args.push_back({f, start, i});
        start = i + 1;
      }
      if (args.size() <= sink->second) continue;
      const Span arg = args[sink->second];
      if (file.is(arg.begin, "[")) continue;  // a step that plays in its own callback
      // The sound layer handing its own parameter on to the engine.
      if (arg.end == arg.begin + 1 && kSoundArgument.count(fn->name)) {
        const auto& word = file.tokens[arg.begin].text;
        if (std::any_of(fn->parameters.begin(), fn->parameters.end(),
                        [&](const Parameter& p) { return p.name == word; })) {
          continue;
        }
      }
      SoundCall call;
      const auto slash = file.path.rfind("/game_client/");
      call.where = (slash == std::string::npos ? file.path : file.path.substr(slash + 1)) + ":" +
                   std::to_string(file.tokens[k].line);
      for (std::size_t i = arg.begin; i < arg.end && call.call.size() < 60; ++i) {
        const auto& t = file.tokens[i];
        call.call += t.kind == Token::Kind::string ? "\"" + t.text + "\"" : t.text;
      }
      out.push_back(std::move(call));
      arguments.push_back(arg);
    }
  }
  Follower follower(index);
  auto values = follower.evaluate_arguments(arguments);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i].names = std::move(values[i].names);
    out[i].unfollowed = std::move(values[i].unfollowed);
  }
  return out;
}

std::vector<std::string> check_code(const std::vector<SoundCall>& calls, const std::vector<SoundRow>& table,
                                    const std::vector<PlayedSound>& played) {
  std::vector<std::string> faults;
  if (calls.empty()) faults.push_back("no play or load call found in the client's sources");
  std::set<std::string> rows, listed;
  for (const auto& row : table) rows.insert(row.name);
  for (const auto& sound : played) listed.insert(sound.name);
  std::set<std::string> reported;
  const auto fault = [&](const std::string& text) {
    if (reported.insert(text).second) faults.push_back(text);
  };
  for (const auto& call : calls) {
    for (const auto& what : call.unfollowed) {
      fault(call.where + ": cannot tell which sounds " + call.call + " names: " + what +
            " is not followed to a value");
    }
    // Names with a part from outside the code (a server message, the
    // settings, a voice table) or a number the code does not bound: the
    // follower cannot tell which of their combinations the game builds (a
    // character's line exists only where the map's voice table has it), so
    // the call needs some listed sound of one of their shapes.
    std::vector<std::string> shapes;
    bool shape_heard = false;
    for (const auto& pattern : call.names) {
      if (const auto names = expanded(pattern)) {
        for (const auto& name : *names) {
          if (!rows.count(name)) {
            fault(call.where + ": plays \"" + name + "\", which has no row in the sound table");
          } else if (!listed.count(name)) {
            fault(call.where + ": plays \"" + name +
                  "\", which played.tsv does not list (with the scene that plays it)");
          }
        }
        continue;
      }
      shapes.push_back(describe(pattern));
      shape_heard = shape_heard || std::any_of(listed.begin(), listed.end(),
                                               [&](const std::string& n) { return is_named_by(pattern, n); });
    }
    if (!shapes.empty() && !shape_heard) {
      std::string list;
      for (const auto& s : shapes) list += (list.empty() ? "" : ", ") + s;
      fault(call.where + ": plays names like " + list +
            ", and no sound in played.tsv or the characters' lines is one");
    }
  }
  return faults;
}

}  // namespace game_client::soundcheck
