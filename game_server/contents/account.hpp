// Account handlers: login and its profile-name flow, account creation, and
// the internal creation of a participant's player record.
//
// Online, the web calls run on the Server's web workers and the handlers
// finish on the network loop (see account.cpp for the decisions taken on
// bans, failed queries and malformed fields).
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "tessal/utils/pycompat.hpp"

namespace game_server {
class Channel;
class Participant;
namespace game_components {
class Map;
}
}  // namespace game_server

namespace game_server::contents::account {

using tessal::utils::Json;

// Every player in the lobby starts with this health, whatever the mode.
inline constexpr std::int64_t kLobbyHealth = 60;

// The longest nickname, in letters (code points), refused at login beyond.
// A nickname travels in many messages (its player's "create_object", a
// private match's id beside the name itself, the chat relays); escaped for
// the wire a letter takes at most 12 bytes (two \uXXXX for one outside the
// Basic Multilingual Plane), so 32 letters are at most 384 bytes, and a
// message that carries the name twice with its other fields still fits one
// datagram's payload.
inline constexpr std::size_t kNicknameMaxLetters = 32;

// "account.login": "update_client" for another client version; offline the
// nickname is accepted ("logged", administrator exactly when "debug" is
// true); online the token is resolved, the account's ban state checked and
// the profile copied onto the channel. Either way a name that another live
// session holds is refused.
void login(Channel& player, const Json& data);
// "account.choose_profile_name": submits the first profile name, then logs in.
void choose_profile_name(Channel& player, const Json& data);
// "account.request_profile_name_change": passes a rename request on.
void request_profile_name_change(Channel& player, const Json& data);
// "account.create_account": creates a web account from a clean nickname.
void create_account(Channel& player, const Json& data);

// Internal: the server runs it at lobby entry and match start; never from
// the wire. Builds the participant's player record in its map, announces
// it with "create_object", sends "scores" (and "power_on" when the power is
// on). Throws std::invalid_argument for a participant in no running map.
void create_player(Participant& player, const Json& data);

// The cleaned name, or false when it holds a reserved word (case-sensitive):
// letters, digits, blank, "." and "_" kept, trailing blanks removed.
Json safe_username(const std::string& username);
// Starting health in a match by its zombie mode: easy 100, hard 60, else 75.
std::int64_t player_health_for_map(const game_components::Map* map);

void wrong_password(Channel& player);
void is_banned(Channel& player);

void reset();

}  // namespace game_server::contents::account
