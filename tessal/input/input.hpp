// The input package: high-level physical input interfaces.
//
// Offers Gamepad and GamepadManager (tessal/input/gamepad.hpp) under
// tessal::input for callers that take the package as a whole.
#pragma once

#include "tessal/input/gamepad.hpp"
