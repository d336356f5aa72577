// The client's sound table, made from its sources in the tree, and the check
// that every sound the client can play has a row in a pack loaded before the
// scene that plays it.
//
// Sources (tab separated, "#" starts a comment line):
//   sounds.tsv       name, pack, maker, recipe. A name may hold one range
//                    "{a..b}" (a numbered family); the recipe of a family
//                    member may then hold "{A+Bi}" / "{A-Bi}" (a number from
//                    the member's number i) and "{x|y|z}" (the choice
//                    (i - first) mod count), so every member is made apart.
//   voices.tsv       character, espeak-ng variant, pitch, speed.
//   voice_lines.tsv  kind, then the English, Spanish and Russian texts, each
//                    a list of takes separated by " | ".
//   played.tsv       name (ranges allowed), scene (startup, lobby, match),
//                    kind (cue, loop, music, step, other): every sound the
//                    client's code can play outside the characters' lines,
//                    which come from the map's voice-line table.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace game_client::soundcheck {

struct SoundRow {
  std::string name;
  std::string pack;
  std::string maker;
  std::string recipe;
};

struct PlayedSound {
  std::string name;
  std::string scene;
  std::string kind;
  // Members of one numbered family share it ("zmb_atk"); empty for a lone name.
  std::string family;
};

// One character's voice: what makes its lines its own.
struct Voice {
  std::string character;
  std::string variant;
  int pitch = 50;
  int speed = 160;
};

struct Sources {
  std::string sounds;
  std::string voices;
  std::string voice_lines;
  std::string played;
};

// Faults in a source (bad line, bad range) throw std::runtime_error naming
// the line.
std::vector<SoundRow> expand_sounds(const std::string& table);
std::vector<PlayedSound> expand_played(const std::string& played);
std::vector<Voice> parse_voices(const std::string& voices);
// kind -> language -> takes.
std::map<std::string, std::map<std::string, std::vector<std::string>>> parse_voice_lines(const std::string& lines);

// Every row of the client's packs: the sound table's rows, then one row per
// character, voice-line kind, variant and dialog language (recipe
// "<language>+<variant>|<pitch>|<speed>|<text>"). A kind or language without
// text throws.
std::vector<SoundRow> build_table(const Sources& sources);

// The voice lines the map can play, as played sounds of the match (kind
// "voice", family "<language>_<character>_<kind>").
std::vector<PlayedSound> voice_lines_played();

// Every fault, each naming the sound: no row, a row in a pack not loaded
// before its scene (for any dialog language), two rows of one name in one
// pack. Empty when the table covers everything.
std::vector<std::string> check(const std::vector<SoundRow>& table, const std::vector<PlayedSound>& played);

// The packs loaded when `scene` plays, in one dialog language.
std::vector<std::string> packs_loaded_for(const std::string& scene, const std::string& language);

std::string read_text_file(const std::string& path);

}  // namespace game_client::soundcheck
