// The lobby's request for a new public profile name: checked here first,
// then sent; an administrator approves it on the server's side.
#include "game_client/client.hpp"
#include "game_client/data/safezone.hpp"
#include "game_client/data/safezone_support.hpp"
#include "game_client/game_components/dialogs/profile_names.hpp"

namespace game_client::data {

using lobby::_;

void SafeZone::change_profile_name() {
  const auto session = client::current();
  // Stops the request only when a session exists and is marked offline; with no session at all the
  // text box still opens.
  if (session && session->is_offline) {
    speak(_("Profile name changes are unavailable while playing offline."));
    return;
  }
  text_input(_("Enter the new player profile name"), false, &SafeZone::_submit_profile_name_change);
}

void SafeZone::_submit_profile_name_change(const std::string& value) {
  const auto check = game_components::dialogs::validate_profile_name(value);
  // The error text is marked with N_ and translated only here, when spoken. The generic text
  // stands in if the check gave neither a name nor an error.
  if (!check.name) {
    speak(_(check.error.value_or(tessal::core::i18n::N_("Invalid player name."))));
    return;
  }
  // Sends the name the check returned, not the raw typed text. The line spoken next reports only
  // the sending; the outcome arrives in one of the two handlers below.
  send(Json{{"action", "account.request_profile_name_change"}, {"name", *check.name}});
  speak(_("Submitting your profile name change request..."));
}

void SafeZone::profile_name_change_requested(const Kwargs& kwargs) {
  // text_of() accepts the null that data_of() gives for a malformed message, so one test covers
  // both cases.
  const auto name = lobby::text_of(lobby::data_of(kwargs), "requested_name");
  if (!name) {
    lobby::logger()->warn("Ignoring a profile-name confirmation without a text name");
    return;
  }
  speak(lobby::fill(_("Your request to change your player profile name to {0} was submitted. An administrator must "
                      "approve it before the name changes."),
                    *name));
}

void SafeZone::profile_name_change_error(const Kwargs& kwargs) {
  const auto reason = lobby::text_of(lobby::data_of(kwargs), "reason");
  // The server's reason is spoken as received, without translation; a missing or empty one falls
  // back to the general text.
  if (reason && !reason->empty()) {
    speak(*reason);
  } else {
    speak(_("Your profile name change request could not be submitted."));
  }
}

}  // namespace game_client::data
