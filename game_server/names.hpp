// Player names compared the way players see them: equal ignoring letter case,
// by Unicode case folding (ICU), so "ÉLAN" and "élan" name the same player.
#pragma once

#include <string_view>

namespace game_server::names {

bool same_name(std::string_view a, std::string_view b);

}  // namespace game_server::names
