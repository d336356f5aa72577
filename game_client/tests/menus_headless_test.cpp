// The menus in the real client, run by duskward-headless with scripted keys
// and the speech transcript: from the main menu through the settings to the
// keyboard binding editor, where X becomes Attack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tessal/core/tests/support/temp_dir.hpp"

namespace menus_headless_test {
namespace {

using tessal::testing::TempDir;

const std::filesystem::path kBin = std::filesystem::path(TESSAL_BINARY_DIR) / "game_client";

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int run(const TempDir& work, const std::filesystem::path& app, const std::string& script) {
  const auto file = work.write("script", script);
  const std::string command = (kBin / "duskward-headless").string() + " " + file.string() + " " + app.string() +
                              " > " + (work.path() / "out.txt").string() + " 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MenusHeadless, SettingsThenKeyboardBindingXBecomesAttack) {
  TempDir work;
  ::unsetenv("DUSKWARD_SPEECH_LOG");
  const auto app = work.path() / "app";
  work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
  std::string script =
      "cap 100000\n"
      "wait scene MainMenu\n"
      "cap 600\n"
      "wait sound music1\n"
      // A fresh menu's first DOWN speaks its first item.
      "key DOWN\n"
      "wait speech Connect to server\n"
      "key DOWN\n"
      "wait speech Play offline\n";
  for (int i = 0; i < 5; ++i) script += "key DOWN\n";
  script +=
      "wait speech Settings\n"
      "key RETURN\n"
      "wait scene SettingsMenu\n";
  for (int i = 0; i < 7; ++i) script += "key DOWN\n";
  script +=
      "wait speech Offline zombie mode. Press left or right arrows to switch\n"
      "key RIGHT\n"
      "wait speech Offline zombie mode: hard\n"
      "expect setting settings.offline_zombie_mode hard\n"
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Controls\n"
      "key RETURN\n"
      "wait scene ControlsMenu\n"
      "key DOWN\n"
      "wait speech Keyboard bindings\n"
      "key RETURN\n"
      "wait speech Keyboard controls\n"
      "key DOWN\n"
      "wait speech Attack: Space\n"
      "key RETURN\n"
      "wait speech Press the button or key you want to use for this action\n"
      "key X\n"
      "wait speech Change confirmed. Warning: X was assigned to Auto Aim\n";
  ASSERT_EQ(run(work, app, script), 0) << read(app / "harness.log") << read(work.path() / "out.txt");
  const std::string conf = read(app / "config/game.conf");
  const auto keyboard = conf.find("[[keyboard]]");
  const auto axes = conf.find("[[keyboard_axes]]");
  ASSERT_NE(keyboard, std::string::npos) << conf;
  ASSERT_NE(axes, std::string::npos) << conf;
  EXPECT_NE(conf.find("x = attack", keyboard), std::string::npos) << conf;
  EXPECT_NE(conf.find("x = none", axes), std::string::npos) << conf;
}

}  // namespace
}  // namespace menus_headless_test
