// Render cost of binaural voices: our mixer + HRTF renderer against OpenAL Soft
// with HRTF, side by side in one run, on the same scenes: N looping mono noise
// voices on a ring 4 units around the listener, rendered in 1024-frame blocks
// at 48 kHz into memory (our offline output, OpenAL's loopback device). In the
// static scene the voices stay put; in the moving scene every voice turns 2
// degrees round the listener before each block (a new filter every block).
//
// Each case runs several times, ours and OpenAL Soft's runs interleaved in
// random order (bench/support/alternation.hpp), so a stretch of a shared
// machine busy with something else falls on both alike; the figures are the
// medians of the runs, printed with their range. (Pass
// --benchmark_repetitions=N to choose another count.)
//
// After the benchmarks it prints, per scene and voice count, the cost per
// block, the share of one core that real-time playback would take, the cost
// per voice, our per-voice cost as a ratio of OpenAL Soft's, and the worst
// single block of each over all repetitions (the deadline is the block's own
// 21.3 ms), by the wall clock (what a deadline sees, time the machine gave to
// other programs included) and by the rendering thread's own processor time.
#define AL_ALEXT_PROTOTYPES 1  // OpenAL Soft exports the loopback entry points
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/support/alternation.hpp"
#include "tessal_core/src/audio/native_sound_engine.hpp"
#include "tessal_core/src/audio/spatial/hrtf/fft.hpp"
#if __has_include(<kiss_fftr.h>)
#include <kiss_fftr.h>
#define TESSAL_HAVE_KISSFFT 1
#endif

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 1024;
constexpr double kRing = 4.0;
constexpr int kWarmBlocks = 8;        // reach steady state first
constexpr double kTurnDegrees = 2.0;  // per block, in the moving scene
// The voice counts of each scene.
constexpr int kVoiceCounts[] = {16, 64, 128};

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

// Position of voice i of n on the ring after `block` blocks, in our frame (+x
// right, +z ahead, +y up); `moving` turns it kTurnDegrees per block.
void ring_position(int i, int n, double& x, double& y, double& z, bool moving = false, long block = 0) {
  const double a = 2.0 * std::numbers::pi * i / n +
                   (moving ? static_cast<double>(block) * kTurnDegrees * std::numbers::pi / 180.0 : 0.0);
  x = kRing * std::sin(a);
  y = 0.5 * std::sin(3.0 * a);  // a little elevation spread
  z = kRing * std::cos(a);
}

// The worst block of a run, by the wall clock and by this thread's processor time.
class WorstBlock {
 public:
  void start() {
    wall_start_ = std::chrono::steady_clock::now();
    cpu_start_ = thread_cpu_us();
  }
  void stop() {
    wall_ = std::max(
        wall_,
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall_start_).count());
    cpu_ = std::max(cpu_, thread_cpu_us() - cpu_start_);
  }
  void report(benchmark::State& state) const {
    state.counters["worst_us"] = wall_;
    state.counters["worst_cpu_us"] = cpu_;
  }

 private:
  static double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
  }
  std::chrono::steady_clock::time_point wall_start_;
  double cpu_start_ = 0, wall_ = 0, cpu_ = 0;
};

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
  std::vector<float> block(2 * kBlock);
  for (int i = 0; i < kWarmBlocks; ++i) out->render_into(block.data(), kBlock);
  const bool moving = state.range(1) != 0;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < n; ++i) ids.push_back(static_cast<std::uint64_t>(i + 1));
  long b = 0;
  WorstBlock worst;
  for (auto _ : state) {
    worst.start();
    if (moving) {
      ++b;
      for (int i = 0; i < n; ++i) {
        double x, y, z;
        ring_position(i, n, x, y, z, true, b);
        engine.set_channel_position(ids[static_cast<std::size_t>(i)], x, y, z);
      }
    }
    out->render_into(block.data(), kBlock);
    benchmark::DoNotOptimize(block.data());
    worst.stop();
  }
  state.counters["voices"] = n;
  state.counters["moving"] = moving ? 1 : 0;
  worst.report(state);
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
  const bool moving = state.range(1) != 0;
  long b = 0;
  WorstBlock worst;
  for (auto _ : state) {
    worst.start();
    if (moving) {
      ++b;
      for (int i = 0; i < n; ++i) {
        double x, y, z;
        ring_position(i, n, x, y, z, true, b);
        alSource3f(sources[static_cast<std::size_t>(i)], AL_POSITION, static_cast<float>(x),
                   static_cast<float>(y), static_cast<float>(-z));
      }
    }
    alcRenderSamplesSOFT(device, block.data(), kBlock);
    benchmark::DoNotOptimize(block.data());
    worst.stop();
  }
  state.counters["voices"] = n;
  state.counters["moving"] = moving ? 1 : 0;
  worst.report(state);
  alDeleteSources(n, sources.data());
  alDeleteBuffers(1, &buffer);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
}

// Our real FFT against the packaged one (kissfft), forward and back, on the
// sizes the sound engine transforms (2048 for block-sized convolution, 4096
// for the minimum-phase preparation of the HRTF set).
std::vector<float> fft_input(std::size_t n) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> v(n);
  for (auto& x : v) x = d(gen);
  return v;
}

