// Client start-up: the services in one fixed order, the 19 named scenes, and
// the way out.
//
// start() runs, in order: settings (game.conf), logging, speech, translations,
// sound and its groups, the game controller with gamepads and input, the
// hardware id, the network update hook and the scene registry; then it says
// "Loading sounds... This may take a while" and queues the three start-up
// packs behind the loading screen, which moves on to "Logo". A settings file
// that had to be kept aside, or could not be written, is reported once:
// logged once logging is up, spoken once the translations are. run_loop()
// hands the main thread to the game loop until the window closes or
// SIGINT/SIGTERM arrive; shutdown() stops the local server, the resource
// worker, sound and the controller, on every exit path.
//
// The headless harness runs the same start() with its own options (an app
// directory it prepared, a stepped clock, the sound engine on the offline
// output).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessal/audio/sound_engine.hpp"
#include "tessal/core/game.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace game_client::startup {

struct StartupOptions {
  // {app}; the executable's directory when empty.
  std::filesystem::path app_dir;
  tessal_core::Clock* clock = nullptr;
  std::shared_ptr<tessal::audio::SoundEngine> sound_engine;
  bool handle_signals = true;
};

// The scene registry, in registration order.
const std::vector<std::string>& scene_names();
// The packs queued at start-up, in order.
const std::vector<std::string>& startup_packs();

void make_factories();
// The registered name the scene was built under, or "".
std::string scene_name(const tessal::core::GameObject* scene);

void start(const StartupOptions& options = {});
void run_loop();
// Safe to call more than once and after a partial start.
void shutdown();

// The whole program: start, loop, shutdown; 0 on a normal end, 1 after an
// uncaught error (logged as "Uncaught exception").
int main_entry(const StartupOptions& options = {});

}  // namespace game_client::startup
