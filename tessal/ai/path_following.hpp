// How the chase walks a map path with its body clear of walls.
//
// A map's path is a list of grid corners, and the map lets a body stand only
// where no wall is within its radius. Beside a wall that is not aligned with
// the grid, a corner itself may lie within that radius (no step ever reaches
// it), or the straight line to it may pass a wall's end closer than that (the
// step on the line is refused). A walker that only heads for the next corner
// and stays put when its step is refused then stands there for good, since
// the next request from the same spot hands it the same path.
//
// So the chase walks its path like this:
// - each near corner where no body may stand moves to the nearest point
//   beside it where one may, on the corner's own side of any wall;
// - the body heads for the farthest point within reach that it can walk to
//   in a straight line (the map lets it stand all along the line), else for
//   the nearest point ahead that it can see; points it has passed (a path
//   asked beside a cell corner starts behind the body) are skipped;
// - a refused step turns aside by growing angles, all the way round if need
//   be, until the map accepts it: the body slides along the wall in the way
//   and round its end. The side is the one whose trial slide comes nearest
//   the target, and it is kept while the steps are refused, so the body
//   follows a wall instead of rocking between its two sides;
// - no step is taken across a wall, whatever its length.
//
// Only the map's own answers are used (is_valid_position and the wall
// query), so this works on any map, whatever a body's radius on it. A gap
// that leaves a body a few hundredths of a unit to spare may still stop it:
// a turned step lands in it only by chance.
#pragma once

#include <cstddef>
#include <vector>

#include "tessal/ai/world.hpp"

namespace tessal::ai {

// Corners moved clear of walls, and points looked at when nothing ahead can
// be walked to straight: grid corners lie at most a diagonal apart, so this
// reaches some ten units along a path, past the corners that hug a slanted
// wall.
inline constexpr std::size_t kNearPathPoints = 8;

// The body walks straight to the farthest point of its path within this
// distance that it can walk to in a straight line. Measured as a distance,
// not a count of points, so a shortcut taken stays in reach as the body
// walks it, whatever detour the next path request makes round it.
inline constexpr double kShortcutReach = 8.0;

// A corner where no body may stand is moved to a valid point on the nearest
// of the rings this far apart, out to kMostCornerShift: a body's radius on
// the engine's maps is half a unit, so a whole unit finds the free side of
// any wall the corner is near; farther than that the corner is left alone.
inline constexpr double kCornerShiftStep = 0.1;
inline constexpr double kMostCornerShift = 1.0;
inline constexpr int kCornerShiftAngles = 16;

// The straight-line test looks at points this far apart: a quarter of a
// body's width, so no wall end pokes into the line unseen by more than a
// hundredth of a unit.
inline constexpr double kWalkProbeSpacing = 0.25;

// A body this close to a point stands on it.
inline constexpr double kStandsOnDistance = 1e-6;

// Turned steps are tried this many degrees apart, all the way round: a body
// pressed against the face of a wall whose end it must round moves along
// the tangent of that end, which can point away from the target.
inline constexpr double kTurnStepDegrees = 15.0;
inline constexpr double kMostTurnDegrees = 180.0;
// A fresh refusal tries this many steps each way before it picks the side
// that came nearest the target: with the chase's steps of a fifth of a unit,
// a body and a half, enough to swing round the near end of a wall.
inline constexpr int kSideTrialSteps = 8;

// Moves each of path[1] .. path[kNearPathPoints] where the map lets no body
// stand to a valid point around it that it sees with no wall between: on
// the nearest ring (kCornerShiftStep apart up to kMostCornerShift,
// kCornerShiftAngles points each) that has one, the point that lengthens the
// way from the point before to the point after the least. A corner with no
// such point stays as it is; path[0] and farther points are left alone.
void move_corners_clear_of_walls(Map& map, std::vector<Position>& path);

// Whether a body walks the straight line from `from` to `to`: no wall
// crosses it and the map lets a body stand at every kWalkProbeSpacing along
// it and at its end.
bool walkable_line(Map& map, const Position& from, const Position& to);

// Index of the point the body at `from` heads for next, from path[first] on
// (first at least 1). The points it has passed are skipped first: among the
// kNearPathPoints from `first`, up to the last one it stands on or whose
// successor it sees and is nearer to than that point is. Then the farthest
// point within kShortcutReach that it walks to in a straight line; else the
// nearest of the kNearPathPoints ahead where a body may stand and that it
// sees with no wall between (the refused steps slide round what is in the
// way); else the first point ahead. path.size() when none is left.
std::size_t choose_path_point(Map& map, const Position& from, const std::vector<Position>& path,
                              std::size_t first);

// One step of length `speed` towards `target`, true when the entity arrived.
// An entity that moves itself is asked instead; without a map nothing moves.
// A target closer than `speed` is landed on; a longer step goes along the
// straight line. A step the map refuses (an invalid position, or a segment
// that crosses a wall) turns aside by kTurnStepDegrees at a time, up to
// kMostTurnDegrees: to `turn_side` (+1 counter-clockwise on the x-z plane,
// -1 clockwise) when it is set, else to the side whose trial of
// kSideTrialSteps comes nearer the target; the other side when that one
// accepts no turn. The side taken is recorded in `turn_side`; a straight
// step clears it. When every turn is refused the entity stays.
bool step_clear_of_walls(Entity& entity, const Position& target, double speed, int& turn_side);

}  // namespace tessal::ai
