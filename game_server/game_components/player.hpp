// The player record lives with the zombie record in players.hpp; this name
// stays for the code that included it first.
#pragma once

#include "game_server/game_components/players.hpp"
