// zsim's horde scenarios (see horde_scenarios.cpp): formations, surround,
// flanking, ambush, retreat, swarm.
#pragma once

#include <cstdint>
#include <string>

namespace zsim {

// Runs the named scenario and prints its trace; returns the exit status.
int run_horde_scenario(const std::string& name, std::uint64_t seed, const std::string& maps_dir, double search_cost);

}  // namespace zsim
