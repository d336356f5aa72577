// The mapping from physical controls to gameplay actions: the three built-in
// default tables, the player's changes in game.conf's [input] section
// ([[keyboard]], [[gamepad]], [[keyboard_axes]]), their merge into the
// effective tables, storing one change, restoring one table's defaults, and
// the spoken labels of actions and controls.
//
// Physical names are lower-case: the engine's key names ("digit_1" for the
// digit keys), the bare modifiers "shift" and "ctrl", key names behind the
// prefixes plain_ (Ctrl up), ctrl_, shift_ in that order, and the gamepad's
// button names plus "left_trigger"/"right_trigger". Names are not checked
// here: one that names no control stays in the table and never fires.
//
// A stored value is an action's name in any letter case, an axis name (lower
// case only) or "none" (any case), which unbinds the control. Anything else
// is ignored and the default stays. The module keeps no state: every read goes
// to the current settings, and every table is built fresh for the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game_client/input/actions.hpp"

namespace game_client::input {

// An ordered mapping from physical name to a value; one entry per name.
template <typename V>
class BindingTable {
 public:
  using Entry = std::pair<std::string, V>;
  BindingTable() = default;
  BindingTable(std::initializer_list<Entry> entries) : entries_(entries) {}

  const V* find(std::string_view physical) const {
    for (const auto& e : entries_) {
      if (e.first == physical) return &e.second;
    }
    return nullptr;
  }
  // Replaces in place, or appends.
  void set(const std::string& physical, V value) {
    for (auto& e : entries_) {
      if (e.first == physical) {
        e.second = std::move(value);
        return;
      }
    }
    entries_.emplace_back(physical, std::move(value));
  }
  void erase(std::string_view physical) {
    std::erase_if(entries_, [&](const Entry& e) { return e.first == physical; });
  }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  bool operator==(const BindingTable&) const = default;

 private:
  std::vector<Entry> entries_;
};

using ActionBindings = BindingTable<Action>;
using AxisBindings = BindingTable<std::string>;

// The subsection names of [input].
inline constexpr const char* kKeyboardSection = "keyboard";
inline constexpr const char* kGamepadSection = "gamepad";
inline constexpr const char* kKeyboardAxesSection = "keyboard_axes";

// The six axis names, in table order.
const std::vector<std::string>& axis_names();

const ActionBindings& default_keyboard_bindings();
const ActionBindings& default_gamepad_bindings();
const AxisBindings& default_keyboard_axes();

ActionBindings configured_keyboard_bindings();
ActionBindings configured_gamepad_bindings();
AxisBindings configured_keyboard_axes();

// Stores physical = value (unchecked) in [input][[section_name]] and writes
// game.conf. Does nothing before the settings are loaded. False when the file
// could not be written (the change stays in memory).
bool save_binding(const std::string& section_name, const std::string& physical, const std::string& value);
// Replaces the subsection with an explicit copy of its defaults and writes
// game.conf. std::out_of_range for a name other than the three, before any
// change.
bool restore_defaults(const std::string& section_name);

// "Open Exit Menu", "Player 1 Info".
std::string action_label(Action action);
// "Ctrl Up", "L3", "D-pad left", "3" (untranslated; callers decide).
std::string physical_label(std::string_view physical);

// The action a stored value names, if any ("none" names none).
std::optional<Action> stored_action(std::string_view value);

}  // namespace game_client::input
