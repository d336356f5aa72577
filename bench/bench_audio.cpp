// Render cost of binaural voices: our mixer + HRTF renderer against OpenAL Soft
// with HRTF, side by side in one run, on the same scene: N looping mono noise
// voices on a ring 4 units around the listener, rendered in 1024-frame blocks
// at 48 kHz into memory (our offline output, OpenAL's loopback device).
//
// After the benchmarks it prints, per voice count, the cost per block, the
// share of one core that real-time playback would take, the cost per voice and
// our per-voice cost as a ratio of OpenAL Soft's.
#define AL_ALEXT_PROTOTYPES 1  // OpenAL Soft exports the loopback entry points
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tessal_core/src/audio/native_sound_engine.hpp"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 1024;
constexpr double kRing = 4.0;
constexpr int kWarmBlocks = 8;  // fill filter caches and reach steady state first

std::vector<float> noise_samples() {
  std::mt19937 gen(42);
  std::uniform_real_distribution<float> d(-0.2f, 0.2f);
  std::vector<float> s(kRate);
  for (auto& v : s) v = d(gen);
  return s;
}

std::vector<std::uint8_t> wav_of(const std::vector<float>& s) {
  std::vector<std::uint8_t> b;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const auto data = static_cast<std::uint32_t>(s.size() * 2);
  for (char c : std::string("RIFF")) b.push_back(static_cast<std::uint8_t>(c));
  put(36 + data, 4);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<std::uint8_t>(c));
  put(16, 4), put(1, 2), put(1, 2), put(kRate, 4), put(kRate * 2, 4), put(2, 2), put(16, 2);
  for (char c : std::string("data")) b.push_back(static_cast<std::uint8_t>(c));
  put(data, 4);
  for (float v : s) put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))), 2);
  return b;
}

// Position of voice i of n on the ring, in our frame (+x right, +z ahead, +y up).
void ring_position(int i, int n, double& x, double& y, double& z) {
  const double a = 2.0 * std::numbers::pi * i / n;
  x = kRing * std::sin(a);
  y = 0.5 * std::sin(3.0 * a);  // a little elevation spread
  z = kRing * std::cos(a);
}

void BM_Ours(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  tessal_core::SoundEngineSettings settings;
  settings.output = tessal_core::SoundOutputKind::offline;
  tessal_core::NativeSoundEngine engine(std::nullopt, settings);
  engine.set_listener_position(0, 0, 0);
  engine.load_sound_from_memory("noise", wav_of(noise_samples()));
  for (int i = 0; i < n; ++i) {
    double x, y, z;
    ring_position(i, n, x, y, z);
    if (engine.play_3d("noise", x, y, z, 1.0f, true, true) == 0) state.SkipWithError("play_3d failed");
  }
  auto* out = engine.offline_output();
  for (int i = 0; i < kWarmBlocks; ++i) out->render(kBlock);
  std::vector<float> block;
  for (auto _ : state) {
    block = out->render(kBlock);
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["voices"] = n;
}

void BM_OpenAL(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
  if (device == nullptr) {
    state.SkipWithError("no OpenAL loopback device");
    return;
  }
  const ALCint attrs[] = {ALC_FREQUENCY,
                          kRate,
                          ALC_FORMAT_CHANNELS_SOFT,
                          ALC_STEREO_SOFT,
                          ALC_FORMAT_TYPE_SOFT,
                          ALC_FLOAT_SOFT,
                          ALC_HRTF_SOFT,
                          ALC_TRUE,
                          ALC_MONO_SOURCES,
                          256,
                          0};
  ALCcontext* context = alcCreateContext(device, attrs);
  alcMakeContextCurrent(context);
  ALCint hrtf = 0;
  alcGetIntegerv(device, ALC_HRTF_STATUS_SOFT, 1, &hrtf);
  if (hrtf != ALC_HRTF_ENABLED_SOFT) state.SkipWithError("OpenAL Soft did not enable HRTF");
  const auto samples = noise_samples();
  std::vector<ALshort> pcm(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    pcm[i] = static_cast<ALshort>(std::lround(samples[i] * 32767));
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(ALshort)),
               kRate);
  std::vector<ALuint> sources(static_cast<std::size_t>(n));
  alGenSources(n, sources.data());
  for (int i = 0; i < n; ++i) {
    double x, y, z;
    ring_position(i, n, x, y, z);
    const ALuint s = sources[static_cast<std::size_t>(i)];
    alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(s, AL_LOOPING, AL_TRUE);
    // OpenAL looks down -z with +x right: our ahead (+z) becomes -z.
    alSource3f(s, AL_POSITION, static_cast<float>(x), static_cast<float>(y), static_cast<float>(-z));
    alSourcef(s, AL_REFERENCE_DISTANCE, 2.5f);  // our binaural gain: min(2.5 / d, 1)
    alSourcePlay(s);
  }
  if (alGetError() != AL_NO_ERROR) state.SkipWithError("OpenAL setup failed");
  std::vector<float> block(kBlock * 2);
  for (int i = 0; i < kWarmBlocks; ++i) alcRenderSamplesSOFT(device, block.data(), kBlock);
  for (auto _ : state) {
    alcRenderSamplesSOFT(device, block.data(), kBlock);
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["voices"] = n;
  alDeleteSources(n, sources.data());
  alDeleteBuffers(1, &buffer);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
}

BENCHMARK(BM_Ours)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAL)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

// Collects the mean CPU time per block of every run for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::map<int, double>> us_per_block;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      // With --benchmark_repetitions, summarise by the median.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const std::string name = r.run_name.function_name;
      const int voices = static_cast<int>(r.counters.at("voices").value);
      us_per_block[name][voices] = r.GetAdjustedCPUTime();  // in the benchmark's unit (us)
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double block_us = 1e6 * kBlock / kRate;
  std::printf(
      "\nvoices  ours us/block  core%%   OpenAL us/block  core%%   ours us/voice  OpenAL us/voice  ratio\n");
  for (const auto& [voices, ours] : reporter.us_per_block["BM_Ours"]) {
    const auto it = reporter.us_per_block["BM_OpenAL"].find(voices);
    const double al = it == reporter.us_per_block["BM_OpenAL"].end() ? 0.0 : it->second;
    std::printf("%6d  %13.1f  %5.1f  %15.1f  %5.1f  %13.2f  %15.2f  %5.2f\n", voices, ours,
                100 * ours / block_us, al, 100 * al / block_us, ours / voices, al / voices,
                al > 0 ? ours / al : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
