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
//   match     one to four shooting players placed by a layout (patrol,
//             group, corners, doorways, circles, tour, door), every door
//             bought (the door layout's last one mid-wave), companion bots
//             if asked for, 15 minutes of waves; fails on a stall of 20 s or
//             more, on bites that stop for over 10 s while a zombie stands in
//             reach, on a zombie changing state over 10 times in 10 s out of
//             reach, and on a bot's hit through a wall.
//   first-zombie  the first wave's first zombie appears a given distance
//             from players standing still; fails when it walks away or
//             bites later than its speed allows.
#pragma once

#include <cstdint>
#include <string>

namespace zsim {

struct WaveScenarioOptions {
  std::string scenario;  // "waves", "camp", "relocate", "match" or "first-zombie"
  std::string mode = "hard";
  std::string map_id = "vrl";
  std::string maps_dir;  // empty: the server's definitions
  std::uint64_t seed = 1;
  int ticks = 0;  // 0: the scenario's own length
  // The match scenario's players: where they are and how many, and how often
  // each shoots (0: never).
  std::string layout = "patrol";
  int players = 4;
  double shot_interval = 2.0;
  // Companion bots that join the match scenario's first player.
  int bots = 0;
  // A zombie of the match scenario whose every state change is printed.
  std::string trace;
  // The first-zombie scenario: how far from the players the wave's first
  // zombie is when it appears.
  double distance = 18.0;
};

// Runs the scenario and prints its trace; the exit status (0: every check held).
int run_wave_scenario(const WaveScenarioOptions& options);

}  // namespace zsim
