/*
 * Maps each menu's scene name to a function that builds it, so a scene can be created by name
 * without its class being known to the caller.
 */
#include "game_client/game_components/menus/menus.hpp"

namespace game_client::game_components::menus {

namespace {

// Gives every menu class the same signature, returning the base pointer, so that menu_factory can
// hand out any of them.
template <class Scene>
std::shared_ptr<tessal::core::GameObject> make() {
  return std::make_shared<Scene>();
}

}  // namespace

const std::vector<std::string>& menu_names() {
  static const std::vector<std::string> names = {
      "MainMenu",          "SettingsMenu",          "ControlsMenu",       "KeyboardBindingsMenu",
      "GamepadBindingsMenu", "InterfaceLanguageMenu", "DialogLanguageMenu", "ChatLanguageMenu",
      "ServerListMenu",    "ServerOptionsMenu"};
  return names;
}

// Nothing is built until the returned function is called, and each call makes a new menu. Test the
// result before calling it: an unknown name gives an empty function. A name added to menu_names()
// needs its own branch here.
std::function<std::shared_ptr<tessal::core::GameObject>()> menu_factory(const std::string& name) {
  if (name == "MainMenu") return make<MainMenu>;
  if (name == "SettingsMenu") return make<SettingsMenu>;
  if (name == "ControlsMenu") return make<ControlsMenu>;
  if (name == "KeyboardBindingsMenu") return make<KeyboardBindingsMenu>;
  if (name == "GamepadBindingsMenu") return make<GamepadBindingsMenu>;
  if (name == "InterfaceLanguageMenu") return make<InterfaceLanguageMenu>;
  if (name == "DialogLanguageMenu") return make<DialogLanguageMenu>;
  if (name == "ChatLanguageMenu") return make<ChatLanguageMenu>;
  if (name == "ServerListMenu") return make<ServerListMenu>;
  if (name == "ServerOptionsMenu") return make<ServerOptionsMenu>;
  return {};
}

}  // namespace game_client::game_components::menus
