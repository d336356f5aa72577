#include <gtest/gtest.h>

#include <type_traits>

#include "tessal/tessal.hpp"

namespace {

TEST(EnginePackage, VersionAndModuleNames) {
  EXPECT_EQ(tessal::kVersion, "0.5.11");
  // The root offers the speech and translation modules under its own name.
  EXPECT_EQ(&tessal::output::speak, &tessal::core::output::speak);
  EXPECT_EQ(&tessal::i18n::_, &tessal::core::i18n::_);
  // The sound and window modules.
  EXPECT_EQ(&tessal::sound::get_sound_manager, &tessal::audio::get_sound_manager);
  EXPECT_EQ(&tessal::window::show_window, &tessal::core::show_window);
}

TEST(EnginePackage, EveryPackageIsReachableFromTheRoot) {
  // The game module under its second name holds the controller class itself.
  static_assert(std::is_same_v<tessal::gameController::GameController, tessal::core::GameController>);
  // The UI modules.
  static_assert(std::is_same_v<tessal::menus::Menu, tessal::ui::Menu>);
  static_assert(std::is_same_v<tessal::inputbox::text, tessal::ui::TextInput>);
  static_assert(std::is_same_v<tessal::menuitems::menuItem, tessal::ui::MenuItem>);
  // Networking, maps and utilities come in whole.
  static_assert(std::is_class_v<tessal::networking::NetworkServer>);
  static_assert(std::is_class_v<tessal::networking::ClientManager>);
  static_assert(std::is_base_of_v<tessal::maps::Map, tessal::maps::Map2D>);
  static_assert(std::is_class_v<tessal::utils::RepeatingTimer>);
  SUCCEED();
}

}  // namespace
