// The one rule for whether a shot or a blow reaches its mark: a player's
// fire cone and melee strike, and a companion bot's attack, all judge it
// here on the match's own geometry, at the moment they are made.
#pragma once

#include "tessal/maps/map2d.hpp"

namespace game_server::game_components {

// How far short of the mark the line ends (map units): less than a body's
// half width, more than rounding on a wall line.
inline constexpr double kLineOfFireBodyMargin = 0.25;

// Nothing but open ground between the two places: no wall and no closed door
// meets the segment. The segment stops kLineOfFireBodyMargin short of `to`,
// so a body standing on a wall line (a zombie in a window) is reached from
// the wall's own side.
bool in_line_of_fire(const tessal::maps::Map2D& map, const tessal::maps::Position& from,
                     const tessal::maps::Position& to);

}  // namespace game_server::game_components
