#include "game_client/vadavoru.hpp"

#include <stdexcept>

#include "game_client/configuration/configuration.hpp"
#include "game_client/hardware_id.hpp"
#include "game_client/sound.hpp"
#include "tessal/core/window.hpp"
#include "tessal/platform/sdl_backend.hpp"
#include "tessal/ui/menuitems.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::vadavoru {

namespace {

struct Services {
  tessal_core::Clock* clock = nullptr;
  std::unique_ptr<tessal::core::GameController> controller;
  std::unique_ptr<tessal::input::GamepadManager> gamepads;
  std::unique_ptr<input::InputManager> input_manager;
  tessal::audio::SoundChannelPtr music;
  std::string uuid;
  std::string serialnumber;
};

Services& services() {
  static Services s;
  return s;
}

}  // namespace

void setup(const ControllerOptions& options) {
  Services& s = services();
  s.clock = options.clock != nullptr ? options.clock : &tessal_core::system_clock();
  tessal::core::GameControllerServices controller_services;
  controller_services.clock = s.clock;
  s.controller = std::make_unique<tessal::core::GameController>(kGameName, nullptr,
                                                                tessal::core::GameController::kDefaultFps, nullptr,
                                                                controller_services);
  std::shared_ptr<tessal::platform::NativePlatform> native;
  if (auto* sdl = dynamic_cast<tessal::platform::SdlEventBackend*>(&s.controller->event_backend())) {
    native = sdl->native_platform();
  }
  s.gamepads = std::make_unique<tessal::input::GamepadManager>(native);
  s.gamepads->synchronize();
  s.input_manager = std::make_unique<input::InputManager>(s.gamepads.get());
  s.controller->add_event_hook([g = s.gamepads.get()](const auto& batch) { g->process_events(batch); });
  s.controller->add_event_hook([m = s.input_manager.get()](const auto& batch) { m->process_events(batch); });
  // Menus wait out their select pause on the frame scheduler, not in sleeps.
  tessal::ui::set_scheduler(&s.controller->scheduler());
}

bool is_set_up() { return services().controller != nullptr; }

tessal::core::GameController& gamecontroller() {
  if (!services().controller) throw std::logic_error("The game controller is not set up");
  return *services().controller;
}

tessal::input::GamepadManager* gamepads() { return services().gamepads.get(); }
input::InputManager* input_manager() { return services().input_manager.get(); }
tessal_core::Clock& clock() {
  return services().clock != nullptr ? *services().clock : tessal_core::system_clock();
}

bool rumble(double low_frequency, double high_frequency, double duration, bool force) {
  input::InputManager* manager = services().input_manager.get();
  if (manager == nullptr) return false;
  return manager->rumble(low_frequency, high_frequency, duration, force);
}

void setup_music() {
  const auto* settings = configuration::app().section("settings");
  const std::int64_t theme = settings != nullptr ? settings->get_int("menu_theme", 1) : 1;
  Services& s = services();
  // Replacing the handle stops the theme that played.
  s.music = sound::get_sound_manager().play("music" + std::to_string(theme), 1.0, std::string("music"), true);
  if (s.music) s.music->set_volume(kMusicVolume);
}

void stop_music() {
  Services& s = services();
  if (!s.music) return;
  auto voice = std::move(s.music);
  s.music = nullptr;
  auto& scheduler = gamecontroller().scheduler();
  for (int step = 1; step <= kFadeSteps; ++step) {
    scheduler.call_later(step * kFadeStepSeconds, [voice, step] {
      voice->set_volume(kMusicVolume - step * kFadeStepVolume);
      if (step == kFadeSteps) voice->stop();
    });
  }
}

const tessal::audio::SoundChannelPtr& music() { return services().music; }

void setup_uuid() {
  const auto id = hardware_id::compute("/");
  services().uuid = id.uuid;
  services().serialnumber = id.serialnumber;
}

const std::string& uuid() { return services().uuid; }
const std::string& serialnumber() { return services().serialnumber; }

void shutdown() {
  Services& s = services();
  s.music = nullptr;
  tessal::ui::set_scheduler(nullptr);
  if (s.controller) s.controller->cleanup();
  s.input_manager.reset();
  s.gamepads.reset();
  s.controller.reset();
  tessal::core::WindowManager::reset_instance();
}

}  // namespace game_client::vadavoru
