// The harness's keys as a script names them: plain keys with the modifiers
// held with them ("ctrl+RIGHT", "shift+UP"), a repeat's walking keys
// ("toward:REGEX", "toward@X;Z") and its pause ("-"). The script reader
// checks them, the steps press them.
#pragma once

#include <SDL.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "game_client/testing/observing_engine.hpp"

namespace game_client::testing::harness_keys {

// A key with the modifiers held with it.
struct Chord {
  SDL_Keycode code = SDLK_UNKNOWN;
  Uint16 mods = KMOD_NONE;
};

// The chord a script's key name stands for, or none.
std::optional<Chord> chord(const std::string& name);

// The keys that hold `mods`.
std::vector<SDL_Keycode> modifier_codes(Uint16 mods);

struct Place {
  double x = 0.0;
  double z = 0.0;
};

// "X;Z", both finite.
std::optional<Place> parse_place(const std::string& text);

// A repeat's walking keys, resolved when pressed: "toward:REGEX" is one step
// toward where the last world-placed sound whose name matches REGEX whole
// started, "toward@X;Z" one step toward the place (X, Z). The step is the
// arrow key (forward, right, back, left of the facing) of the bearing's
// quarter; nothing is pressed before such a sound, or on the place itself.
// Its modifiers ("shift+toward@X;Z" sprints) go with the arrow it becomes.
struct WalkingKey {
  std::string modifiers;
  std::optional<Place> place;
  std::optional<std::regex> sound;
};

bool is_walking_key(const std::string& name);
// A walking key, or none when `name` is not a well-formed one.
std::optional<WalkingKey> parse_walking_key(const std::string& name);

// A repeat's pause: nothing is pressed in its turn.
constexpr std::string_view kNoKey = "-";

// A key a repeat may list: a chord, a walking key or the pause.
bool valid_repeat_key(const std::string& name);

bool on_the_place(const SoundRecord& listener, const Place& place);
// The arrow key that steps from the listener's pose toward `to`.
std::string step_key_toward(const SoundRecord& listener, const Place& to);

// The text without its outer blanks.
std::string trim(const std::string& text);

}  // namespace game_client::testing::harness_keys
