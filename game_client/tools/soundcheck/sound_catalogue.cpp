/*
 * Turns the tab-separated sound sources into full tables and checks them against each other. Each
 * text goes through table_lines, which skips blank and comment lines and fixes the column count,
 * and numbered names are then unfolded by parse_range and member_recipe. build_table puts the
 * character voice lines after the plain sounds, while expand_played and voice_lines_played give
 * the matching list of what gets played. check joins the two lists by exact name, so both sides
 * must build a name in the same way. Errors in a source throw, while gaps between the two lists
 * come back as text.
 */
#include "game_client/tools/soundcheck/sound_catalogue.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "game_client/data/vrl_voice_lines.hpp"
#include "game_client/pack_layout.hpp"

namespace game_client::soundcheck {

namespace {

// Gives one part more than there are separators, so "a||b" cut at "|" is "a", "", "b" and an empty
// text is one empty part. The separator must not be empty, or start would never move on.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + separator.size();
  }
}

// Carriage returns count as blanks because read_text_file reads in binary mode and leaves them at
// the line ends.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The table lines of a source: neither empty nor comments, split at tabs,
// each with its line number for the error.
std::vector<std::pair<int, std::vector<std::string>>> table_lines(const std::string& text, std::size_t columns,
                                                                  const char* source) {
  std::vector<std::pair<int, std::vector<std::string>>> out;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The blank test runs first, so front() is never asked of an empty line. Only a "#" in the
    // very first column makes a comment; after a space it is data.
    if (trim(line).empty() || line.front() == '#') continue;
    // The split comes before the trimming, so an empty last field still counts as a column.
    auto fields = split(line, "\t");
    if (fields.size() != columns) {
      throw std::runtime_error(std::string(source) + " line " + std::to_string(number) + ": " +
                               std::to_string(fields.size()) + " columns, expected " + std::to_string(columns));
    }
    for (auto& f : fields) f = trim(f);
    out.emplace_back(number, std::move(fields));
  }
  return out;
}

struct Range {
  std::string prefix;
  std::string suffix;
  int first = 0;
  int last = -1;  // below first: no range, the name stands alone
};

// "step{2..4}_a" gives prefix "step", suffix "_a", first 2 and last 4. A name without "{" goes
// whole into the prefix and keeps last at -1, which callers test to tell a lone name from a
// family.
Range parse_range(const std::string& name, const std::string& where) {
  Range range;
  const auto open = name.find('{');
  if (open == std::string::npos) {
    range.prefix = name;
    return range;
  }
  const auto close = name.find('}', open);
  const auto dots = name.find("..", open);
  if (close == std::string::npos || dots == std::string::npos || dots > close) {
    throw std::runtime_error(where + ": bad range in " + name);
  }
  range.prefix = name.substr(0, open);
  range.suffix = name.substr(close + 1);
  try {
    // The length leaves out the "{" and the first dot; below, the + 2 steps over both dots.
    // Anything std::stoi throws, for no digits or for a number too large, becomes the same range
    // error.
    range.first = std::stoi(name.substr(open + 1, dots - open - 1));
    range.last = std::stoi(name.substr(dots + 2, close - dots - 2));
  } catch (const std::exception&) {
    throw std::runtime_error(where + ": bad range in " + name);
  }
  // A descending range must be refused here, since last below first is the mark of a lone name and
  // the callers would take it for one.
  if (range.last < range.first) throw std::runtime_error(where + ": empty range in " + name);
  return range;
}

