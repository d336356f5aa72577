// The headless scripts' walks through the client's menus, each key pressed
// once the menu has spoken its prompt: from the main menu to the settings,
// the offline zombie mode set to hard, on to the controls, and X bound to
// Attack in the keyboard binding editor (X was Auto Aim's); and what that
// binding leaves in game.conf.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace menu_walk {

// `times` presses of `key`, one a line.
inline std::string presses(const std::string& key, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += "key " + key + "\n";
  return out;
}

// The main menu's "Play offline" chosen (a fresh menu's first DOWN speaks its
// first item without moving).
inline std::string main_menu_to_play_offline() {
  return "key DOWN\n"
         "key DOWN\n"
         "wait speech Play offline\n"
         "key RETURN\n";
}

// The main menu's first items spoken, then its Settings entry chosen. A fresh
// menu's first DOWN speaks its first item without moving.
inline std::string main_menu_to_settings() {
  return "key DOWN\n"
         "wait speech Connect to server\n"
         "key DOWN\n"
         "wait speech Play offline\n" +
         presses("DOWN", 5) +
         "wait speech Settings\n"
         "key RETURN\n"
         "wait scene SettingsMenu\n";
}

// In the settings: down to the offline zombie mode (turned to hard when
// `harder`, and game.conf then holds it), and on to the controls menu.
inline std::string settings_to_controls(bool harder) {
  std::string s =
      presses("DOWN", 7) + "wait speech Offline zombie mode. Press left or right arrows to switch\n";
  if (harder) {
    s += "key RIGHT\n"
         "wait speech Offline zombie mode: hard\n"
         "expect setting settings.offline_zombie_mode hard\n";
  }
  return s + presses("DOWN", 2) +
         "wait speech Controls\n"
         "key RETURN\n"
         "wait scene ControlsMenu\n";
}

// In the controls menu: the keyboard binding editor, Attack's entry, and X
// pressed for it; the editor warns that X was Auto Aim's.
inline std::string controls_bind_x_to_attack() {
  return "key DOWN\n"
         "wait speech Keyboard bindings\n"
         "key RETURN\n"
         "wait speech Keyboard controls\n"
         "key DOWN\n"
         "wait speech Attack: Space\n"
         "key RETURN\n"
         "wait speech Press the button or key you want to use for this action\n"
         "key X\n"
         "wait speech Change confirmed. Warning: X was assigned to Auto Aim\n";
}

// game.conf after X was bound to Attack: X is Attack's key and no longer a
// keyboard axis.
inline ::testing::AssertionResult x_bound_to_attack(const std::string& conf) {
  const auto keyboard = conf.find("[[keyboard]]");
  const auto axes = conf.find("[[keyboard_axes]]");
  if (keyboard == std::string::npos || axes == std::string::npos) {
    return ::testing::AssertionFailure() << "no [[keyboard]] or [[keyboard_axes]] section in\n" << conf;
  }
  if (conf.find("x = attack", keyboard) == std::string::npos) {
    return ::testing::AssertionFailure() << "X is not Attack's key in\n" << conf;
  }
  if (conf.find("x = none", axes) == std::string::npos) {
    return ::testing::AssertionFailure() << "X is still a keyboard axis in\n" << conf;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace menu_walk
