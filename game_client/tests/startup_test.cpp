// The fixed parts of start-up: the scene registry and the start-up packs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "game_client/application.hpp"
#include "game_client/paths.hpp"
#include "game_client/startup.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_client {
namespace {

// Whole lists are compared, so a scene that is added, dropped or moved fails here just like a
// renamed one.
TEST(Startup, NineteenScenesInRegistrationOrder) {
  const std::vector<std::string> expected = {
      "Logo",           "StartupUpdate",    "ResourceLoading",      "FirstStartHandler",   "MainMenu",
      "SettingsMenu",   "ControlsMenu",     "KeyboardBindingsMenu", "GamepadBindingsMenu", "InterfaceLanguageMenu",
      "DialogLanguageMenu", "ChatLanguageMenu", "ServerListMenu",   "ServerOptionsMenu",   "LoginDialog",
      "RegistrationDialog", "SafeZone",     "VelvetReel",           "TutorialMap"};
  EXPECT_EQ(startup::scene_names(), expected);
  EXPECT_EQ(startup::startup_packs(),
            (std::vector<std::string>{"bootstrap.zip.enc", "assist.zip.enc", "common.zip.enc"}));
}

TEST(Application, VersionFromTheTreeOrTheRelease) {
  tessal::testing::TempDir tree;
  // The tree has no VERSION file yet, so this is the fallback. Once the file is written, its text
  // is expected without the surrounding blanks.
  EXPECT_EQ(application::resolve_version(true, tree.path()), "0.0.0-dev");
  tree.write("VERSION", "  1.2.3\n");
  EXPECT_EQ(application::resolve_version(true, tree.path()), "1.2.3");
  // The same tree still holds its VERSION file here, which shows that a false first argument
  // ignores it.
  EXPECT_EQ(application::resolve_version(false, tree.path()), "2026.9.25");
  EXPECT_EQ(application::website_host(), "duskward.brannocksoftware.com");
}

TEST(Paths, TheMarkerDecidesWhereThePlayersFilesGo) {
  tessal::testing::TempDir app;
  tessal::testing::TempDir data;
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);

  // Without the marker in the application folder, the player's files belong under XDG_DATA_HOME,
  // which must be set before this call.
  paths::configure(app.path());
  EXPECT_EQ(paths::mode(), paths::Mode::installed);
  EXPECT_EQ(paths::config_path(), data.path() / "Duskward" / "config");
  EXPECT_EQ(paths::logs_path(), data.path() / "Duskward" / "logs");
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "Duskward" / "config"));
  struct stat info {};
  ASSERT_EQ(::stat((data.path() / "Duskward").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the folder is for its owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0700U);
  EXPECT_EQ(paths::resources_path(), app.path() / "res");

  // The temporary stream closes at the end of this statement, so the marker is on disk before the
  // paths are configured again.
  std::ofstream(app.path() / paths::kDevelopmentMarker) << "dev\n";
  paths::configure(app.path());
  EXPECT_TRUE(paths::is_development_run());
  EXPECT_EQ(paths::config_path(), app.path() / "config");
  EXPECT_EQ(paths::locale_path(), app.path() / "locales");
  EXPECT_FALSE(std::filesystem::exists(app.path() / "locales"));  // never created
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace game_client
