// The client's process-wide input and feedback services and its hardware
// identity: the game controller (window, events, main loop), the gamepad
// manager, the input manager, the menu theme and the hardware id.
//
// setup() builds them once on the main thread and wires the event hooks:
// first the gamepad manager, then the input manager, so the input manager
// reads pad state the same batch has already updated. rumble() may be called
// from any thread. The menu theme fades out in scheduler steps (four steps of
// 200 ms, 0.1 each) on the controller's frame scheduler: the main loop never
// sleeps for it.
#pragma once

#include <atomic>

#include <memory>
#include <string>

#include "game_client/input/manager.hpp"
#include "tessal/audio/sound_manager.hpp"
#include "tessal/core/game_controller.hpp"
#include "tessal/input/gamepad.hpp"

namespace game_client::vadavoru {

inline constexpr const char* kGameName = "Duskward";
// The menu theme plays at this volume whatever the music group's volume.
inline constexpr double kMusicVolume = 0.5;
// Fade-out: this many steps, this far apart, this much quieter each.
inline constexpr int kFadeSteps = 4;
inline constexpr double kFadeStepSeconds = 0.2;
inline constexpr double kFadeStepVolume = 0.1;

struct ControllerOptions {
  tessal_core::Clock* clock = nullptr;  // the system clock when null
};


void setup(const ControllerOptions& options = {});
bool is_set_up();
tessal::core::GameController& gamecontroller();
tessal::input::GamepadManager* gamepads();
input::InputManager* input_manager();
// The clock the controller runs on.
tessal_core::Clock& clock();

// False before setup; otherwise the input manager's answer.
bool rumble(double low_frequency = 0.5, double high_frequency = 0.5, double duration = 0.08, bool force = false);

// Starts the theme named by [settings] menu_theme ("music1".."music5"),
// looping in the group "music", replacing a theme that plays.
void setup_music();
// Fades the theme out and stops it; returns at once.
void stop_music();
const tessal::audio::SoundChannelPtr& music();

// Computes the hardware id (hardware_id.hpp).
void setup_uuid();
const std::string& uuid();
const std::string& serialnumber();

// Drops the controller and everything built on it (at shutdown, main thread).
void shutdown();

}  // namespace game_client::vadavoru
