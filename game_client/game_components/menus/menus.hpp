// The client's menu scenes, in the order the package offers them: MainMenu,
// SettingsMenu, ControlsMenu, KeyboardBindingsMenu, GamepadBindingsMenu,
// InterfaceLanguageMenu, DialogLanguageMenu, ChatLanguageMenu,
// ServerListMenu, ServerOptionsMenu.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game_client/game_components/menus/bindings_menu.hpp"
#include "game_client/game_components/menus/controls_menu.hpp"
#include "game_client/game_components/menus/language_menus.hpp"
#include "game_client/game_components/menus/main_menu.hpp"
#include "game_client/game_components/menus/server_list.hpp"
#include "game_client/game_components/menus/settings_menu.hpp"
#include "tessal/core/game.hpp"

namespace game_client::game_components::menus {

// The ten scene names, in order.
const std::vector<std::string>& menu_names();
// A factory building a fresh menu for a name of menu_names(); empty for any
// other name.
std::function<std::shared_ptr<tessal::core::GameObject>()> menu_factory(const std::string& name);

}  // namespace game_client::game_components::menus
