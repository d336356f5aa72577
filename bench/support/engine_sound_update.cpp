/*
 * Builds a repeatable sound scene and times the manager's update on it. Walls and voice positions
 * come from generators with fixed seeds, so separate runs measure the same scene.
 * BM_EngineSoundUpdate() prepares engine, sound, listener and map, then leaves the voices and the
 * timed loop to time_moving_voices(), which takes any manager that already has a sound named
 * "loop".
 */
#include "bench/support/engine_sound_update.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tessal/audio/native_engine.hpp"
#include "tessal/audio/native_map_acoustics.hpp"
#include "tessal/audio/tests/support/wav.hpp"

namespace bench_support {

void random_walls(int walls, double side,
                  const std::function<void(double, double, double, double, int)>& add) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> coord(0.0, side);
  std::uniform_real_distribution<double> length(2.0, 12.0);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  for (int i = 0; i < walls; ++i) {
    // The order of the draws is part of the map: swapping them or adding one changes every later
    // wall. Only the first end is drawn within the square; the far end lies up to 12 units away.
    // For x = 10, z = 20, l = 5, a = 0 the ends are (10, 20) and (15, 20).
    const double x = coord(rng), z = coord(rng), l = length(rng), a = angle(rng);
    add(x, z, x + l * std::cos(a), z + l * std::sin(a), i);
  }
}

void add_random_walls(tessal::maps::Map2D& map, int walls, double side) {
  random_walls(walls, side, [&](double x0, double z0, double x1, double z1, int) {
    map.add_wall({x0, 0, z0}, {x1, 0, z1});
  });
}

void time_moving_voices(benchmark::State& state, tessal::audio::SoundManager& manager, int voices,
                        double side) {
  // Comes before the play3d() calls, which name this group.
  manager.add_channel_group("zombie_voices", voices);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(0.0, side);
  std::vector<tessal::audio::SoundChannelPtr> held;
  for (int i = 0; i < voices; ++i) {
    held.push_back(manager.play3d("loop", {coord(rng), 0.0, coord(rng)},
                                  {.looping = true, .channel_group = "zombie_voices"}));
  }
  std::int64_t frame = 0;
  for (auto _ : state) {
    for (auto& voice : held) {
      auto p = voice->position();
      // Twenty frames forward and twenty back: a voice gets at most 1 unit from its start and is
      // home after 40 frames, however many iterations run. The moves are inside the timed loop and
      // count towards its time.
      p[0] += 0.05 * ((frame % 40) < 20 ? 1 : -1);
      voice->set_position(p);
    }
    manager.update();
    ++frame;
  }
  state.counters["voices"] = voices;
}

void BM_EngineSoundUpdate(benchmark::State& state) {
  constexpr int kVoices = 64;
  constexpr int kWalls = 1000;
  constexpr double kSide = 200.0;
  auto engine =
      std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
  tessal::audio::SoundManager manager{engine};
  manager.load_sound(tessal::audio::testing::sine_wav(220.0, 1.0, 0.3), std::string("loop"));
  manager.set_listener_position(kSide / 2, 0, kSide / 2);
  tessal::maps::Map2D walls("walls", kSide, kSide);
  add_random_walls(walls, kWalls, kSide);
  // Bound after the walls are in place and before the voices start, so the timed updates run with
  // the full map.
  manager.set_active_map(std::make_shared<tessal::audio::NativeMapAcoustics>(walls.native_map_shared()));
  time_moving_voices(state, manager, kVoices, kSide);
  state.counters["walls"] = kWalls;
  // The voices held by time_moving_voices() have been released by the time it returns, so the
  // manager closes after them.
  manager.close();
}

}  // namespace bench_support
