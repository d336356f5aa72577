// The main menu's "Check for updates": the manifest check on the calling
// (main) thread, bounded by the manifest request's limits. An offer brings
// the offer dialog (return screen "MainMenu"); none is silent; failures are
// told by kind (see do_update). The client never stops on a failed check.
//
// Logger: "updater".
#pragma once

#include "tessal/core/i18n.hpp"

namespace game_client::update {

inline constexpr const char* kNoServerText =
    tessal::core::i18n::N_("Unable to find Duskward update server. Please try again later.");
inline constexpr const char* kNoInformationText =
    tessal::core::i18n::N_("Unable to find update information. Please try again later.");

// Main thread. Connection failure: kNoServerText spoken, the main menu stays.
// HTTP error status, a stall after connecting or a body that is not JSON:
// kNoInformationText spoken and a new main menu. Any other failure: logged
// and a new main menu. With `speak` false the failures are only logged.
void do_update(bool speak = true);

}  // namespace game_client::update
