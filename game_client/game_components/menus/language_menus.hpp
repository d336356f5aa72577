// The three language menus, one family: each has a header that cannot be
// chosen, one item per language publishing "language-changed", and "Go back"
// to the settings menu. A choice is stored under its own key of [settings]
// and written at once, then the settings menu is built again; the interface
// menu also switches the translations first, so that menu already speaks the
// new language.
//
//   InterfaceLanguageMenu: language (13 codes), keyword langcode
//   DialogLanguageMenu:    dialogs_language (en, es, ru), keyword langcode
//   ChatLanguageMenu:      chat_language (english, spanish), keyword language
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tessal/ui/menus.hpp"

namespace game_client::game_components::menus {

class LanguageMenu : public tessal::ui::Menu {
 protected:
  struct Choice {
    std::string text;   // as shown (translated by the caller when it should be)
    std::string value;  // as stored
  };
  // Builds the items, speaks the header and subscribes the handler.
  void open(const std::string& header, const std::vector<Choice>& choices, std::string keyword,
            std::string settings_key);
  // After the value was stored and written, before the switch.
  virtual void after_store(const std::string&) {}

 private:
  void handle_language_changed(const std::string& value);
  std::string keyword_;
  std::string settings_key_;
};

class InterfaceLanguageMenu : public LanguageMenu {
 public:
  InterfaceLanguageMenu();

 protected:
  void after_store(const std::string& code) override;
};

class DialogLanguageMenu : public LanguageMenu {
 public:
  DialogLanguageMenu();
};

class ChatLanguageMenu : public LanguageMenu {
 public:
  ChatLanguageMenu();
};

}  // namespace game_client::game_components::menus
