// The lobby's switch to Velvet Reel, frame by frame, in the real client: the
// start-up of the program (settings, sound on the offline output, controller,
// scenes, the start-up packs) in an application directory made like the
// headless harness's, then the lobby ("SafeZone") as the current scene.
// - idle: 600 frames of the lobby (its loops playing, 1/60 s of the mix
//   rendered each frame, as a device would pull it): the 99th percentile of
//   the frame-to-frame times;
// - switch: the server's "game_started" for "vrl" is published as the
//   session publishes it; from that frame through the loading scene (the
//   map's three packs on the loader thread) to 60 frames of VelvetReel: the
//   longest frame-to-frame time.
// Frame times include the loop's own pacing (60 frames per second), so an
// idle frame is about 16.7 ms. Target: the switch's longest frame within the
// idle p99 + 16.7 ms (at most one frame late). Counters in milliseconds.
//
// The build's packs must exist (the duskward target); the bench skips with a
// message otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game_client/client/sign_in.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/game_components/menus/server_list.hpp"
#include "game_client/startup.hpp"
#include "game_client/testing/harness.hpp"
#include "game_client/update/update.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/audio/outputs.hpp"

namespace {

namespace fs = std::filesystem;
using tessal::utils::Json;
using tessal::utils::Kwargs;

constexpr std::size_t kFrameAudio = 48000 / 60;
constexpr int kIdleFrames = 600;
constexpr int kFramesInMatch = 60;
// A frame at 60 frames per second, in milliseconds: the switch may cost one.
constexpr double kFrameMs = 1000.0 / 60.0;
// Bounds: start-up and the switch each end long before these.
constexpr int kMaxStartupFrames = 60 * 120;
constexpr int kMaxSwitchFrames = 60 * 120;

std::string current_scene() {
  const auto& scene = game_client::vadavoru::gamecontroller().current_game_object();
  return scene ? game_client::startup::scene_name(scene.get()) : std::string();
}

void BM_LobbyToVelvetReel(benchmark::State& state) {
  const fs::path source = DUSKWARD_APP_DIR;
  if (!fs::exists(source / "res/common.zip.enc")) {
    state.SkipWithError("the client's packs are not built (build the duskward target first)");
    return;
  }
  tessal::testing::TempDir dir;
  const fs::path app = dir.path() / "app";
  game_client::testing::prepare_app_dir(source, app);
  dir.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
  ::setenv("SDL_VIDEODRIVER", "dummy", 0);
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::setenv("DUSKWARD_SPEECH_LOG", (app / "speech.log").c_str(), 1);
  // The start-up's update check, server list and sign-in go to closed loopback
  // ports (they fail at once, quietly), as in the headless harness: a bench
  // must not reach the network nor time its answers.
  {
    game_client::update::ServiceSettings service;
    service.endpoint = "https://127.0.0.1:1/duskward/public/update.json";
    game_client::update::set_service_for_testing(service);
  }
  game_client::game_components::menus::set_server_list_url("http://127.0.0.1:1/duskward/api/server_list/");
  game_client::client::set_account_service_for_testing(game_client::client::AccountService{"https://127.0.0.1:1", {}});

  for (auto _ : state) {
    auto native = std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
    auto* output = native->native().offline_output();
    std::vector<float> mix(2 * kFrameAudio);
    game_client::startup::StartupOptions start;
    start.app_dir = app;
    start.sound_engine = native;
    game_client::startup::start(start);

    enum class Phase { starting, idle, switching, done } phase = Phase::starting;
    std::vector<double> idle;
    std::vector<double> switching;
    int frames = 0, in_match = 0;
    std::string failure;
    auto last = std::chrono::steady_clock::now();
    auto& controller = game_client::vadavoru::gamecontroller();
    controller.add_update_hook([&] {
      output->render_into(mix.data(), kFrameAudio);
      const auto now = std::chrono::steady_clock::now();
      const double ms = std::chrono::duration<double, std::milli>(now - last).count();
      last = now;
      ++frames;
      const std::string scene = current_scene();
      switch (phase) {
        case Phase::starting:
          if (scene == "MainMenu") {
            game_client::game_components::menus::switch_scene("SafeZone");
          } else if (scene == "SafeZone") {
            phase = Phase::idle;
            frames = 0;
          } else if (frames > kMaxStartupFrames) {
            failure = "the client never reached the lobby (scene " + scene + ")";
          }
          break;
        case Phase::idle:
          // The first frames settle the lobby's own start; then measure.
          if (frames > 60) idle.push_back(ms);
          if (static_cast<int>(idle.size()) == kIdleFrames) {
            phase = Phase::switching;
            frames = 0;
            tessal::utils::publish("game_started", Kwargs{{"data", Json{{"id", 1}, {"definition_id", "vrl"}}}});
          }
          break;
        case Phase::switching:
          switching.push_back(ms);
          if (scene == "VelvetReel" && ++in_match >= kFramesInMatch) phase = Phase::done;
          if (frames > kMaxSwitchFrames) failure = "the switch never reached VelvetReel (scene " + scene + ")";
          break;
        case Phase::done:
          break;
      }
      if (phase == Phase::done || !failure.empty()) controller.running.store(false);
    });
    game_client::startup::run_loop();
    game_client::startup::shutdown();
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    std::sort(idle.begin(), idle.end());
    const double idle_p99 = idle[std::min(idle.size() - 1, idle.size() * 99 / 100)];
    const double longest = switching.empty() ? 0.0 : *std::max_element(switching.begin(), switching.end());
    state.counters["idle_p99_ms"] = idle_p99;
    state.counters["switch_max_ms"] = longest;
    state.counters["target_ms"] = idle_p99 + kFrameMs;
    state.counters["switch_frames"] = static_cast<double>(switching.size());
  }
}
// One run: the client's start-up is once per process.
BENCHMARK(BM_LobbyToVelvetReel)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
