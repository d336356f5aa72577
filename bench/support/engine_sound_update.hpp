// What the sound-update benchmarks share: a map of seeded random walls, the
// timed loop of a manager's voices moving as zombies do, and the engine's own
// per-frame sound update over such a map, the anchor the client frames are
// read against.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>

#include "tessal/audio/sound_manager.hpp"
#include "tessal/maps/map2d.hpp"

namespace bench_support {

// `walls` walls 2 to 12 units long at random places and angles inside a
// square of `side` units (seeded: every run builds the same map), each handed
// to `add` as its two ends (x0, z0, x1, z1) and its number.
void random_walls(int walls, double side,
                  const std::function<void(double, double, double, double, int)>& add);
// The same walls on a map.
void add_random_walls(tessal::maps::Map2D& map, int walls, double side);

// Plays `voices` looping voices of the sound "loop" at random places of a
// `side` square (seeded) in the group "zombie_voices", then times one
// manager.update() per iteration, every voice stepping 0.05 units to and fro
// before each. Counts the voices.
void time_moving_voices(benchmark::State& state, tessal::audio::SoundManager& manager, int voices,
                        double side);

// The engine's sound-update case: 64 such voices over 1,000 random walls in
// a 200 x 200 map with the map's acoustics bound.
void BM_EngineSoundUpdate(benchmark::State& state);

}  // namespace bench_support
