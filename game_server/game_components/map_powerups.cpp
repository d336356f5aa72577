// Power-ups: the choice of the kind, the timed flags and the ammunition
// refill.
#include "game_server/game_components/map.hpp"

namespace game_server::game_components {

std::string Map::determine_powerup() { return "max_ammo"; }
void Map::refill_players_ammo() {}
bool Map::activate_timed_powerup(const std::string&, double) { return false; }

}  // namespace game_server::game_components
