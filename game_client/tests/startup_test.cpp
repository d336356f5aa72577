// The fixed parts of start-up: the scene registry and the start-up packs.
#include <gtest/gtest.h>

#include "game_client/application.hpp"
#include "game_client/startup.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_client {
namespace {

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
  EXPECT_EQ(application::resolve_version(true, tree.path()), "0.0.0-dev");
  tree.write("VERSION", "  1.2.3\n");
  EXPECT_EQ(application::resolve_version(true, tree.path()), "1.2.3");
  EXPECT_EQ(application::resolve_version(false, tree.path()), "2026.9.25");
  EXPECT_EQ(application::website_host(), "duskward.brannocksoftware.com");
}

}  // namespace
}  // namespace game_client
