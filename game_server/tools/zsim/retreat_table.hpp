// zsim's retreat table: random retreats of a depleted horde on the real
// battle map (every door open), on the real tick.
//
// Each case puts a horde of three (of ten) at a random walkable place and one
// to four players at random walkable places beyond the pursuit test's reach
// of it, and runs the retreat tactic alone for its regroup time and a little
// more, so every depleted horde retreats where it can. The table counts, over
// all cases: the retreats that found a point, the points no route from the
// horde reaches (a window's gap, beyond an outer wall), the members sent, and
// the members that stood nearer a player than where the retreat sent them at
// any tick while falling back (and at its end). The checks: no member ever
// nearer, every point reachable.
#pragma once

#include <cstdint>
#include <string>

namespace zsim {

// Runs `cases` random cases from `seed`; prints a line per faulty case and
// the table; the exit status (0: both checks held).
int run_retreat_table(std::uint64_t seed, int cases, const std::string& maps_dir, double search_cost);

}  // namespace zsim
