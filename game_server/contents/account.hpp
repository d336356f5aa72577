// Account handlers: login and its profile-name flow, account creation, and
// the internal creation of a participant's player record.
#pragma once

#include <nlohmann/json.hpp>

#include "tessal/utils/pycompat.hpp"

namespace game_server {
class Channel;
class Participant;
}  // namespace game_server

namespace game_server::contents::account {

using tessal::utils::Json;

// "account.login": refuses another client version with "update_client";
// with the web API off accepts the nickname as sent and answers "logged"
// (administrator exactly when the setting "debug" is true).
void login(Channel& player, const Json& data);
void choose_profile_name(Channel& player, const Json& data);
void request_profile_name_change(Channel& player, const Json& data);
void create_account(Channel& player, const Json& data);
// Internal: the server runs it at lobby entry and match start; never from
// the wire.
void create_player(Participant& player, const Json& data);

void wrong_password(Channel& player);
void is_banned(Channel& player);

void reset();

}  // namespace game_server::contents::account
