/*
 * Builds three language pickers from one shared routine. LanguageMenu::open() lists the choices
 * and subscribes to a common topic; a selection comes back through that topic, is stored under the
 * menu's own settings key, and returns the player to the settings menu. The variants differ in
 * their choices, keyword and key, and the interface picker also reloads the translations.
 */
#include "game_client/game_components/menus/language_menus.hpp"

#include "game_client/application.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/paths.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"

namespace game_client::game_components::menus {

namespace {

using tessal::core::i18n::_;

using tessal::core::output::speak;

}  // namespace

void LanguageMenu::open(const std::string& header, const std::vector<Choice>& choices, std::string keyword,
                        std::string settings_key) {
  // Both names are stored first because the loop and the subscription below read them. For the
  // interface menu, choosing Polish sends langcode "pl", which ends up in the setting "language".
  keyword_ = std::move(keyword);
  settings_key_ = std::move(settings_key);
  add(text_item(header));
  for (const Choice& choice : choices) {
    tessal::utils::Kwargs data;
    data.set(keyword_, tessal::utils::Json(choice.value));
    add(event_item(choice.text, "language-changed", std::move(data)));
  }
  add(scene_item(_("Go back"), "SettingsMenu"));
  speak(header);
  subscribe("language-changed", [this](const tessal::utils::Kwargs& kwargs) {
    // The topic carries langcode from two menus and language from the third.
    if (kwargs.find(keyword_) == nullptr) return;
    handle_language_changed(kwargs.get_string(keyword_));
  });
}

void LanguageMenu::handle_language_changed(const std::string& value) {
  configuration::app()["settings"].set(settings_key_, value);
  configuration::app().write_in_background();
  // Runs before the scene switch, so that the interface menu has loaded the new translations by
  // the time the settings menu is requested.
  after_store(value);
  switch_scene("SettingsMenu");
}

InterfaceLanguageMenu::InterfaceLanguageMenu() {
  open(_("Select language for the game interface"),
       {{_("English"), "en"},
        {_("Spanish"), "es"},
        {_("Russian"), "ru"},
        {_("Polish"), "pl"},
        {_("Danish"), "da"},
        {_("German"), "de"},
        {_("Finnish"), "fi"},
        {_("Italian"), "it"},
        {_("Japanese"), "ja"},
        {_("Portuguese"), "pt"},
        {_("Romanian"), "ro"},
        {_("Serbian"), "sr"},
        {_("Turkish"), "tr"}},
       "langcode", "language");
}

void InterfaceLanguageMenu::after_store(const std::string& code) {
  // Takes effect at once: texts translated from here on use the new language, without a restart.
  tessal::core::i18n::setup(std::string(application::short_name), paths::locale_path().string(), code);
}

DialogLanguageMenu::DialogLanguageMenu() {
  open(_("Select language for the player dialogs"), {{_("English"), "en"}, {_("Spanish"), "es"}, {_("Russian"), "ru"}},
       "langcode", "dialogs_language");
}

ChatLanguageMenu::ChatLanguageMenu() {
  // Spoken before the list is built; open() then speaks the header.
  speak(_("Retrieving information... please wait"));
  // The chat languages are shown and stored as the same words.
  open(_("Select language"), {{"english", "english"}, {"spanish", "spanish"}}, "language", "chat_language");
}

}  // namespace game_client::game_components::menus