void BM_FftOurs(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  tessal_core::audio::hrtf::RealFft fft(n);
  const auto x = fft_input(n);
  std::vector<float> re(n / 2 + 1), im(n / 2 + 1), y(n);
  for (auto _ : state) {
    fft.forward(x.data(), re.data(), im.data());
    fft.inverse(re.data(), im.data(), y.data());
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_FftOurs)->Arg(2048)->Arg(4096);

#ifdef TESSAL_HAVE_KISSFFT
void BM_FftKissfft(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  kiss_fftr_cfg fwd = kiss_fftr_alloc(n, 0, nullptr, nullptr), inv = kiss_fftr_alloc(n, 1, nullptr, nullptr);
  const auto x = fft_input(static_cast<std::size_t>(n));
  std::vector<kiss_fft_cpx> bins(static_cast<std::size_t>(n / 2 + 1));
  std::vector<float> y(static_cast<std::size_t>(n));
  for (auto _ : state) {
    kiss_fftr(fwd, x.data(), bins.data());
    kiss_fftri(inv, bins.data(), y.data());
    benchmark::DoNotOptimize(y.data());
  }
  kiss_fftr_free(fwd);
  kiss_fftr_free(inv);
}
BENCHMARK(BM_FftKissfft)->Arg(2048)->Arg(4096);
#endif

// Arguments: voices, moving (0 static, 1 turning). Each of our cases is
// registered beside OpenAL Soft's, so even a run without interleaving takes
// them in turns.
void register_renderers() {
  for (int moving : {0, 1}) {
    for (int voices : kVoiceCounts) {
      benchmark::RegisterBenchmark("BM_Ours", BM_Ours)->Args({voices, moving})->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark("BM_OpenAL", BM_OpenAL)
          ->Args({voices, moving})
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

// What the summary prints of one case: its CPU time per block (the median
// of its runs) and its worst block over every run.
struct Figures {
  double us_per_block = 0, worst_us = 0, worst_cpu_us = 0;
};

double largest(const bench_support::Runs& runs, const std::string& counter) {
  const auto it = runs.counters.find(counter);
  if (it == runs.counters.end() || it->second.empty()) return 0;
  return *std::max_element(it->second.begin(), it->second.end());
}

// [moving][voices] of one renderer ("BM_Ours" or "BM_OpenAL").
std::map<int, std::map<int, Figures>> figures_of(const bench_support::RunsByCase& runs, const std::string& name) {
  std::map<int, std::map<int, Figures>> out;
  for (int moving : {0, 1}) {
    for (int voices : kVoiceCounts) {
      const auto it = runs.find(name + "/" + std::to_string(voices) + "/" + std::to_string(moving));
      if (it == runs.end() || it->second.cpu_ns.empty()) continue;
      out[moving][voices] = Figures{bench_support::Spread::of(it->second.cpu_ns).median / 1e3,
                                    largest(it->second, "worst_us"), largest(it->second, "worst_cpu_us")};
    }
  }
  return out;
}

std::vector<bench_support::Comparison> comparisons() {
  std::vector<bench_support::Comparison> out;
  for (int moving : {0, 1}) {
    for (int voices : kVoiceCounts) {
      const std::string args = "/" + std::to_string(voices) + "/" + std::to_string(moving);
      out.push_back({"BM_Ours" + args, "BM_OpenAL" + args,
                     std::to_string(voices) + (moving ? " moving" : " static") + " voices, one 1024-frame block"});
    }
  }
  for (const char* size : {"2048", "4096"}) {
    out.push_back({std::string("BM_FftOurs/") + size, std::string("BM_FftKissfft/") + size,
                   std::string("a real FFT of ") + size + " points, forward and back"});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  register_renderers();
  const auto runs = bench_support::run_alternating(
      argc, argv,
      "OpenAL Soft, the same voices, its HRTF renderer on a loopback device; kissfft for the FFT.",
      comparisons());
  const auto ours_figures = figures_of(runs, "BM_Ours");
  const auto al_figures = figures_of(runs, "BM_OpenAL");
  const double block_us = 1e6 * kBlock / kRate;
  for (int moving : {0, 1}) {
    std::printf("\n%s scene\n", moving ? "moving (2 degrees per block)" : "static");
    std::printf(
        "voices  ours us/block  core%%   OpenAL us/block  core%%   ours us/voice  OpenAL us/voice  ratio"
        "  ours worst us (%% of block)  ours worst cpu us  OpenAL worst us  OpenAL worst cpu us\n");
    if (!ours_figures.contains(moving)) continue;
    for (const auto& [voices, ours] : ours_figures.at(moving)) {
      Figures al;
      if (al_figures.contains(moving) && al_figures.at(moving).contains(voices)) al = al_figures.at(moving).at(voices);
      std::printf(
          "%6d  %13.1f  %5.1f  %15.1f  %5.1f  %13.2f  %15.2f  %5.2f  %13.1f (%5.1f%%)  %17.1f  %15.1f  "
          "%19.1f\n",
          voices, ours.us_per_block, 100 * ours.us_per_block / block_us, al.us_per_block,
          100 * al.us_per_block / block_us, ours.us_per_block / voices, al.us_per_block / voices,
          al.us_per_block > 0 ? ours.us_per_block / al.us_per_block : 0.0, ours.worst_us,
          100 * ours.worst_us / block_us, ours.worst_cpu_us, al.worst_us, al.worst_cpu_us);
    }
  }
  std::printf(
      "\nTargets: ratio <= 0.50 at every voice count, static and moving; ours worst block with 128 "
      "moving voices under 25%% of the block.\n");
  return 0;
}
