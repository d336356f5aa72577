// The per-frame sound update: SoundManager::update with 32, 64 and 128 looping
// binaural voices, a voice budget group and an active map of 200 or 1,000
// walls (one audio ray per voice per frame; 0 walls: no map bound), against
// OpenAL Soft doing its per-frame work for the same number of sources (listener
// and source positions; it has no occlusion). The voices move every frame, as
// zombies do. Target: under 1 ms per frame at 64 voices and 1,000 walls. The
// two take turns, several runs each (bench/support/alternation.hpp).
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/alternation.hpp"
#include "bench/support/engine_sound_update.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal/audio/native_map_acoustics.hpp"
#include "tessal/audio/sound_manager.hpp"
#include "tessal/audio/tests/support/wav.hpp"
#include "tessal_core/src/maps/native_map_2d.hpp"

namespace {

using tessal::audio::NativeEngine;
using tessal::audio::NativeMapAcoustics;
using tessal::audio::SoundManager;

constexpr double kMapSide = 200.0;
constexpr int kRate = 48000;

std::shared_ptr<tessal_core::NativeMap2D> random_map(int walls) {
  auto map = std::make_shared<tessal_core::NativeMap2D>(kMapSide, kMapSide, 1.0);
  bench_support::random_walls(walls, kMapSide, [&](double x0, double y0, double x1, double y1, int i) {
    map->add_wall(x0, y0, x1, y1, i % 2 ? "brick" : "wood");
  });
  return map;
}

void BM_SoundManagerUpdate(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int walls = static_cast<int>(state.range(1));
  auto engine = std::make_shared<NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
  SoundManager manager{engine};
  manager.load_sound(tessal::audio::testing::sine_wav(220.0, 1.0, 0.3), std::string("loop"));
  manager.set_listener_position(kMapSide / 2, 0, kMapSide / 2);
  // Without walls no map is bound: the manager's and the engine's own share of
  // the frame.
  if (walls > 0) manager.set_active_map(std::make_shared<NativeMapAcoustics>(random_map(walls)));
  bench_support::time_moving_voices(state, manager, voices, kMapSide);
  state.counters["walls"] = walls;
  manager.close();
}
BENCHMARK(BM_SoundManagerUpdate)->ArgsProduct({{32, 64, 128}, {0, 200, 1000}})->Unit(benchmark::kMicrosecond);

// OpenAL Soft on a loopback device with HRTF: the same per-frame positioning.
void BM_OpenAlFrameUpdate(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  auto open_loopback =
      reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  if (open_loopback == nullptr) {
    state.SkipWithError("OpenAL Soft loopback devices are unavailable");
    return;
  }
  ALCdevice* device = open_loopback(nullptr);
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                               ALC_STEREO_SOFT,
                               ALC_FORMAT_TYPE_SOFT,
                               ALC_FLOAT_SOFT,
                               ALC_FREQUENCY,
                               kRate,
                               ALC_HRTF_SOFT,
                               ALC_TRUE,
                               0};
  ALCcontext* context = device ? alcCreateContext(device, attributes) : nullptr;
  if (context == nullptr) {
    if (device) alcCloseDevice(device);
    state.SkipWithError("cannot create an OpenAL context");
    return;
  }
  alcMakeContextCurrent(context);
  std::vector<std::int16_t> samples(kRate);
  for (int i = 0; i < kRate; ++i) samples[i] = static_cast<std::int16_t>(9000 * std::sin(i * 0.0288));
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), kRate);
  std::vector<ALuint> sources(voices);
  alGenSources(voices, sources.data());
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(0.0f, static_cast<float>(kMapSide));
  std::vector<std::array<float, 3>> positions(voices);
  for (int i = 0; i < voices; ++i) {
    positions[i] = {coord(rng), 0.0f, coord(rng)};
    alSourcei(sources[i], AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(sources[i], AL_LOOPING, AL_TRUE);
    alSourcePlay(sources[i]);
  }
  std::int64_t frame = 0;
  for (auto _ : state) {
    alListener3f(AL_POSITION, kMapSide / 2, 0.0f, kMapSide / 2);
    for (int i = 0; i < voices; ++i) {
      positions[i][0] += 0.05f * ((frame % 40) < 20 ? 1.0f : -1.0f);
      alSource3f(sources[i], AL_POSITION, positions[i][0], positions[i][1], positions[i][2]);
      ALint playing = 0;
      alGetSourcei(sources[i], AL_SOURCE_STATE,
                   &playing);  // the per-voice "still playing?" check
      benchmark::DoNotOptimize(playing);
    }
    ++frame;
  }
  state.counters["voices"] = voices;
  alDeleteSources(voices, sources.data());
  alDeleteBuffers(1, &buffer);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
}
BENCHMARK(BM_OpenAlFrameUpdate)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<bench_support::Comparison> comparisons;
  for (const int voices : {32, 64, 128}) {
    for (const int walls : {0, 200, 1000}) {
      comparisons.push_back({"BM_SoundManagerUpdate/" + std::to_string(voices) + "/" + std::to_string(walls),
                             "BM_OpenAlFrameUpdate/" + std::to_string(voices),
                             std::to_string(voices) + " moving voices, " + std::to_string(walls) +
                                 " walls (OpenAL Soft has no occlusion)"});
    }
  }
  bench_support::run_alternating(
      argc, argv,
      "OpenAL Soft's per-frame work for the same sources: listener and source positions, and each source's "
      "state asked.",
      comparisons);
  return 0;
}