// Writes at most four decimals and no trailing zeros: 1.5 gives "1.5" and 100 gives "100". The
// fixed format always prints a decimal point, so the zero trimming stops there and cannot eat into
// the whole part.
std::string number_text(double value) {
  std::ostringstream out;
  out.precision(4);
  // A tiny negative value would be printed as "-0.0000" and end up as "-0", so whatever rounds to
  // zero is set to zero first.
  out << std::fixed << (std::abs(value) < 5e-5 ? 0.0 : value);
  std::string text = out.str();
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// A family member's recipe: "{A+Bi}" and "{A-Bi}" become A ± B·i, "{x|y}"
// the choice of the member's place in the family.
std::string member_recipe(const std::string& recipe, int i, int first, const std::string& where) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const auto open = recipe.find('{', at);
    if (open == std::string::npos) return out + recipe.substr(at);
    const auto close = recipe.find('}', open);
    if (close == std::string::npos) throw std::runtime_error(where + ": unclosed { in recipe");
    out += recipe.substr(at, open - at);
    const std::string inner = recipe.substr(open + 1, close - open - 1);
    // The choice is tested before the expression, so a list whose last entry ends in "i" is still
    // read as a list.
    if (inner.find('|') != std::string::npos) {
      const auto choices = split(inner, "|");
      out += choices[static_cast<std::size_t>(i - first) % choices.size()];
    } else {
      if (inner.empty() || inner.back() != 'i') throw std::runtime_error(where + ": bad expression {" + inner + "}");
      // The search starts at 1 so that a leading sign stays with the base: in "-3+2i" the operator
      // is the "+" at 2.
      const auto sign = inner.find_first_of("+-", 1);
      if (sign == std::string::npos) throw std::runtime_error(where + ": bad expression {" + inner + "}");
      try {
        const double base = std::stod(inner.substr(0, sign));
        // Takes what lies between the operator and the final "i": for "10+2i" that is 5 - 2 - 2 =
        // 1 character, "2". For "10+i" nothing is left, and the step counts as 1.
        const std::string step_text = inner.substr(sign + 1, inner.size() - sign - 2);
        const double step = step_text.empty() ? 1.0 : std::stod(step_text);
        out += number_text(inner[sign] == '+' ? base + step * i : base - step * i);
      } catch (const std::invalid_argument&) {
        throw std::runtime_error(where + ": bad expression {" + inner + "}");
      }
    }
    at = close + 1;
  }
}

