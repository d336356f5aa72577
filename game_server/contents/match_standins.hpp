// STAND-INS for the match side, used by the account and command handlers
// until the match lifecycle, match rules and companion bots land (the match
// map and its records are real and used directly). Each entry
// has the name and shape the real code is expected to offer; the lead swaps
// this file for the real calls at merge (see the accounts issue's notes).
// Nothing else in the tree may grow a dependency on this file.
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

namespace game_server::contents::match_standins {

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

}  // namespace game_server::contents::match_standins
