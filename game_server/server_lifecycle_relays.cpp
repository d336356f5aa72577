// The Server's listeners of the match topics: each turns one "server."
// topic into packets for the players of the match.
#include "game_server/channel.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/server.hpp"

namespace game_server {

void Server::subscribe_match_relays() {}
void Server::send_object(const tessal::utils::Kwargs&) {}
void Server::zombie_damaged(const tessal::utils::Kwargs&) {}
void Server::zombie_sprint(const std::string&, const MapId&) {}
void Server::zombie_attack(const std::string&, const std::string&, const MapId&) {}
void Server::gameover(const Json&) {}

}  // namespace game_server
