// The mystery box: accepted uses, the weapon drawn and offered, blocking
// after its uses and moving when it comes back.
#include "game_server/game_components/map.hpp"

namespace game_server::game_components {

bool Map::use_box(const std::string&) { return false; }
bool Map::take_box_weapon(const std::string&, const std::string&) { return false; }
std::optional<std::string> Map::offered_box_weapon(const std::string&) const { return std::nullopt; }
void Map::block_box() {}
void Map::unblock_box() { box_blocked = false; }

}  // namespace game_server::game_components
