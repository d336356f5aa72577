/*
 * Shortens the ground segment by the body margin, then asks the map whether what remains is open.
 */
#include "game_server/game_components/line_of_fire.hpp"

#include <cmath>

namespace game_server::game_components {

bool in_line_of_fire(const tessal::maps::Map2D& map, const tessal::maps::Position& from,
                     const tessal::maps::Position& to) {
  const double dx = to.x - from.x;
  const double dz = to.z - from.z;
  const double length = std::hypot(dx, dz);
  // Returning here also keeps the division below away from a zero length.
  if (length <= kLineOfFireBodyMargin) return true;
  // A length of 5 keeps 0.95 of the segment, which then ends at 4.75.
  const double keep = (length - kLineOfFireBodyMargin) / length;
  const tessal::maps::Position end{from.x + dx * keep, to.y, from.z + dz * keep};
  return map.has_direct_path(from, end);
}

}  // namespace game_server::game_components
