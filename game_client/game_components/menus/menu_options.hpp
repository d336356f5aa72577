// Small builders for the option maps the client's menus hand to the engine
// menu, and the scene switch they share, so every menu spells an item kind
// the same way.
#pragma once

#include <functional>
#include <string>

#include "tessal/ui/menus.hpp"
#include "tessal/utils/kwargs.hpp"

namespace game_client::game_components::menus {

// Publishes "change-game-object" for the registered scene `name`.
void switch_scene(const std::string& name);

// A plain item that switches to `scene` when chosen (no function value: the
// menu stops taking input, and the switch replaces it).
tessal::ui::MenuOption scene_item(const std::string& text, const std::string& scene);
// A plain item that calls `action`. `keep_running` gives it a true function
// value, so its menu goes on taking input after the call.
tessal::ui::MenuOption callback_item(const std::string& text, std::function<void()> action, bool keep_running);
// A line that is spoken but cannot be chosen.
tessal::ui::MenuOption text_item(const std::string& text);
// A plain item that publishes `topic` with `data`.
tessal::ui::MenuOption event_item(const std::string& text, const std::string& topic, tessal::utils::Kwargs data);
// A slider whose Left/Right publish "slider" with `function` = `name`.
tessal::ui::MenuOption slider_item(const std::string& text, const std::string& name);

}  // namespace game_client::game_components::menus
