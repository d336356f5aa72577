#include "game_client/game_components/dialogs/register.hpp"

#include "game_client/client/sign_in.hpp"
#include "game_client/game_components/browser.hpp"
#include "game_client/game_components/first_start_handler.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"

namespace game_client::game_components::dialogs {

using tessal::core::i18n::_;

RegistrationDialog::RegistrationDialog()
    : prompt_text_(_("To play Duskward, you need a registered Brannock Software account. This will grant you "
                     "amazing benefits, including secure access to all our software, games, and community features. "
                     "Do you want to proceed to open the registration page?")) {
  add(menus::text_item(prompt_text_));
  add(menus::callback_item(_("Yes, open web browser"), [this] { start_web_registration(); }, true));
  add(menus::scene_item(_("No, go back"), "MainMenu"));
  tessal::core::output::speak(prompt_text_);
}

void RegistrationDialog::start_web_registration() {
  tessal::core::output::speak(_("Opening web browser..."));
  try {
    (void)start_browser(client::account_url(client::kSignupPath));  // not waited for
  } catch (const std::exception&) {
    // Whatever keeps the browser from opening, the player goes back to the
    // main menu all the same; the page can be opened again from there.
  }
  menus::switch_scene("MainMenu");
}

}  // namespace game_client::game_components::dialogs
