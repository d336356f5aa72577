// The menus in the real client, run by duskward-headless with scripted keys
// and the speech transcript: from the main menu through the settings to the
// keyboard binding editor, where X becomes Attack.
#include <gtest/gtest.h>

#include "game_client/tests/support/headless_run.hpp"
#include "game_client/tests/support/menu_walk.hpp"

namespace menus_headless_test {
namespace {

using headless_run::diagnostics;
using headless_run::read;
using headless_run::run;
using tessal::testing::TempDir;

TEST(MenusHeadless, SettingsThenKeyboardBindingXBecomesAttack) {
  TempDir work;
  const auto app = headless_run::returning_player_app(work);
  const std::string script = "cap 100000\n"
                             "wait scene MainMenu\n"
                             "cap 600\n"
                             "wait sound music1\n" +
                             menu_walk::main_menu_to_settings() + menu_walk::settings_to_controls(true) +
                             menu_walk::controls_bind_x_to_attack();
  ASSERT_EQ(run(work, "menus", app, script, {}), 0) << diagnostics(work, "menus", app);
  EXPECT_TRUE(menu_walk::x_bound_to_attack(read(app / "config/game.conf")));
}

}  // namespace
}  // namespace menus_headless_test
