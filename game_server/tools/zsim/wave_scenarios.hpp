// zsim's wave scenarios: the wave spawner on a real battle map, run by the
// real enemy-loop tick on a fake clock with a seeded generator.
//
//   waves     one player shoots the nearest zombie every half second; waves
//             start as the round logic starts them; prints every wave start,
//             spawn, kill and completion and checks the cap and the pause.
//   camp      one player stays put; every zombie is killed as it spawns;
//             prints how often the spawn took the window farthest from him,
//             before and after he counts as camping.
//   relocate  zombies stand in locked rooms far from the player; prints
//             every relocation, where it went and the time since the last.
//   match     four walking, shooting players, every door bought, 15 minutes
//             of waves; fails on any zombie with a route that stands still
//             10 s away from its formation spot and the players' reach, and
//             prints the counts of those holding a spot or waiting for a slot.
#pragma once

#include <cstdint>
#include <string>

namespace zsim {

struct WaveScenarioOptions {
  std::string scenario;  // "waves", "camp", "relocate" or "match"
  std::string mode = "hard";
  std::string map_id = "vrl";
  std::string maps_dir;  // empty: the server's definitions
  std::uint64_t seed = 1;
  int ticks = 0;  // 0: the scenario's own length
};

// Runs the scenario and prints its trace; the exit status (0: every check held).
int run_wave_scenario(const WaveScenarioOptions& options);

}  // namespace zsim
