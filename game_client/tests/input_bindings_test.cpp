// The binding tables: defaults, the player's [input] overrides and their
// merge rules, storing and restoring, labels.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game_client/configuration/configuration.hpp"
#include "game_client/input/bindings.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_client::input {
namespace {

using tessal::testing::TempDir;

const std::filesystem::path kSchema = std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults";

// Loads a game.conf made of `text` as the process-wide settings.
struct Settings {
  explicit Settings(const std::string& text = "") {
    std::ofstream(dir.path() / "game.conf") << text;
    configuration::setup(dir.path() / "game.conf", kSchema);
  }
  std::string file() const {
    std::ifstream in(dir.path() / "game.conf");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TempDir dir;
};

TEST(Actions, FortyOneInDeclarationOrderWithLabels) {
  ASSERT_EQ(all_actions().size(), 41u);
  EXPECT_EQ(all_actions().front(), Action::ATTACK);
  EXPECT_EQ(all_actions().back(), Action::OPEN_DEBUG_MENU);
  EXPECT_EQ(action_label(Action::OPEN_EXIT_MENU), "Open Exit Menu");
  EXPECT_EQ(action_label(Action::PLAYER_1_INFO), "Player 1 Info");
  EXPECT_EQ(find_action("attack"), std::nullopt);  // exact member names only
  const PlayerInput none;
  for (Action a : all_actions()) {
    EXPECT_FALSE(none.is_down(a) || none.was_pressed(a) || none.was_released(a));
  }
  EXPECT_EQ(none.strafe() + none.forward() + none.turn(), 0.0);
}

TEST(Bindings, WithoutInputSectionTheTablesAreTheDefaults) {
  Settings settings;
  EXPECT_EQ(configured_keyboard_bindings().size(), 40u);
  EXPECT_EQ(configured_keyboard_bindings(), default_keyboard_bindings());
  EXPECT_EQ(configured_gamepad_bindings().size(), 13u);
  EXPECT_EQ(configured_keyboard_axes().size(), 6u);
  EXPECT_EQ(configured_keyboard_axes(), default_keyboard_axes());
}

TEST(Bindings, StoredValuesMergeIntoTheDefaults) {
  Settings settings(
      "[input]\n"
      "[[keyboard]]\n"
      "x = Attack\n"
      "space = none\n"
      "r = relaod\n"
      "foo = ATTACK\n"
      "q = \"\"\n"
      "w = a, b\n"
      "[[keyboard_axes]]\n"
      "up = Forward\n"
      "down = NONE\n"
      "f = forward\n");
  const auto keyboard = configured_keyboard_bindings();
  ASSERT_NE(keyboard.find("x"), nullptr);
  EXPECT_EQ(*keyboard.find("x"), Action::ATTACK);
  // Space is gone, so X (26th of the defaults) is now the 25th.
  EXPECT_EQ(keyboard.begin()[24].first, "x") << "a replaced entry keeps its place";
  EXPECT_EQ(keyboard.find("space"), nullptr) << "none unbinds";
  EXPECT_EQ(*keyboard.find("r"), Action::RELOAD) << "a misspelt action leaves the default";
  EXPECT_EQ(*keyboard.find("q"), Action::READ_PREVIOUS_MESSAGE) << "an empty text is ignored";
  EXPECT_EQ(*keyboard.find("w"), Action::READ_NEXT_MESSAGE) << "a list is ignored";
  EXPECT_EQ((keyboard.end() - 1)->first, "foo") << "an added name comes after the defaults";

  const auto axes = configured_keyboard_axes();
  EXPECT_EQ(*axes.find("up"), "forward") << "axis names match in lower case only";
  EXPECT_EQ(axes.find("down"), nullptr);
  EXPECT_EQ(*axes.find("f"), "forward");
}

TEST(Bindings, SaveAndRestoreWriteTheFile) {
  Settings settings("[input]\n[[gamepad]]\nsouth = reload\n");
  save_binding(kKeyboardSection, "x", "reload");
  EXPECT_EQ(*configured_keyboard_bindings().find("x"), Action::RELOAD);
  EXPECT_NE(settings.file().find("x = reload"), std::string::npos);

  save_binding(kKeyboardAxesSection, "up", "none");
  restore_defaults(kKeyboardAxesSection);
  const auto* stored = configuration::app().section("input")->section(kKeyboardAxesSection);
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(stored->entries().size(), 6u);
  EXPECT_EQ(stored->entries()[2].key, "plain_left");
  EXPECT_EQ(std::get<std::string>(stored->entries()[2].value), "strafe_left");
  EXPECT_EQ(*configured_gamepad_bindings().find("south"), Action::RELOAD) << "other subsections untouched";
  EXPECT_EQ(*configured_keyboard_bindings().find("x"), Action::RELOAD);

  restore_defaults(kKeyboardSection);
  EXPECT_EQ(*configured_keyboard_bindings().find("x"), Action::AUTO_AIM);
  EXPECT_NE(settings.file().find("open_exit_menu"), std::string::npos);

  const std::string before = settings.file();
  EXPECT_THROW(restore_defaults("mouse"), std::out_of_range);
  EXPECT_EQ(settings.file(), before);
}

TEST(Bindings, PhysicalLabels) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"digit_3", "3"},       {"plain_right", "Right"}, {"ctrl_tab", "Ctrl Tab"},
      {"left_stick", "L3"},   {"return", "Enter"},      {"dpad_left", "D-pad left"},
      {"ctrl_digit_1", "Ctrl 1"}, {"ctrl_shift_q", "Ctrl Shift Q"}, {"f10", "F10"},
      {"shift", "Shift"},     {"shift_apostrophe", "Shift Apostrophe"}, {"right_trigger", "Right trigger"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(physical_label(name), label) << name;
}

}  // namespace
}  // namespace game_client::input
