// Pure translations from SDL's numbers to the platform record's values.
//
// Kept apart from the platform object so the tables can be checked without SDL
// running. Only the keys, buttons and modifiers the engine names are mapped;
// everything else becomes "unknown" (keys, buttons) or is ignored (modifiers).
#pragma once

#include <cstdint>
#include <string>

namespace tessal_core::platform {

// Key name of an SDL key code ("return", "a", "f10", ...); "unknown" otherwise.
std::string key_name(std::int32_t keycode);

// Folds SDL's modifier state into SHIFT 1, CTRL 2, ALT 4, GUI 8 (left or right
// key of each pair); lock and mode states are dropped.
std::uint8_t modifier_bits(std::uint16_t sdl_mod);

// Button name of an SDL game-controller button number; "unknown" past 14.
std::string button_name(int sdl_button);

// Scales a raw 16-bit axis reading: triggers (axes 4, 5) to 0..1, sticks to
// -1..1 with both ends reached exactly.
float axis_value(int axis, std::int16_t raw);

// Motor speed for a rumble strength: clamped to 0..1, scaled to 0..65535 in
// single precision and truncated; NaN gives 0.
std::uint16_t motor_speed(float strength);

}  // namespace tessal_core::platform
