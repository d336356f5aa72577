// The build's sound-table check: the tree's table covers every sound the
// client can play, in a pack loaded before the scene that plays it, and the
// check names what a broken table lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "game_client/tools/soundcheck/sound_catalogue.hpp"

namespace {

namespace sc = game_client::soundcheck;
namespace fs = std::filesystem;

fs::path assets() { return fs::path(TESSAL_SOURCE_DIR) / "game_client/assets"; }

sc::Sources tree_sources() {
  return {sc::read_text_file(assets() / "sounds.tsv"), sc::read_text_file(assets() / "voices.tsv"),
          sc::read_text_file(assets() / "voice_lines.tsv"), sc::read_text_file(assets() / "played.tsv")};
}

std::vector<std::string> faults_of(const sc::Sources& sources) {
  auto played = sc::expand_played(sources.played);
  for (auto& line : sc::voice_lines_played()) played.push_back(std::move(line));
  return sc::check(sc::build_table(sources), played);
}

std::string joined(const std::vector<std::string>& faults) {
  std::string out;
  for (const auto& f : faults) out += f + "\n";
  return out;
}

// The sound table's line that starts with `name` and a tab.
std::string line_of(const std::string& table, const std::string& name) {
  const auto at = table.find("\n" + name + "\t");
  EXPECT_NE(at, std::string::npos) << name;
  return table.substr(at + 1, table.find('\n', at + 1) - at);
}

std::string without(std::string text, const std::string& line) {
  text.erase(text.find(line), line.size());
  return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(SoundTableCheck, TheTreesTableCoversEverySoundTheClientCanPlay) {
  const auto faults = faults_of(tree_sources());
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

// Each broken table is refused, and the fault names the sound and, for a
// misplaced row, the scene it would be silent in.
TEST(SoundTableCheck, ABrokenTableIsRefusedNamingWhatIsMissingOrLoadedTooLate) {
  const sc::Sources tree = tree_sources();
  struct Case {
    const char* what;
    std::function<void(sc::Sources&)> breaks;
    std::vector<std::string> expected;  // texts that must each appear in some fault
  };
  const std::vector<Case> cases = {
      {"the refusal's row removed",
       [](sc::Sources& s) { s.sounds = without(s.sounds, line_of(s.sounds, "deny")); },
       {"no row for \"deny\" (played in a match)"}},
      {"the lobby's steps removed",
       [](sc::Sources& s) { s.sounds = without(s.sounds, line_of(s.sounds, "water_step{1..4}")); },
       {"no row for \"water_step1\" (played in the lobby)", "no row for \"water_step4\""}},
      {"a family cut short",
       [](sc::Sources& s) { s.sounds = replaced(s.sounds, "zmb_atk{1..16}", "zmb_atk{1..15}"); },
       {"no row for \"zmb_atk16\""}},
      {"the lobby's steps in the map's pack (not loaded before the lobby)",
       [](sc::Sources& s) {
         s.sounds = replaced(s.sounds, "water_step{1..4}\tcommon.zip.enc",
                             "water_step{1..4}\tmap_vrl_common.zip.enc");
       },
       {"\"water_step1\" is in map_vrl_common.zip.enc, not loaded before it plays in the lobby"}},
      {"a language-free cue in the English pack (silent in Spanish and Russian)",
       [](sc::Sources& s) {
         s.sounds = replaced(s.sounds, "deny\tcommon.zip.enc", "deny\tmap_vrl_en.zip.enc");
       },
       {"\"deny\" is in map_vrl_en.zip.enc", "with dialogs in es"}},
      {"a sound the code plays newly listed without a row",
       [](sc::Sources& s) { s.played += "m14_empty\tmatch\tcue\n"; },
       {"no row for \"m14_empty\""}},
      {"a row twice in one pack",
       [](sc::Sources& s) { s.sounds += line_of(s.sounds, "chat"); },
       {"\"chat\" has two rows in common.zip.enc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sc::Sources broken = tree;
    c.breaks(broken);
    const std::string faults = joined(faults_of(broken));
    for (const auto& text : c.expected)
      EXPECT_NE(faults.find(text), std::string::npos) << text << "\n" << faults;
  }
}

// A language without a line's text would leave its players in silence: the
// table is not built at all.
TEST(SoundTableCheck, AVoiceLineWithoutItsRussianTextIsRefused) {
  sc::Sources sources = tree_sources();
  const auto at = sources.voice_lines.find("\nlevel_start\t");
  ASSERT_NE(at, std::string::npos);
  const auto end = sources.voice_lines.find('\n', at + 1);
  const auto last_tab = sources.voice_lines.rfind('\t', end);
  sources.voice_lines.replace(last_tab + 1, end - last_tab - 1, "");
  try {
    sc::build_table(sources);
    FAIL() << "built without Russian round-start lines";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no ru text for level_start"), std::string::npos) << e.what();
  }
}

// Family members and voice variants become recipes of their own, so the
// build never makes one recording under several names.
TEST(SoundTableCheck, EveryMemberAndEveryVoiceVariantHasItsOwnRecipe) {
  const auto table = sc::build_table(tree_sources());
  std::map<std::string, std::string> first_with;
  for (const auto& row : table) {
    const auto [it, fresh] = first_with.emplace(row.maker + " " + row.recipe, row.name);
    EXPECT_TRUE(fresh) << row.name << " is made exactly as " << it->second << ": " << row.recipe;
  }
  const auto rows = sc::expand_sounds("t{1..3}\tp.zip.enc\tsox\tsynth {0.5+0.1i} {sine|square} {100-10i}\n");
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].recipe, "synth 0.6 sine 90");
  EXPECT_EQ(rows[1].recipe, "synth 0.7 square 80");
  EXPECT_EQ(rows[2].recipe, "synth 0.8 sine 70");
}

}  // namespace

// Every effect is made as the build makes it (sox, 44.1 kHz mono), here into
// nothing: no step of any recipe clips. A filter fed a full-scale wave or
// noise overshoots and clips (sox warns "clipped N samples"), which the ear
// hears as a crackle on the sound; so recipes leave headroom before filters.
TEST(SoundTableCheck, EveryEffectIsMadeWithoutClipping) {
  std::string clipped;
  for (const auto& row : sc::build_table(tree_sources())) {
    if (row.maker != "sox") continue;
    const std::string command = "sox -q -n -r 44100 -c 1 -n " + row.recipe + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    const int status = ::pclose(pipe);
    ASSERT_EQ(status, 0) << "sox could not make " << row.name << ": " << said;
    if (said.find("clipped") != std::string::npos) clipped += row.name + ": " + said;
  }
  EXPECT_TRUE(clipped.empty()) << clipped;
}
