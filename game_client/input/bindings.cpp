#include "game_client/input/bindings.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "game_client/configuration/configuration.hpp"

namespace game_client::input {

namespace {

using configuration::Section;
using configuration::Value;

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool is_none(std::string_view text) { return upper(text) == "NONE"; }

// The player's subsection, or null when there is none (no settings yet, no
// [input], no such subsection).
const Section* stored_section(std::string_view section_name) {
  if (!configuration::has_app()) return nullptr;
  const Section* input = configuration::app().section("input");
  return input != nullptr ? input->section(section_name) : nullptr;
}

ActionBindings configured(const ActionBindings& defaults, std::string_view section_name) {
  ActionBindings result = defaults;
  const Section* stored = stored_section(section_name);
  if (stored == nullptr) return result;
  for (const auto& entry : stored->entries()) {
    const auto* text = std::get_if<std::string>(&entry.value);
    if (text == nullptr) continue;  // a list, or a typed value: not a binding
    if (is_none(*text)) {
      result.erase(entry.key);
    } else if (auto action = stored_action(*text)) {
      result.set(entry.key, *action);
    }
  }
  return result;
}

// Label words: each run of letters capitalised, underscores as spaces.
std::string capitalise_words(std::string_view name) {
  std::string out;
  bool word_start = true;
  for (char c : name) {
    if (c == '_') {
      out += ' ';
      word_start = true;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += static_cast<char>(word_start ? std::toupper(u) : std::tolower(u));
      word_start = false;
    } else {
      out += c;
      word_start = true;  // a digit or other sign ends a word
    }
  }
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

const std::vector<std::string>& axis_names() {
  static const std::vector<std::string> names = {"forward",      "backward",  "strafe_left",
                                                 "strafe_right", "turn_left", "turn_right"};
  return names;
}

const ActionBindings& default_keyboard_bindings() {
  static const ActionBindings table = {
      {"space", Action::ATTACK},
      {"r", Action::RELOAD},
      {"c", Action::ANNOUNCE_LOCATION},
      {"h", Action::ANNOUNCE_HEALTH},
      {"digit_1", Action::WEAPON_1},
      {"digit_2", Action::WEAPON_2},
      {"digit_3", Action::WEAPON_3},
      {"z", Action::ANNOUNCE_AMMO},
      {"escape", Action::OPEN_EXIT_MENU},
      {"f5", Action::PREVIOUS_SOUND_CATEGORY},
      {"f6", Action::NEXT_SOUND_CATEGORY},
      {"f7", Action::DECREASE_SOUND_VOLUME},
      {"f8", Action::INCREASE_SOUND_VOLUME},
      {"f9", Action::COPY_MESSAGE},
      {"return", Action::INTERACT},
      {"b", Action::ANNOUNCE_BOX_LOCATION},
      {"u", Action::REVIVE},
      {"p", Action::ANNOUNCE_POINTS},
      {"f1", Action::PLAYER_1_INFO},
      {"f2", Action::PLAYER_2_INFO},
      {"f3", Action::PLAYER_3_INFO},
      {"f4", Action::PLAYER_4_INFO},
      {"k", Action::ANNOUNCE_KILLS},
      {"d", Action::OPEN_LOCATIONS_MENU},
      {"g", Action::ANNOUNCE_DIRECTION},
      {"x", Action::AUTO_AIM},
      {"a", Action::PREVIOUS_MESSAGE_CATEGORY},
      {"s", Action::NEXT_MESSAGE_CATEGORY},
      {"ctrl_up", Action::FACE_NORTH},
      {"m", Action::OPEN_CHAT},
      {"ctrl_m", Action::OPEN_PRIVATE_CHAT},
      {"q", Action::READ_PREVIOUS_MESSAGE},
      {"w", Action::READ_NEXT_MESSAGE},
      {"shift_q", Action::READ_FIRST_MESSAGE},
      {"shift_w", Action::READ_LAST_MESSAGE},
      {"shift_apostrophe", Action::REPLY_TO_MESSAGE},
      {"tab", Action::REQUEST_PLAYER_LIST},
      {"ctrl_tab", Action::ASK_PLAYER_LIST},
      {"f10", Action::OPEN_DEBUG_MENU},
      {"shift", Action::SPRINT},
  };
  return table;
}

const ActionBindings& default_gamepad_bindings() {
  static const ActionBindings table = {
      {"left_stick", Action::SPRINT},
      {"right_stick", Action::FACE_NORTH},
      {"south", Action::INTERACT},
      {"west", Action::RELOAD},
      {"right_shoulder", Action::CYCLE_WEAPON},
      {"north", Action::AUTO_AIM},
      {"east", Action::OPEN_EXIT_MENU},
      {"dpad_up", Action::ANNOUNCE_HEALTH},
      {"dpad_right", Action::ANNOUNCE_LOCATION},
      {"dpad_down", Action::ANNOUNCE_DIRECTION},
      {"dpad_left", Action::ANNOUNCE_AMMO},
      {"right_trigger", Action::ATTACK},
      {"left_trigger", Action::RELOAD},
  };
  return table;
}

const AxisBindings& default_keyboard_axes() {
  static const AxisBindings table = {
      {"up", "forward"},          {"down", "backward"},      {"plain_left", "strafe_left"},
      {"plain_right", "strafe_right"}, {"ctrl_left", "turn_left"}, {"ctrl_right", "turn_right"},
  };
  return table;
}

std::optional<Action> stored_action(std::string_view value) {
  if (is_none(value)) return std::nullopt;
  return find_action(upper(value));
}

ActionBindings configured_keyboard_bindings() { return configured(default_keyboard_bindings(), kKeyboardSection); }
ActionBindings configured_gamepad_bindings() { return configured(default_gamepad_bindings(), kGamepadSection); }

AxisBindings configured_keyboard_axes() {
  AxisBindings result = default_keyboard_axes();
  const Section* stored = stored_section(kKeyboardAxesSection);
  if (stored == nullptr) return result;
  const auto& valid = axis_names();
  for (const auto& entry : stored->entries()) {
    const auto* text = std::get_if<std::string>(&entry.value);
    if (text == nullptr) continue;
    if (is_none(*text)) {
      result.erase(entry.key);
    } else if (std::find(valid.begin(), valid.end(), *text) != valid.end()) {
      result.set(entry.key, *text);  // axis names match in lower case only
    }
  }
  return result;
}

bool save_binding(const std::string& section_name, const std::string& physical, const std::string& value) {
  if (!configuration::has_app()) return true;
  auto& settings = configuration::app();
  settings["input"].ensure_section(section_name).set(physical, value);
  return settings.write();
}

bool restore_defaults(const std::string& section_name) {
  std::vector<std::pair<std::string, std::string>> rows;
  if (section_name == kKeyboardSection || section_name == kGamepadSection) {
    const auto& table = section_name == kKeyboardSection ? default_keyboard_bindings() : default_gamepad_bindings();
    for (const auto& [physical, action] : table) {
      std::string stored(action_name(action));
      for (char& c : stored) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      rows.emplace_back(physical, stored);
    }
  } else if (section_name == kKeyboardAxesSection) {
    for (const auto& [physical, axis] : default_keyboard_axes()) rows.emplace_back(physical, axis);
  } else {
    throw std::out_of_range("No default bindings for '" + section_name + "'");
  }
  if (!configuration::has_app()) return true;
  auto& settings = configuration::app();
  Section& section = settings["input"].ensure_section(section_name);
  section.entries().clear();
  for (auto& [physical, stored] : rows) section.set(physical, stored);
  return settings.write();
}

std::string action_label(Action action) { return capitalise_words(action_name(action)); }

std::string physical_label(std::string_view physical) {
  if (starts_with(physical, "digit_")) return std::string(physical.substr(6));
  if (starts_with(physical, "plain_")) return physical_label(physical.substr(6));
  if (starts_with(physical, "ctrl_")) return "Ctrl " + physical_label(physical.substr(5));
  if (starts_with(physical, "shift_")) return "Shift " + physical_label(physical.substr(6));
  static const std::vector<std::pair<std::string_view, std::string_view>> fixed = {
      {"south", "South"},
      {"east", "East"},
      {"west", "West"},
      {"north", "North"},
      {"left_shoulder", "Left shoulder"},
      {"right_shoulder", "Right shoulder"},
      {"left_trigger", "Left trigger"},
      {"right_trigger", "Right trigger"},
      {"dpad_up", "D-pad up"},
      {"dpad_down", "D-pad down"},
      {"dpad_left", "D-pad left"},
      {"dpad_right", "D-pad right"},
      {"left_stick", "L3"},
      {"right_stick", "R3"},
      {"return", "Enter"},
      {"escape", "Escape"},
      {"space", "Space"},
  };
  for (const auto& [name, label] : fixed) {
    if (name == physical) return std::string(label);
  }
  return capitalise_words(physical);
}

}  // namespace game_client::input
