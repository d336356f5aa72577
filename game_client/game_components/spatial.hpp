// The client's one vocabulary for coordinates: the position triple, headings
// as forward vectors, head-relative offsets for feedback sounds, the fixed
// head-relative places and the form a position takes in a network message.
//
// Conventions (the engine's, shared by the whole client): the ground is the
// x-z plane and y is the height. A heading `theta` is in degrees and runs like
// a compass with +z as north and +x as east (0 faces +z, 90 faces +x). A
// head-relative position is in the listener's own frame: +x to the right, +z
// straight ahead, y up.
//
// Every function here is stateless and may run on any thread.
#pragma once

#include <array>

#include "tessal/maps/types.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_client::game_components::spatial {

// A position as three doubles; the engine's own position type, so entities,
// the listener and these helpers pass values without conversions.
using Position3D = tessal::maps::Position;
// A position as it goes into an outgoing message: [x, y, z] in the JSON text
// (nlohmann writes a std::array as an array).
using NetworkPosition = std::array<double, 3>;

// Height of the ground plane.
inline constexpr double GROUND_LEVEL = 0.0;
// Height of a player's position, where the player's listener sits.
inline constexpr double PLAYER_LISTENER_HEIGHT = 5.0;
// A sound played here is heard centred, at the listener's own head.
inline constexpr Position3D HEAD_RELATIVE_ORIGIN{0.0, 0.0, 0.0};
// One unit to the listener's left and right (the speaker test).
inline constexpr Position3D HEAD_RELATIVE_LEFT{-1.0, 0.0, 0.0};
inline constexpr Position3D HEAD_RELATIVE_RIGHT{1.0, 0.0, 0.0};

// Components whose magnitude is below this are written as exactly 0.0, so the
// four axis headings give exact unit vectors instead of 1e-16 residues that
// would leak into listener orientation and comparisons.
inline constexpr double AXIS_SNAP_EPSILON = 1e-12;

// The unit forward vector of heading `theta` (degrees): (sin, 0.0, cos).
Position3D forward_from_theta(double theta);

// The head-relative point `distance` units away in direction `theta`, which is
// relative to the listener's facing (0 ahead, 90 right). A negative distance
// mirrors the point through the head. For interface and immediate feedback
// sounds only; sounds of the world are placed at absolute positions.
Position3D head_relative_offset(double theta, double distance = 1.0);

// The position in the form a network message carries. Throws
// std::invalid_argument for a NaN or an infinity: such a number is not valid
// JSON, so the caller must send nothing rather than a broken message.
NetworkPosition serialize_network_position(const Position3D& position);
// The same for a position that arrives as a JSON array: elements 0 to 2 are
// read (further ones ignored); numbers and booleans convert to their numeric
// value and a text is read by pycompat's strict float parser. Throws
// std::out_of_range for fewer than three elements, std::invalid_argument for
// anything that is not an array, an element that does not convert, or a
// value that is not finite.
NetworkPosition serialize_network_position(const tessal::utils::Json& position);

}  // namespace game_client::game_components::spatial
