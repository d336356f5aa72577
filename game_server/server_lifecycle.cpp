// The match lifecycle of the Server: creating matches (public and private),
// listing the joinable ones, starting a match (manifest, "start_game", and
// the delayed part that creates the players and starts the loop), bringing a
// channel into a map, and ending a match once.
#include "game_server/channel.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/server.hpp"

namespace game_server {

MapPtr Server::create_map(Channel&, const std::string&) { return nullptr; }
MapPtr Server::find_private_map(const std::string&) const { return nullptr; }
bool Server::joinable(const game_components::Map&) const { return false; }
std::vector<Json> Server::get_available_maps() const { return {}; }
void Server::start_map(const MapId&) {}
void Server::do_last_part(const MapId&) {}
void Server::finish(Channel&, const MapId&) {}
void Server::create_other_players(Channel&, const MapId&) {}
void Server::sync(Channel&, const MapId&) {}
void Server::end_match(const MapPtr&) {}

}  // namespace game_server
