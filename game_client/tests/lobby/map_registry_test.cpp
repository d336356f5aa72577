// The map registry: ids to scenes, packs in the dialog language, refusals.
#include <gtest/gtest.h>

#include <stdexcept>

#include "game_client/configuration/configuration.hpp"
#include "game_client/map_registry.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_client::map_registry {
namespace {

// Each call overwrites game.conf and sets the configuration up again, so one test can go through
// several settings in the same directory. Settings missing from `conf` come from the defaults
// file.
void use_settings(tessal::testing::TempDir& dir, const std::string& conf) {
  dir.write("game.conf", conf);
  configuration::setup(dir.path() / "game.conf",
                       std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults");
}

TEST(MapRegistry, IdsToScenes) {
  EXPECT_EQ(game_object_for(std::string("vrl")), "VelvetReel");
  // Ids must match exactly: other letter case, a trailing space and the empty string all find no
  // scene.
  for (const char* id : {"tutorial", "safezone", "VRL", "", "vrl "}) EXPECT_FALSE(game_object_for(std::string(id))) << id;
  EXPECT_FALSE(game_object_for(std::nullopt));
  // Pins the size of the registry, so adding a map means changing this test as well.
  EXPECT_EQ(map_game_objects().size(), 1u);
}

TEST(MapRegistry, PacksFollowTheDialogLanguageAtEveryCall) {
  tessal::testing::TempDir dir;
  // The empty conf shows the default language, en. `second` is the only name that varies, and the
  // comparison of whole vectors also fixes the order: common pack, language pack, the map's common
  // pack.
  const struct {
    const char* conf;
    const char* second;
  } rows[] = {{"", "map_vrl_en.zip.enc"},
              {"[settings]\ndialogs_language = es\n", "map_vrl_es.zip.enc"},
              {"[settings]\ndialogs_language = ru\n", "map_vrl_ru.zip.enc"}};
  for (const auto& row : rows) {
    use_settings(dir, row.conf);
    EXPECT_EQ(resource_files_for("vrl"),
              (std::vector<std::string>{"common.zip.enc", row.second, "map_vrl_common.zip.enc"}));
  }
  // A change of language is seen by the next call.
  configuration::app()["settings"].set("dialogs_language", "es");
  EXPECT_EQ(resource_files_for("vrl")[1], "map_vrl_es.zip.enc");
}

TEST(MapRegistry, UnknownIdsAndLanguagesAreRefused) {
  tessal::testing::TempDir dir;
  use_settings(dir, "");
  try {
    resource_files_for("tutorial");
    // Reached only if nothing was thrown. EXPECT_THROW would not do here, because the message is
    // checked as well.
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unsupported map definition: tutorial");
  }
  // The language becomes part of a file name: nothing but the three packs' own.
  for (const char* language : {"../x", "de", "", "en/../ru"}) {
    configuration::app()["settings"].set("dialogs_language", language);
    EXPECT_THROW(resource_files_for("vrl"), std::invalid_argument) << language;
  }
}

}  // namespace
}  // namespace game_client::map_registry
