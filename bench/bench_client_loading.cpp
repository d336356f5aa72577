// A frame's sound work while sound packs load in the background, against
// the same frame with nothing loading. The client loads packs on its loader
// thread into the same engine the main thread plays through, so what a
// player could notice is the frame time's tail: the 99th percentile.
// - frame: one cue played through the game's sound manager, the engine's
//   per-frame update, and 1/60 s of the mix rendered (the offline output
//   stands in for the device's pull);
// - loading: a second thread loads the build's start-up packs the loader's
//   way (verify and decrypt, walk the zip, decode each Ogg into the engine)
//   over and over, through its own sound manager on that engine.
// Counter p99_us: the 99th percentile of the frames' times (and of each
// step's: play, update, render, to show where a tail comes from). Target:
// while loading, within 20 % of idle. The two take turns, several runs each
// (bench/support/alternation.hpp), and the summary prints the median and
// range of each p99.
//
// The packs are the ones the build makes beside the client program; the
// bench skips with a message when they have not been built.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/alternation.hpp"
#include "game_client/pack_format.hpp"
#include "game_client/sound.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal/audio/tests/support/wav.hpp"

namespace {

namespace fs = std::filesystem;
using game_client::packs::Bytes;

constexpr const char* kStartupPacks[] = {"bootstrap.zip.enc", "common.zip.enc"};
// One frame of a 60 frames-per-second loop, in mixer frames at 48 kHz.
constexpr std::size_t kFrameAudio = 48000 / 60;
// A cue every frame: short (50 ms), so the voices end and the budget holds.
constexpr double kCueSeconds = 0.05;
// Enough frames for a stable tail (two minutes' worth at 60 a second), and,
// while loading, at least this many whole loads of the packs under them.
constexpr std::size_t kMinFrames = 7200;
constexpr std::int64_t kMinLoadRounds = 1;

const std::vector<Bytes>& startup_packs() {
  static const std::vector<Bytes> packs = [] {
    std::vector<Bytes> out;
    for (const char* name : kStartupPacks) {
      const fs::path path = fs::path(DUSKWARD_PACK_DIR) / name;
      if (!fs::exists(path)) return std::vector<Bytes>{};
      std::ifstream in(path, std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }();
  return packs;
}

// Loads the packs into its own manager on `engine` until told to stop.
class BackgroundLoader {
 public:
  explicit BackgroundLoader(std::shared_ptr<tessal::audio::NativeEngine> engine)
      : thread_([this, engine] {
          const auto key = game_client::packs::get_key();
          // One manager for the whole run: a sound manager closes its engine
          // when it goes, and the frames still play through that engine.
          // Each round loads the same names again, doing all the work anew.
          game_client::sound::GameSoundManager manager(engine);
          while (!stop_.load()) {
            for (const auto& pack : startup_packs()) {
              const Bytes archive = game_client::packs::decrypt_bytes(pack, key);
              game_client::packs::for_each_sound(archive, [&](const std::string& name, std::span<const std::uint8_t> bytes) {
                manager.load_sound_from_memory(name, bytes);
              });
              if (stop_.load()) break;
            }
            rounds_.fetch_add(1);
          }
        }) {}
  ~BackgroundLoader() {
    stop_.store(true);
    thread_.join();
  }
  std::int64_t rounds() const { return rounds_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> rounds_{0};
  std::thread thread_;
};

void frames(benchmark::State& state, bool loading) {
  if (startup_packs().empty()) {
    state.SkipWithError("the client's packs are not built (build the duskward target first)");
    return;
  }
  auto engine = std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
  game_client::sound::GameSoundManager manager(engine);
  manager.load_sound_from_memory("cue", tessal::audio::testing::sine_wav(660.0, kCueSeconds, 0.3));
  auto* output = engine->native().offline_output();
  std::vector<float> mix(2 * kFrameAudio);
  std::unique_ptr<BackgroundLoader> loader;
  if (loading) loader = std::make_unique<BackgroundLoader>(engine);

  // The whole frame's times, and each step's, so a tail can be placed.
  std::vector<double> times, play_times, update_times, render_times;
  for (auto* v : {&times, &play_times, &update_times, &render_times}) v->reserve(1 << 20);
  const auto micros = [](auto from, auto to) { return std::chrono::duration<double, std::micro>(to - from).count(); };
  const std::optional<std::string> group = std::string("ui");
  // Frames run back to back, far faster than 60 a second: a fixed count
  // could end before the loader has been through the packs once, so the
  // loading case runs on until every step of a whole load has been under it.
  const auto more_frames = [&] {
    return times.size() < kMinFrames || (loader && loader->rounds() < kMinLoadRounds);
  };
  for (auto _ : state) {
    while (more_frames()) {
      const auto start = std::chrono::steady_clock::now();
      manager.play("cue", 0.5, group);
      const auto played = std::chrono::steady_clock::now();
      engine->update();
      const auto updated = std::chrono::steady_clock::now();
      output->render_into(mix.data(), kFrameAudio);
      const auto rendered = std::chrono::steady_clock::now();
      times.push_back(micros(start, rendered));
      play_times.push_back(micros(start, played));
      update_times.push_back(micros(played, updated));
      render_times.push_back(micros(updated, rendered));
    }
  }
  state.counters["frames"] = static_cast<double>(times.size());
  const std::int64_t rounds = loader ? loader->rounds() : 0;
  loader.reset();
  const auto p99 = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
  };
  if (!times.empty()) {
    state.counters["p99_us"] = p99(times);
    state.counters["play_p99_us"] = p99(play_times);
    state.counters["update_p99_us"] = p99(update_times);
    state.counters["render_p99_us"] = p99(render_times);
  }
  if (loading) state.counters["load_rounds"] = static_cast<double>(rounds);
}

void BM_FrameIdle(benchmark::State& state) { frames(state, false); }
void BM_FrameWhileLoading(benchmark::State& state) { frames(state, true); }
// One run of frames each; the time shown is the whole run's, the figures are
// the counters.
BENCHMARK(BM_FrameIdle)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWhileLoading)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto runs = bench_support::run_alternating(argc, argv, "the same frames with nothing loading.", {});
  const auto idle = runs.find("BM_FrameIdle");
  const auto loading = runs.find("BM_FrameWhileLoading");
  if (idle == runs.end() || loading == runs.end() || !idle->second.counters.contains("p99_us") ||
      !loading->second.counters.contains("p99_us"))
    return 0;
  const auto a = bench_support::Spread::of(loading->second.counters.at("p99_us"));
  const auto b = bench_support::Spread::of(idle->second.counters.at("p99_us"));
  std::printf("\nFrame p99 while loading %s us, idle %s us (median [range] of the runs): ratio %.2f (target <= 1.20)\n",
              a.text("%.1f").c_str(), b.text("%.1f").c_str(), b.median > 0 ? a.median / b.median : 0.0);
  return 0;
}
