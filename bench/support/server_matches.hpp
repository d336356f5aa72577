// Matches of the real game server on one core, for the matches-per-core
// figure: what one core holds is what the server spends on a match, its
// enemy loop with the zombies' own agents and hordes as the spawner makes
// them, and its sessions' traffic, not a stand-in tick (stand-in zombies cost
// a tenth of a real match's tick, so the figure read ten times too high).
//
// A run: a game Server in this process, debug mode (every player an
// administrator) and hard mode, bound to loopback; its network loop, timers,
// logging and every match's enemy loop on one core of the caller's affinity.
// For each match, one `probe` process on the caller's other cores (the same
// core when the caller gives only one) plays four players over the real
// transport: they sign in, make a private match and start it, make
// themselves sturdy (/life) and walk to the foyer's middle, where the
// round's zombies come for them. Once every match holds its most zombies
// (24 for four players), the process's CPU time over a window of wall time
// is what the matches cost; the probes' CPU is theirs, not the server's.
// Nothing is ever pinned outside the caller's affinity.
#pragma once

#include <string>

namespace bench_support {

struct ServerMatchesFigures {
  bool ran = false;
  std::string problem;          // why the run could not measure, when it did not
  int matches = 0;
  int server_core = -1;         // the core the server ran on
  std::string probe_cores;      // the cores the probes ran on ("3" or "3-5,7")
  double seconds = 0;           // the window's wall time
  double cpu_share = 0;         // the server's CPU time over the window's wall time
  double ticks_per_second = 0;  // enemy-loop ticks a second of one match, on average
  double cpu_per_tick_us = 0;   // the server's CPU time for one tick of one match
  long zombies_fewest = 0;      // the fewest zombies a match held at the window's end
  // Matches one core holds at 60 ticks a second each: `matches` over the
  // share of a core they took.
  double matches_per_core() const { return cpu_share > 0 ? matches / cpu_share : 0; }
};

// Runs `matches` matches as above and measures them for `seconds`.
// `probe_exe` is the probe program.
ServerMatchesFigures run_server_matches(int matches, double seconds, const std::string& probe_exe);

}  // namespace bench_support
