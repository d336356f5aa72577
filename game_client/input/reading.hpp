// How the client's text fields echo typing: the player's [settings] read_by
// ("none", "words", "characters") as the engine's reading mode. Every text
// input the client builds takes its mode from here, so the setting reaches
// all of them.
#pragma once

#include <string_view>

#include "tessal/ui/inputbox.hpp"

namespace game_client::input {

// The mode a stored read_by value names; characters for anything else.
tessal::ui::ReadingMode reading_mode_for(std::string_view read_by);
// The mode of the current settings (characters before they are loaded).
tessal::ui::ReadingMode text_reading_mode();

}  // namespace game_client::input
