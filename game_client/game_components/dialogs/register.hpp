// RegistrationDialog: a player without an account is sent to the account
// service's sign-up page; the game has no sign-up form of its own. A spoken
// menu says why an account is needed, offers to open the page in the default
// browser, and in both cases returns to the main menu. A browser that cannot
// be started is ignored: "Opening web browser..." was already heard.
#pragma once

#include <string>

#include "tessal/ui/menus.hpp"

namespace game_client::game_components::dialogs {

class RegistrationDialog : public tessal::ui::Menu {
 public:
  RegistrationDialog();

  // The choice "Yes, open web browser".
  void start_web_registration();

  const std::string& prompt_text() const { return prompt_text_; }

 private:
  std::string prompt_text_;
};

}  // namespace game_client::game_components::dialogs
