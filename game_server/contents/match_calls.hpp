// The calls into the match side that the account and command handlers
// share: the points a new player record starts with, and a player's private
// matches (created through the Server, found by the owner's nickname and the
// password).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessal/utils/pycompat.hpp"

namespace game_server {
class Server;
class Channel;
namespace game_components {
class Map;
}  // namespace game_components
}  // namespace game_server

namespace game_server::contents::match_calls {

using tessal::utils::Json;

// The points of every new player record.
inline constexpr std::int64_t kStartingPoints = 500;

// Creates the issuer's private match protected by `password` (the Server's
// create_map): the issuer is its host and only player, leaves the lobby and
// gets "player_connected". Null when the issuer may not create one.
std::shared_ptr<game_components::Map> create_private_match(Server& server, Channel& issuer,
                                                           const std::string& password);
// The private match of `nickname` whose password is `password` (compared
// whole), or null.
std::shared_ptr<game_components::Map> find_private_match(Server& server, const std::string& nickname,
                                                         const std::string& password);

}  // namespace game_server::contents::match_calls