// Every scene other than the first two reads as a match, which relies on expand_played having
// refused unknown scenes.
const char* scene_text(const std::string& scene) {
  if (scene == "startup") return "at start-up";
  if (scene == "lobby") return "in the lobby";
  return "in a match";
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<SoundRow> expand_sounds(const std::string& table) {
  std::vector<SoundRow> rows;
  for (const auto& [line, f] : table_lines(table, 4, "sounds.tsv")) {
    const std::string where = "sounds.tsv line " + std::to_string(line);
    const Range range = parse_range(f[0], where);
    if (range.last < range.first) {
      // A lone name's recipe is still expanded, as member 0 of a family starting at 0: "{5+2i}"
      // gives 5 and a choice gives its first entry.
      rows.push_back({f[0], f[1], f[2], member_recipe(f[3], 0, 0, where)});
      continue;
    }
    for (int i = range.first; i <= range.last; ++i) {
      rows.push_back({range.prefix + std::to_string(i) + range.suffix, f[1], f[2], member_recipe(f[3], i, range.first, where)});
    }
  }
  return rows;
}

std::vector<PlayedSound> expand_played(const std::string& played) {
  static const std::set<std::string> kScenes = {"startup", "lobby", "match"};
  static const std::set<std::string> kKinds = {"cue", "loop", "music", "step", "other"};
  std::vector<PlayedSound> out;
  for (const auto& [line, f] : table_lines(played, 3, "played.tsv")) {
    const std::string where = "played.tsv line " + std::to_string(line);
    // An unknown scene has to stop here, because packs_loaded_for would quietly answer it with the
    // start-up packs alone.
    if (!kScenes.count(f[1])) throw std::runtime_error(where + ": unknown scene " + f[1]);
    // "voice" is not among the accepted kinds: it belongs to voice_lines_played, and in check it
    // limits a sound to the language its name starts with.
    if (!kKinds.count(f[2])) throw std::runtime_error(where + ": unknown kind " + f[2]);
    const Range range = parse_range(f[0], where);
    if (range.last < range.first) {
      out.push_back({f[0], f[1], f[2], ""});
      continue;
    }
    for (int i = range.first; i <= range.last; ++i) {
      // The family is the name with the number cut out, so "a{1..2}_b" gives "a1_b" and "a2_b",
      // both of family "a_b".
      out.push_back({range.prefix + std::to_string(i) + range.suffix, f[1], f[2], range.prefix + range.suffix});
    }
  }
  return out;
}

std::vector<Voice> parse_voices(const std::string& voices) {
  std::vector<Voice> out;
  for (const auto& [line, f] : table_lines(voices, 4, "voices.tsv")) {
    try {
      out.push_back({f[0], f[1], std::stoi(f[2]), std::stoi(f[3])});
    } catch (const std::invalid_argument&) {
      throw std::runtime_error("voices.tsv line " + std::to_string(line) + ": pitch and speed are numbers");
    }
  }
  return out;
}

// The text columns follow the order of kDialogLanguages, so a new language there needs a new
// column in every line. Each kind gets an entry for every language, even an empty one, and a later
// line for the same kind replaces the earlier one.
std::map<std::string, std::map<std::string, std::vector<std::string>>> parse_voice_lines(const std::string& lines) {
  std::map<std::string, std::map<std::string, std::vector<std::string>>> out;
  const std::size_t languages = pack_layout::kDialogLanguages.size();
  for (const auto& [line, f] : table_lines(lines, 1 + languages, "voice_lines.tsv")) {
    for (std::size_t l = 0; l < languages; ++l) {
      std::vector<std::string> takes;
      for (const auto& take : split(f[1 + l], "|")) {
        // Blank takes are dropped, so an empty cell yields an empty list, which build_table
        // reports once the kind is needed.
        if (!trim(take).empty()) takes.push_back(trim(take));
      }
      out[f[0]][pack_layout::kDialogLanguages[l]] = std::move(takes);
    }
  }
  return out;
}

// Variants beyond a kind's takes repeat a take in another register: each
// round through the takes raises the pitch and slows the speech, so no two
// variants are one recording.
constexpr int kPitchPerRound = 10;
constexpr int kSpeedPerRound = -14;

std::vector<SoundRow> build_table(const Sources& sources) {
  std::vector<SoundRow> rows = expand_sounds(sources.sounds);
  const auto voices = parse_voices(sources.voices);
  const auto lines = parse_voice_lines(sources.voice_lines);
  namespace v = data::vrl_voice_lines;
  for (std::size_t c = 0; c < v::kCharacters.size(); ++c) {
    const std::string character = v::kCharacters[c];
    const auto voice = std::find_if(voices.begin(), voices.end(), [&](const Voice& x) { return x.character == character; });
    if (voice == voices.end()) throw std::runtime_error("voices.tsv: no voice for " + character);
    for (const auto& kind : v::kKinds) {
      // last[c] is the highest variant number this character has of the kind. At zero or below
      // there is nothing to make, and the kind may then lack texts without an error.
      if (kind.last[c] <= 0) continue;
      const auto texts = lines.find(kind.name);
      for (const char* language : pack_layout::kDialogLanguages) {
        // Past this test takes is not empty, which the division and the remainder below depend on.
        // at() finds its key because parse_voice_lines fills in every language.
        if (texts == lines.end() || texts->second.at(language).empty()) {
          throw std::runtime_error(std::string("voice_lines.tsv: no ") + language + " text for " + kind.name);
        }
        const auto& takes = texts->second.at(language);
        for (int n = 1; n <= kind.last[c]; ++n) {
          // With 3 takes, variant 7 has round 6 / 3 = 2 and take 6 mod 3 = 0: the first text
          // again, 20 higher in pitch and 28 slower.
          const int round = (n - 1) / static_cast<int>(takes.size());
          const std::string& text = takes[static_cast<std::size_t>(n - 1) % takes.size()];
          // The name must stay the same, piece by piece, as the one voice_lines_played builds, or
          // check reports the line as having no row.
          const std::string name =
              std::string(language) + "_" + v::kMapId + "_" + character + "_" + kind.name + std::to_string(n);
          // check compares pack names as plain strings, so this spelling must agree with what
          // match_packs returns.
          const std::string pack = std::string("map_") + v::kMapId + "_" + language + ".zip.enc";
          rows.push_back({name, pack, "say",
                          std::string(language) + "+" + voice->variant + "|" +
                              std::to_string(voice->pitch + kPitchPerRound * round) + "|" +
                              std::to_string(voice->speed + kSpeedPerRound * round) + "|" + text});
        }
      }
    }
  }
  return rows;
}

// Lists variants 1 to last[c], the same span build_table makes rows for, but reads only the
// compiled-in table and so needs no source text.
std::vector<PlayedSound> voice_lines_played() {
  std::vector<PlayedSound> out;
  namespace v = data::vrl_voice_lines;
  for (const char* language : pack_layout::kDialogLanguages) {
    for (std::size_t c = 0; c < v::kCharacters.size(); ++c) {
      for (const auto& kind : v::kKinds) {
        for (int n = 1; n <= kind.last[c]; ++n) {
          const std::string stem = std::string(language) + "_" + v::kMapId + "_" + v::kCharacters[c] + "_" + kind.name;
          out.push_back({stem + std::to_string(n), "match", "voice", stem});
        }
      }
    }
  }
  return out;
}

// The start-up packs count as loaded in every scene. The lobby pack is added for the lobby alone,
// so a sound played in a match cannot rely on it.
std::vector<std::string> packs_loaded_for(const std::string& scene, const std::string& language) {
  std::vector<std::string> packs(pack_layout::kStartupPacks.begin(), pack_layout::kStartupPacks.end());
  if (scene == "lobby") packs.emplace_back(pack_layout::kLobbyPack);
  if (scene == "match") {
    for (auto& pack : pack_layout::match_packs(data::vrl_voice_lines::kMapId, language)) packs.push_back(std::move(pack));
  }
  return packs;
}

std::vector<std::string> check(const std::vector<SoundRow>& table, const std::vector<PlayedSound>& played) {
  std::vector<std::string> faults;
  std::map<std::string, std::vector<std::string>> packs_of;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& row : table) {
    // One name may stand in several packs; only the same name twice in one pack is a fault.
    if (!seen.insert({row.name, row.pack}).second) faults.push_back("\"" + row.name + "\" has two rows in " + row.pack);
    packs_of[row.name].push_back(row.pack);
  }
  // Holds each played name to one missing or not-loaded fault, even when it is played in several
  // scenes. Rows that nothing plays are not reported.
  std::set<std::string> reported;
  for (const auto& sound : played) {
    if (reported.count(sound.name)) continue;
    const auto rows = packs_of.find(sound.name);
    if (rows == packs_of.end()) {
      faults.push_back("no row for \"" + sound.name + "\" (played " + scene_text(sound.scene) + ")");
      reported.insert(sound.name);
      continue;
    }
    // A voice line needs its own language's pack; every other sound every language's.
    for (const char* language : pack_layout::kDialogLanguages) {
      // rfind with position 0 can match only at the start, so this asks whether the name begins
      // with the language and "_".
      if (sound.kind == "voice" && sound.name.rfind(std::string(language) + "_", 0) != 0) continue;
      const auto loaded = packs_loaded_for(sound.scene, language);
      // One loaded pack holding the sound is enough, so copies in packs that are not loaded do no
      // harm.
      const bool found = std::any_of(rows->second.begin(), rows->second.end(), [&](const std::string& pack) {
        return std::find(loaded.begin(), loaded.end(), pack) != loaded.end();
      });
      if (!found) {
        faults.push_back("\"" + sound.name + "\" is in " + join(rows->second) + ", not loaded before it plays " +
                         scene_text(sound.scene) + " with dialogs in " + language + " (loaded: " + join(loaded) + ")");
        reported.insert(sound.name);
        break;
      }
    }
  }
  return faults;
}

}  // namespace game_client::soundcheck
