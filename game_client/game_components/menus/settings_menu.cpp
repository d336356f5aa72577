/*
 * Shows the settings and changes them in place: a slider event goes through action_slider to the
 * method for its function name, while the two on/off items call theirs directly. Each change is
 * set in [settings] and then written in the background. Sliders leave the menu open, whereas the
 * on/off items rebuild it through a scene switch.
 */
#include "game_client/game_components/menus/settings_menu.hpp"

#include <array>

#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_client::game_components::menus {

namespace {

using tessal::core::i18n::_;

using tessal::core::output::speak;

configuration::Section& settings() { return configuration::app()["settings"]; }

// The menu theme numbers run from 1 to this.
constexpr std::int64_t kLastTheme = 5;
constexpr std::array<const char*, 3> kZombieModes = {"easy", "normal", "hard"};

}  // namespace

SettingsMenu::SettingsMenu() {
  const std::string arrows = " " + _("Press left or right arrows to switch");
  add(scene_item(_("Language for messages"), "InterfaceLanguageMenu"));
  add(scene_item(_("Language for player dialogs"), "DialogLanguageMenu"));
  add(scene_item(_("Set chat language"), "ChatLanguageMenu"));
  // The second argument is the name action_slider compares; a misspelt one is ignored without a
  // message.
  add(slider_item(_("Input reading.") + arrows, "change_reading"));
  add(slider_item(_("Menu theme.") + arrows, "change_menu_theme"));
  // Built without keep_running, because change_logo replaces this menu with a fresh one.
  add(callback_item(_("Play logo on startup"), [this] { change_logo(); }, false));
  add(slider_item(_("Offline zombie mode. Press left or right arrows to switch"), "change_offline_zombie_mode"));
  add(callback_item(_("Turn orientation beeps"), [this] { change_turn_orientation_beeps(); }, false));
  add(scene_item(_("Controls"), "ControlsMenu"));
  add(scene_item(_("Go back"), "MainMenu"));
  subscribe("slider", [this](const tessal::utils::Kwargs& kwargs) {
    action_slider(kwargs.get_string("side"), kwargs.get_string("function"));
  });
  speak(_("Settings"));
}

void SettingsMenu::action_slider(const std::string& side, const std::string& function) {
  if (function == "change_reading") {
    change_reading(side);
  } else if (function == "change_menu_theme") {
    change_menu_theme(side);
  } else if (function == "change_offline_zombie_mode") {
    change_offline_zombie_mode(side);
  }
}

void SettingsMenu::change_offline_zombie_mode(const std::string& side) {
  const std::string mode = settings().get_string("offline_zombie_mode", "normal");
  std::int64_t position = 1;  // an unknown mode counts as "normal"
  for (std::size_t i = 0; i < kZombieModes.size(); ++i) {
    if (mode == kZombieModes[i]) position = static_cast<std::int64_t>(i);
  }
  // floor_mod wraps in both directions: left from "easy" gives -1 and so 2, "hard"; right from
  // "hard" gives 3 and so 0, "easy". A plain % would leave -1, which is no valid index. Any side
  // other than "left" counts as right.
  position = tessal::utils::floor_mod(position + (side == "left" ? -1 : 1), std::int64_t{3});
  const std::string next = kZombieModes[static_cast<std::size_t>(position)];
  settings().set("offline_zombie_mode", next);
  configuration::app().write_in_background();
  // The mode word is spoken as stored.
  speak(_("Offline zombie mode: ") + next);
}

// Right goes characters, words, none and round again; left goes the other way. An unknown stored
// value becomes "none" on left and "characters" on right, and an unknown side leaves the value as
// it was.
void SettingsMenu::change_reading(const std::string& side) {
  const std::string current = settings().get_string("read_by", "characters");
  std::string next = current;
  if (side == "left") {
    next = current == "none" ? "words" : current == "words" ? "characters" : "none";
  } else if (side == "right") {
    next = current == "characters" ? "words" : current == "words" ? "none" : "characters";
  }
  if (next == "characters") speak(_("Read by characters."));
  if (next == "words") speak(_("Read by words."));
  if (next == "none") speak(_("Input reading disabled."));
  settings().set("read_by", next);
  configuration::app().write_in_background();
}

void SettingsMenu::change_menu_theme(const std::string& side) {
  const std::int64_t current = settings().get_int("menu_theme", 1);
  std::int64_t next = current;
  if (side == "left") {
    // Left from 1 wraps to 5, and a stored number below 1 also lands on 5; right from 5 wraps to
    // 1.
    next = current <= 1 ? kLastTheme : current - 1;
  } else if (side == "right") {
    next = current == kLastTheme ? 1 : current + 1;
  }
  settings().set("menu_theme", next);
  configuration::app().write_in_background();
  // Comes after the new number is stored, so the music is set up again with the setting already
  // changed.
  vadavoru::setup_music();
}

void SettingsMenu::change_logo() {
  // on is the value before the change, so the word spoken below is the opposite: a logo that was
  // on is announced as "Disabled".
  const bool on = settings().get_bool("play_logo_on_startup", true);
  settings().set("play_logo_on_startup", !on);
  speak(on ? _("Disabled") : _("Enabled"));
  configuration::app().write_in_background();
  switch_scene("SettingsMenu");
}

void SettingsMenu::change_turn_orientation_beeps() {
  // Here next is the new value, so the spoken words stand the other way round than in change_logo.
  // A missing key counts as off, so the first choice turns the beeps on.
  const bool next = !settings().get_bool("turn_orientation_beeps", false);
  settings().set("turn_orientation_beeps", next);
  configuration::app().write_in_background();
  speak(next ? _("Enabled") : _("Disabled"));
  switch_scene("SettingsMenu");
}

}  // namespace game_client::game_components::menus
