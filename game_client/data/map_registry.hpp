// The map registry under the lobby package's name (`data::map_registry`),
// where the lobby's game start looks a match's map up.
//
// The table itself sits a floor lower, beside the resources it names
// (game_client/map_registry.hpp): the main menu's offline start asks it too,
// and the menus never include the lobby's package, which stands on them.
#pragma once

#include "game_client/map_registry.hpp"

namespace game_client::data {

namespace map_registry = ::game_client::map_registry;

}  // namespace game_client::data
