// VelvetReel: its fields, its loops and its characters' voice lines.
#include "game_client/data/vrl.hpp"
#include "game_client/tests/lobby/lobby_rig.hpp"

#include <filesystem>
#include <fstream>
#include <set>

namespace game_client::data::testing {
namespace {

// Goes through GameMap::create, as the reel is only usable once its init step has run on the
// finished object. The native map is switched off, so these tests look at the scene's own data and
// sounds.
std::shared_ptr<VelvetReel> build_reel() {
  game_components::maps::GameMapServices services;
  services.with_native_map = false;
  return game_components::maps::GameMap::create<VelvetReel>(services);
}

TEST(VelvetReelScene, NameIdAndLoops) {
  LobbyRig rig;
  // Both loops must be loadable by name before the reel is built, because building it starts them.
  // One zero byte stands in for each sound's data.
  for (const char* name : {"zombie_teather", "zombie_music"}) {
    const std::uint8_t byte = 0;
    sound::get_sound_manager().load_sound_from_memory(name, {&byte, 1});
  }
  auto reel = build_reel();
  EXPECT_EQ(reel->name, "Velvet Reel");
  EXPECT_EQ(reel->path_name(), "vrl");
  ASSERT_TRUE(reel->ambient && reel->music);
  EXPECT_TRUE(reel->ambient->looping());
  EXPECT_TRUE(reel->music->looping());
  EXPECT_TRUE(reel->ambient->is_playing());
  EXPECT_TRUE(reel->music->is_playing());
  // Compares the whole list, so it fixes the order of the two loops and also that building the
  // reel plays nothing else.
  EXPECT_EQ(rig.played(), (std::vector<std::string>{"zombie_teather", "zombie_music"}));
}

TEST(VelvetReelScene, VoiceLinesPerCharacter) {
  LobbyRig rig;
  auto reel = build_reel();
  const struct {
    const char* character;
    std::size_t kinds;
  } counts[] = {{"halvorsen", 20}, {"brodie", 20}, {"kenji", 20}, {"yevgen", 15}};
  // Counts kinds of line, not recordings. A character missing from the schema would give size 0
  // here and fail under its own name.
  for (const auto& row : counts) EXPECT_EQ(reel->voice_schema[row.character].size(), row.kinds) << row.character;
  EXPECT_EQ(reel->voice_range("kenji", "kill_headshot"), (std::pair<int, int>{1, 9}));
  EXPECT_EQ(reel->voice_range("brodie", "swarmed"), (std::pair<int, int>{1, 16}));
  EXPECT_EQ(reel->voice_range("brodie", "ammo_out"), (std::pair<int, int>{1, 6}));
  // These five kinds are as many as the gap between yevgen's 15 and the others' 20. voice_range
  // answers with an empty value for them.
  for (const char* kind : {"perk_ironbru", "perk_revive", "powerup_double", "powerup_firesale", "powerup_insta"}) {
    EXPECT_FALSE(reel->voice_range("yevgen", kind)) << kind;
  }
  for (const char* character : {"halvorsen", "brodie", "kenji"}) {
    for (const char* kind : {"perk_ironbru", "perk_revive"}) {
      EXPECT_EQ(reel->voice_range(character, kind), (std::pair<int, int>{1, 1})) << character << " " << kind;
    }
  }
  EXPECT_FALSE(reel->voice_range("nobody", "swarmed"));
}

TEST(VelvetReelScene, EachSceneHasItsOwnCopyOfTheSchema) {
  LobbyRig rig;
  auto first = build_reel();
  // One overwrite and one removal, both made before the second reel is built: a shared table would
  // show it {1, 2} and no yevgen.
  first->voice_schema["kenji"]["kill_headshot"] = Json::array({1, 2});
  first->voice_schema.erase("yevgen");
  auto second = build_reel();
  EXPECT_EQ(second->voice_range("kenji", "kill_headshot"), (std::pair<int, int>{1, 9}));
  EXPECT_EQ(second->voice_schema["yevgen"].size(), 15u);
}

// Every English voice line the table names is made into the packs: a line
// that is not there is silence in a match (a knife kill's was) and fails any
// headless run that reaches it.
TEST(VelvetReelScene, EveryVoiceLineOfTheTableIsInTheEnglishPack) {
  std::set<std::string> shipped;
  std::ifstream table(std::filesystem::path(TESSAL_SOURCE_DIR) / "build/assets/sounds/table.tsv");
  ASSERT_TRUE(table.good());
  for (std::string line; std::getline(table, line);) {
    // The name is the first tab-separated column. In a line without a tab, find gives npos and
    // substr keeps the whole line.
    if (!line.empty() && line[0] != '#') shipped.insert(line.substr(0, line.find('\t')));
  }
  std::string missing;
  for (const auto& [character, kinds] : VelvetReel::voice_table().items()) {
    for (const auto& [kind, range] : kinds.items()) {
      // Ranges include both ends: {1, 9} asks for nine recordings.
      for (int n = range[0].get<int>(); n <= range[1].get<int>(); ++n) {
        // The number follows the kind with no underscore: kenji, kill_headshot and 1 give
        // en_vrl_kenji_kill_headshot1.
        const std::string name = "en_vrl_" + character + "_" + kind + std::to_string(n);
        // Gathers the names instead of stopping at the first, so one failed run lists every gap.
        if (!shipped.contains(name)) missing += name + " ";
      }
    }
  }
  EXPECT_EQ(missing, "");
}

}  // namespace
}  // namespace game_client::data::testing
