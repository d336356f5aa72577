/*
 * Offers the binding editors and the rumble settings as menu entries, each answering by speech or
 * by a change of scene. The rumble switch lives in the application settings, while the controller
 * state is asked for at the moment of choosing.
 */
#include "game_client/game_components/menus/controls_menu.hpp"

#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"

namespace game_client::game_components::menus {

namespace {

using tessal::core::i18n::_;

using tessal::core::output::speak;

}  // namespace

ControlsMenu::ControlsMenu() {
  add(scene_item(_("Keyboard bindings"), "KeyboardBindingsMenu"));
  add(callback_item(_("Controller bindings"), [this] { open_controller_bindings(); }, true));
  add(callback_item(_("Controller rumble"), [this] { toggle_rumble(); }, true));
  add(callback_item(_("Test controller rumble"), [this] { test_rumble(); }, true));
  add(scene_item(_("Go back"), "SettingsMenu"));
  speak(_("Controls"));
}

void ControlsMenu::toggle_rumble() {
  auto& settings = configuration::app()["settings"];
  // An unset value counts as on, so the first toggle stores false and speaks "Disabled".
  settings.set("rumble_enabled", !settings.get_bool("rumble_enabled", true));
  configuration::app().write_in_background();
  speak(settings.get_bool("rumble_enabled", true) ? _("Enabled") : _("Disabled"));
}

void ControlsMenu::open_controller_bindings() {
  auto* manager = vadavoru::input_manager();
  auto* gamepads = vadavoru::gamepads();
  // A missing manager is treated like having no active pad, so both cases end in the same spoken
  // refusal.
  const auto active = manager != nullptr ? manager->active_gamepad_id() : std::nullopt;
  std::shared_ptr<tessal::input::Gamepad> pad;
  if (gamepads != nullptr && active) pad = gamepads->get(*active);
  if (!pad || !pad->connected) {
    speak(_("No controller is available"));
    return;
  }
  switch_scene("GamepadBindingsMenu");
}

void ControlsMenu::test_rumble() {
  const bool started = vadavoru::rumble(kTestRumbleLow, kTestRumbleHigh, kTestRumbleSeconds, true);
  // The message follows the result of the request, so the player hears when no rumble could be
  // started.
  speak(started ? _("Testing controller rumble") : _("Controller rumble is unavailable"));
}

}  // namespace game_client::game_components::menus
