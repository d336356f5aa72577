// STAND-INS for the match lifecycle and rules that the handlers call, with
// the names and shapes the real operations are expected to have. Each one is
// deleted when the real operation is merged; nothing outside the match and
// lobby handlers may depend on this file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessal/utils/pycompat.hpp"

#include "game_server/map_id.hpp"

namespace game_server {
class Server;
class Channel;
class Participant;
namespace game_components {
class Map;
class Player;
}  // namespace game_components
}  // namespace game_server

namespace game_server::contents::handler_standins {

// ---- Server (match lifecycle) --------------------------------------------------
// Server.create_map: a match hosted by `creator`, which leaves the lobby's
// list, joins the match and gets "player_connected". A password (not empty)
// makes it private. Null when the creator is not in the lobby.
std::shared_ptr<game_components::Map> create_map(Server& server, Channel& creator, const std::string& password = "");
// Server.find_private_map: the private match with that password (whole).
std::shared_ptr<game_components::Map> find_private_map(Server& server, const std::string& password);
// Server.joinable: not the lobby, not running, not starting, fewer than 4.
bool joinable(Server& server, const game_components::Map& map);
// Server.get_available_maps: the "get_games" message(s).
std::vector<tessal::utils::Json> get_available_maps(Server& server);
// Server.start_map: nothing for the lobby, a starting or a running match.
void start_map(Server& server, const MapId& id);
// Server.finish: brings the channel's view of the map up to date.
void finish(Server& server, Channel& channel, const MapId& id);
// Server.end_match: stops and removes the match.
void end_match(Server& server, const std::shared_ptr<game_components::Map>& map);
// Server.zombie_sprint / zombie_attack.
void zombie_sprint(Server& server, const std::string& zombie, const MapId& id);
void zombie_attack(Server& server, const std::string& zombie, const std::string& player, const MapId& id);

// ---- Map (match rules); the caller holds the match mutex -------------------------
// Map.use_box: true when the box spins for `user`; the drawn weapon is
// recorded as offered to `user`.
bool use_box(game_components::Map& map, const std::string& user);
// Map.take_box_weapon: consumes the offer of `weapon` to `user`; false when
// the box offered no such weapon.
bool take_box_weapon(game_components::Map& map, const std::string& user, const std::string& weapon);
// Map.revive_player: the nearest downed teammate within reach, revived; null
// when none (never the reviver; a downed reviver revives nobody).
game_components::Player* revive_player(game_components::Map& map, game_components::Player& reviver);
// Map.down_player: downs the participant's record when it is up, then runs
// the game-over test; false when there was nothing to down.
bool down_player(game_components::Map& map, Participant& participant);

}  // namespace game_server::contents::handler_standins
