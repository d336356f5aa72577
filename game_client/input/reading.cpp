/*
 * Maps the stored read_by text to the engine's reading mode, asking the configuration at each call
 * and keeping no copy.
 */
#include "game_client/input/reading.hpp"

#include "game_client/configuration/configuration.hpp"

namespace game_client::input {

// Matching is exact: "words" gives WORDS, but "Words" falls through to CHARACTERS.
tessal::ui::ReadingMode reading_mode_for(std::string_view read_by) {
  if (read_by == "none") return tessal::ui::ReadingMode::NONE;
  if (read_by == "words") return tessal::ui::ReadingMode::WORDS;
  return tessal::ui::ReadingMode::CHARACTERS;
}

// has_app() is tested before app() is used.
tessal::ui::ReadingMode text_reading_mode() {
  if (!configuration::has_app()) return tessal::ui::ReadingMode::CHARACTERS;
  const auto* settings = configuration::app().section("settings");
  return reading_mode_for(settings != nullptr ? settings->get_string("read_by", "characters") : "characters");
}

}  // namespace game_client::input
