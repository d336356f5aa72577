/*
 * Builds the option maps whose "type", "function", "callback" and "event" keys tell the engine
 * menu what an item does. Scene changes, whether from an item or from code, go out as the same
 * "change-game-object" event.
 */
#include "game_client/game_components/menus/menu_options.hpp"

#include "tessal/utils/topics.hpp"

namespace game_client::game_components::menus {

using tessal::ui::MenuOption;

void switch_scene(const std::string& name) {
  tessal::utils::Kwargs kwargs;
  kwargs.set("game_object_name", tessal::utils::Json(name));
  tessal::utils::publish("change-game-object", kwargs);
}

// Topic and key must stay the same as in switch_scene, since both address the same listener.
MenuOption scene_item(const std::string& text, const std::string& scene) {
  tessal::utils::Kwargs data;
  data.set("game_object_name", tessal::utils::Json(scene));
  return event_item(text, "change-game-object", std::move(data));
}

// The wrapper drops the argument the engine passes. Without keep_running the "function" key is
// left out altogether, not set to false.
MenuOption callback_item(const std::string& text, std::function<void()> action, bool keep_running) {
  MenuOption option{{"type", std::string("MenuItem")},
                    {"text", text},
                    {"callback", tessal::ui::MenuCallback([action = std::move(action)](const auto&) { action(); })}};
  if (keep_running) option.set("function", true);
  return option;
}

MenuOption text_item(const std::string& text) {
  return MenuOption{{"type", std::string("TextItem")}, {"text", text}, {"function", std::string("none")}};
}

MenuOption event_item(const std::string& text, const std::string& topic, tessal::utils::Kwargs data) {
  return MenuOption{{"type", std::string("MenuItem")}, {"text", text}, {"event", topic}, {"event_data", data}};
}

// The name comes back in the "slider" event, where the menu's handler compares it, so both
// spellings must match.
MenuOption slider_item(const std::string& text, const std::string& name) {
  return MenuOption{{"type", std::string("SliderMenuItem")}, {"text", text}, {"function", name}};
}

}  // namespace game_client::game_components::menus
