// The end of a match: the game-over test, the down path and the end of the
// match's own activity when no human is left.
#include "game_server/game_components/map.hpp"

namespace game_server::game_components {

void Map::check_game_over() {}
bool Map::down_player(Participant&) { return false; }
bool Map::has_humans() const { return false; }
void Map::end_activity() {}

}  // namespace game_server::game_components
