// Engine core: frame pacing and topic delivery.
//
// FrameClock at 60 Hz on the real clock for 10 s: the mean frame interval
// should be within 1% of 16.667 ms, with empty frames and with frames that
// do 8 ms of work. Beside it, the naive pacing that sleeps a whole frame
// after the work (what the frame clock replaces) shows the drift it avoids.
//
// One publish on the topic bus to 10 listeners, beside calling the same 10
// std::function listeners directly (the floor that any bus adds to). Each
// takes turns with its anchor, several runs each (bench/support/alternation.hpp).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "bench/support/alternation.hpp"
#include "tessal/platform/clock.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal/utils/topics.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTargetFps = 60;
constexpr int kFrames = 600;  // 10 s at 60 Hz
constexpr double kTargetMs = 1000.0 / kTargetFps;

void busy_for(std::chrono::microseconds work) {
  const auto until = Clock::now() + work;
  while (Clock::now() < until) {
  }
}

void report(benchmark::State& state, double total_ms, double fps) {
  const double mean = total_ms / kFrames;
  state.counters["mean_interval_ms"] = mean;
  state.counters["error_pct"] = 100.0 * (mean - kTargetMs) / kTargetMs;
  if (fps > 0) state.counters["rolling_fps"] = fps;
}

void BM_FrameClock60Hz(benchmark::State& state) {
  const std::chrono::microseconds work(state.range(0));
  for (auto iteration : state) {
    tessal::platform::FrameClock frames;
    frames.tick(kTargetFps);
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      busy_for(work);
      frames.tick(kTargetFps);
    }
    report(state, std::chrono::duration<double, std::milli>(Clock::now() - start).count(), frames.get_fps());
  }
}
// Each pacing run is 10 s of the real clock, its figure already the mean of
// 600 frames: a few runs each are enough to take turns with the anchor.
constexpr int kPacingRuns = 3;

BENCHMARK(BM_FrameClock60Hz)->Arg(0)->Arg(8000)->Iterations(1)->Repetitions(kPacingRuns)->Unit(benchmark::kSecond);

void BM_NaiveSleep60Hz(benchmark::State& state) {
  const std::chrono::microseconds work(state.range(0));
  for (auto iteration : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      busy_for(work);
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kTargetMs));
    }
    report(state, std::chrono::duration<double, std::milli>(Clock::now() - start).count(), 0);
  }
}
BENCHMARK(BM_NaiveSleep60Hz)->Arg(0)->Arg(8000)->Iterations(1)->Repetitions(kPacingRuns)->Unit(benchmark::kSecond);

constexpr int kListeners = 10;

void BM_TopicPublish10Listeners(benchmark::State& state) {
  tessal::utils::TopicBus bus;
  long long delivered = 0;
  for (int i = 0; i < kListeners; ++i) {
    bus.subscribe("player_attack",
                  [&delivered](const tessal::utils::Kwargs& kw) { delivered += kw.get_int("shots", 0); });
  }
  const tessal::utils::Kwargs kwargs{{"weapon", "pistol"}, {"shots", 1}};
  for (auto iteration : state) bus.publish("player_attack", kwargs);
  benchmark::DoNotOptimize(delivered);
  state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_TopicPublish10Listeners);

void BM_DirectCall10Listeners(benchmark::State& state) {
  long long delivered = 0;
  std::vector<std::function<void(const tessal::utils::Kwargs&)>> listeners;
  for (int i = 0; i < kListeners; ++i) {
    listeners.emplace_back(
        [&delivered](const tessal::utils::Kwargs& kw) { delivered += kw.get_int("shots", 0); });
  }
  const tessal::utils::Kwargs kwargs{{"weapon", "pistol"}, {"shots", 1}};
  for (auto iteration : state) {
    for (auto& l : listeners) l(kwargs);
  }
  benchmark::DoNotOptimize(delivered);
  state.SetItemsProcessed(state.iterations() * kListeners);
}
BENCHMARK(BM_DirectCall10Listeners);

}  // namespace

int main(int argc, char** argv) {
  bench_support::run_alternating(
      argc, argv,
      "pacing that sleeps a whole frame after the work; the same 10 listeners called directly, the floor any "
      "bus adds to.",
      {{"BM_FrameClock60Hz/0", "BM_NaiveSleep60Hz/0", "600 empty frames at 60 Hz", true},
       {"BM_FrameClock60Hz/8000", "BM_NaiveSleep60Hz/8000", "600 frames of 8 ms work at 60 Hz", true},
       {"BM_TopicPublish10Listeners", "BM_DirectCall10Listeners", "one publish to 10 listeners"}});
  return 0;
}
