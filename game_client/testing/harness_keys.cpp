/*
 * Turns the key names and places written in a script into SDL keycodes, modifier masks,
 * coordinates and walking targets. Plain names go through chord, which consults two constant
 * tables built on first use. Walking names are split into a modifier prefix and either a regex or
 * a place; step_key_toward then yields an arrow name that chord can resolve like a typed one.
 * valid_repeat_key judges a name by whether these parsers return a value.
 */
#include "game_client/testing/harness_keys.hpp"

#include <cmath>
#include <exception>
#include <map>
#include <utility>

namespace game_client::testing::harness_keys {

namespace {

constexpr std::string_view kTowardSound = "toward:";
constexpr std::string_view kTowardPlace = "toward@";
// A listener this close to a place (map units) stands on it: a step is one
// unit, and a place spoken rounds to a tenth.
constexpr double kOnThePlace = 0.5;

// F1..F12 (the match's player-info, sound-volume and debug-menu keys).
void add_function_keys(std::map<std::string, SDL_Keycode>& m) {
  // Relies on SDL numbering F1 to F12 consecutively: F12 is SDLK_F1 + 11.
  for (int i = 1; i <= 12; ++i) m["F" + std::to_string(i)] = SDLK_F1 + (i - 1);
}

const std::map<std::string, SDL_Keycode>& key_codes() {
  static const std::map<std::string, SDL_Keycode> codes = [] {
    std::map<std::string, SDL_Keycode> m = {
        {"RETURN", SDLK_RETURN}, {"SPACE", SDLK_SPACE}, {"ESCAPE", SDLK_ESCAPE}, {"UP", SDLK_UP},
        {"DOWN", SDLK_DOWN},     {"LEFT", SDLK_LEFT},   {"RIGHT", SDLK_RIGHT},   {"HOME", SDLK_HOME},
        {"END", SDLK_END},       {"TAB", SDLK_TAB},     {"BACKSPACE", SDLK_BACKSPACE}};
    // SDL's letter keycodes are the lower-case characters, so "C" maps to SDLK_a + 2, SDLK_c. The
    // names themselves stay upper case: "c" is not found.
    for (char c = 'A'; c <= 'Z'; ++c) m[std::string(1, c)] = SDLK_a + (c - 'A');
    for (char c = '0'; c <= '9'; ++c) m[std::string(1, c)] = SDLK_0 + (c - '0');
    add_function_keys(m);
    return m;
  }();
  return codes;
}

// The modifiers a script may name, with the key that holds each.
const std::map<std::string, std::pair<Uint16, SDL_Keycode>>& modifier_keys() {
  static const std::map<std::string, std::pair<Uint16, SDL_Keycode>> table = {
      {"ctrl", {KMOD_LCTRL, SDLK_LCTRL}}, {"shift", {KMOD_LSHIFT, SDLK_LSHIFT}}};
  return table;
}

}  // namespace

std::optional<Chord> chord(const std::string& name) {
  Chord c;
  std::string rest = name;
  // Strips one modifier per pass: "ctrl+shift+UP" sets both bits and leaves "UP" for the key
  // table. An unknown or empty word before a plus rejects the whole name.
  for (auto plus = rest.find('+'); plus != std::string::npos; plus = rest.find('+')) {
    const auto it = modifier_keys().find(rest.substr(0, plus));
    if (it == modifier_keys().end()) return std::nullopt;
    c.mods |= it->second.first;
    rest = rest.substr(plus + 1);
  }
  const auto it = key_codes().find(rest);
  if (it == key_codes().end()) return std::nullopt;
  c.code = it->second;
  return c;
}

std::vector<SDL_Keycode> modifier_codes(Uint16 mods) {
  std::vector<SDL_Keycode> codes;
  // Codes come out in the map's alphabetical order, ctrl before shift, whatever order the script
  // named them in. Bits outside the table are ignored.
  for (const auto& [word, entry] : modifier_keys()) {
    if ((mods & entry.first) != 0) codes.push_back(entry.second);
  }
  return codes;
}

std::optional<Place> parse_place(const std::string& text) {
  const auto semicolon = text.find(';');
  if (semicolon == std::string::npos) return std::nullopt;
  try {
    std::size_t used_x = 0;
    std::size_t used_z = 0;
    const std::string x = text.substr(0, semicolon);
    const std::string z = text.substr(semicolon + 1);
    Place p{std::stod(x, &used_x), std::stod(z, &used_z)};
    // std::stod stops at the first character it cannot use and accepts "nan" and "inf", so both
    // the consumed lengths and finiteness are checked. "12.5;-3" passes; "1;2x" and "1;2;3" do
    // not.
    if (used_x != x.size() || used_z != z.size() || !std::isfinite(p.x) || !std::isfinite(p.z)) return std::nullopt;
    return p;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool is_walking_key(const std::string& name) {
  // Looks only at the first "toward" and leaves the text before it unchecked, so "foo+toward:x"
  // counts as a walking key here and is refused by parse_walking_key.
  const auto at = name.find("toward");
  return at != std::string::npos &&
         (name.compare(at, kTowardSound.size(), kTowardSound) == 0 ||
          name.compare(at, kTowardPlace.size(), kTowardPlace) == 0);
}

std::optional<WalkingKey> parse_walking_key(const std::string& name) {
  const auto at = name.find("toward");
  if (at == std::string::npos) return std::nullopt;
  WalkingKey key;
  key.modifiers = name.substr(0, at);
  // Borrows chord to check the prefix by completing it with a known key: "shift+" becomes
  // "shift+UP" and passes, while "shift" becomes "shiftUP" and fails.
  if (!key.modifiers.empty() && !chord(key.modifiers + "UP")) return std::nullopt;
  const std::string rest = name.substr(at);
  if (rest.starts_with(kTowardPlace)) {
    key.place = parse_place(rest.substr(kTowardPlace.size()));
    return key.place ? std::optional(std::move(key)) : std::nullopt;
  }
  const std::string pattern = rest.substr(kTowardSound.size());
  if (!rest.starts_with(kTowardSound) || pattern.empty()) return std::nullopt;
  try {
    key.sound = std::regex(pattern);
  } catch (const std::regex_error&) {
    return std::nullopt;
  }
  return key;
}

bool valid_repeat_key(const std::string& name) {
  if (name == kNoKey) return true;
  // Must come before the chord test, which would split a sound pattern at any plus sign in it.
  if (is_walking_key(name)) return parse_walking_key(name).has_value();
  return chord(name).has_value();
}

bool on_the_place(const SoundRecord& listener, const Place& place) {
  return std::hypot(place.x - listener.x, place.z - listener.z) < kOnThePlace;
}

std::string step_key_toward(const SoundRecord& listener, const Place& to) {
  const double bearing = bearing_from(listener, to.x, to.z);
  // Each arrow covers 90 degrees around its direction, and UP spans the wrap at 0: 350 and 20 both
  // give UP, exactly 45 gives RIGHT. The bearing must be in 0 to 360, as -90 would read as UP.
  if (bearing < 45.0 || bearing >= 315.0) return "UP";
  if (bearing < 135.0) return "RIGHT";
  if (bearing < 225.0) return "DOWN";
  return "LEFT";
}

std::string trim(const std::string& text) {
  // Blank text yields an empty string. The carriage return is in the set so that lines ending in
  // CRLF lose it.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace game_client::testing::harness_keys
