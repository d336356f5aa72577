// Acoustic materials: name matching and the attenuation tables of walls and of
// obstacle objects.
//
// Names are matched after lower-casing as whole texts (no trimming): "Brick"
// and "BRICK" are brick, " brick" is not. The class is looked up once when a
// record is stored, so a ray never touches the text.
#pragma once

#include <string_view>

#include "tessal_core/src/maps/map_records.hpp"

namespace tessal_core::maps {

// Volume factor and low-pass alpha of one obstruction, in 32-bit floats as the
// mixer applies them.
struct Attenuation {
  float volume;
  float low_pass_alpha;
};

// The table row a material name selects; unknown names give MaterialClass::other.
// "steel" shares metal's row in both tables.
MaterialClass classify_material(std::string_view name);

// A wall of that class crossed by a ray. Unknown materials count as brick.
Attenuation wall_attenuation(MaterialClass material);

// An obstacle object of that class passed through by a ray (its own table).
Attenuation obstacle_attenuation(MaterialClass material);

// A closed door near a ray.
inline constexpr Attenuation kClosedDoorAttenuation{0.4f, 0.15f};

}  // namespace tessal_core::maps
