// Lobby handlers: entering the lobby, listing, creating, joining, starting and
// leaving matches, the ranking.
//
// Each handler takes the sender's channel and the whole message. The
// handlers' behaviour is added by the code of their own subsystem; until
// then each one logs that it is not handled and answers nothing.
#pragma once

#include <nlohmann/json.hpp>

#include "tessal/utils/pycompat.hpp"

namespace game_server {
class Channel;
}

namespace game_server::contents::safezone {

using tessal::utils::Json;

void join_safe_zone(Channel& player, const Json& data);
void get_games(Channel& player, const Json& data);
void connect_to_map(Channel& player, const Json& data);
void connect_to_private_map(Channel& player, const Json& data);
void start_game(Channel& player, const Json& data);
void leave_game(Channel& player, const Json& data);
void get_ranking(Channel& player, const Json& data);

// Rebuilds the module's state as at program start.
void reset();

}  // namespace game_server::contents::safezone
