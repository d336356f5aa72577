// Rounds of a match: the 15 s round check, the end of a wave, the reset of
// an empty match, health regeneration and the roster message.
#include "game_server/game_components/map.hpp"

namespace game_server::game_components {

void Map::check_objects() {}
void Map::check_round() {}
void Map::_on_spawner_wave_complete(std::int64_t) {}
void Map::finish_round() {}
void Map::reset_round() {}
void Map::revive_all() {}
void Map::life_counter(const std::vector<ParticipantPtr>&) {}
Json Map::get_connected_players() const { return Json::object(); }

}  // namespace game_server::game_components
