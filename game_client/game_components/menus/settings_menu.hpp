// The settings menu: the three language menus, the controls menu, and five
// preferences of [settings] changed in place: read_by, menu_theme (heard at
// once), play_logo_on_startup, offline_zombie_mode, turn_orientation_beeps.
// Every change is stored and game.conf written in the same step; there is no
// save or cancel. The three cycling settings are sliders (Left/Right publish
// "slider"); the two toggles re-open a fresh settings menu, since their items
// stop this one.
#pragma once

#include <string>

#include "tessal/ui/menus.hpp"

namespace game_client::game_components::menus {

class SettingsMenu : public tessal::ui::Menu {
 public:
  SettingsMenu();

  void action_slider(const std::string& side, const std::string& function);
  void change_reading(const std::string& side);
  void change_menu_theme(const std::string& side);
  void change_offline_zombie_mode(const std::string& side);
  void change_logo();
  void change_turn_orientation_beeps();
};

}  // namespace game_client::game_components::menus
