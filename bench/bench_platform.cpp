// Platform and main-loop benchmarks.
//
// MainLoop60Fps runs the real game loop (SDL window, event backend, frame
// clock) with an empty scene for a few seconds and reports the frame intervals:
// the mean must stay within 1% of 1/60 s and the 99th percentile under 20 ms.
//
// PollTranslate10k measures draining 10,000 queued SDL events through the
// native platform and translating them into engine events; SdlPollEvent10k is
// the anchor: SDL's own SDL_PollEvent loop draining the same 10,000 events
// without any translation. The two take turns, several runs each
// (bench/support/alternation.hpp).
//
// Runs under an X server when DISPLAY is set, else on SDL's dummy video driver.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "bench/support/alternation.hpp"
#include "tessal/core/game_controller.hpp"
#include "tessal/core/window.hpp"
#include "tessal/platform/sdl_backend.hpp"

namespace {

// Frames measured per run: three seconds at the target rate.
constexpr int kFrames = 180;
constexpr int kTargetFps = 60;
// Events per polling batch.
constexpr int kEvents = 10000;

class EmptyScene : public tessal::core::GameObject {};

void BM_MainLoop60Fps(benchmark::State& state) {
  for (auto _ : state) {
    tessal::core::WindowManager::reset_instance();
    std::vector<double> stamps;
    stamps.reserve(kFrames + 1);
    {
      tessal::core::GameController gc("bench", std::make_shared<EmptyScene>(), kTargetFps);
      gc.add_update_hook([&] {
        stamps.push_back(tessal_core::system_clock().monotonic());
        if (static_cast<int>(stamps.size()) > kFrames) gc.running = false;
      });
      gc.main_loop();
    }
    tessal::core::WindowManager::reset_instance();
    std::vector<double> intervals;
    for (std::size_t i = 1; i < stamps.size(); ++i) intervals.push_back((stamps[i] - stamps[i - 1]) * 1000.0);
    // The first interval follows the first tick, which never waits.
    intervals.erase(intervals.begin());
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    double mean =
        std::accumulate(intervals.begin(), intervals.end(), 0.0) / static_cast<double>(intervals.size());
    double p99 = sorted[static_cast<std::size_t>(0.99 * static_cast<double>(sorted.size() - 1))];
    state.counters["mean_ms"] = mean;
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = sorted.back();
    state.counters["fps"] = 1000.0 / mean;
    state.counters["mean_error_pct"] = (mean / (1000.0 / kTargetFps) - 1.0) * 100.0;
  }
}
BENCHMARK(BM_MainLoop60Fps)->Iterations(1)->Unit(benchmark::kMillisecond);

void push_key_events() {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = SDLK_a;
  e.key.keysym.mod = KMOD_LSHIFT;
  for (int i = 0; i < kEvents; ++i) SDL_PushEvent(&e);
}

void BM_PollTranslate10k(benchmark::State& state) {
  tessal::platform::SdlEventBackend backend;
  backend.poll_events();
  std::size_t got = 0;
  for (auto _ : state) {
    state.PauseTiming();
    push_key_events();
    state.ResumeTiming();
    auto batch = backend.poll_events();
    got = batch.size();
    benchmark::DoNotOptimize(batch.data());
  }
  state.counters["events"] = static_cast<double>(got);
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_PollTranslate10k)->Unit(benchmark::kMillisecond);

void BM_SdlPollEvent10k(benchmark::State& state) {
  tessal::platform::SdlEventBackend backend;  // initialises SDL as the engine does
  backend.poll_events();
  std::size_t got = 0;
  for (auto _ : state) {
    state.PauseTiming();
    push_key_events();
    state.ResumeTiming();
    SDL_Event e;
    got = 0;
    while (SDL_PollEvent(&e) != 0) ++got;
    benchmark::DoNotOptimize(got);
  }
  state.counters["events"] = static_cast<double>(got);
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_SdlPollEvent10k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') setenv("SDL_VIDEODRIVER", "dummy", 0);
  bench_support::run_alternating(argc, argv, "SDL's own SDL_PollEvent loop draining the same events, untranslated.",
                                 {{"BM_PollTranslate10k", "BM_SdlPollEvent10k", "10,000 queued events drained"}});
  return 0;
}
