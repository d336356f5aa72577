// Revives, character banter and the planar distance helper.
#include "game_server/game_components/map.hpp"

#include <cmath>

namespace game_server::game_components {

Player* Map::revive_player(Player&) { return nullptr; }
ParticipantPtr Map::get_char(const std::string&) const { return nullptr; }
void Map::check_interactives(const std::string&, Player&) {}
double Map::get_min_distance(double x1, double y1, double x2, double y2) { return std::hypot(x1 - x2, y1 - y2); }

}  // namespace game_server::game_components
