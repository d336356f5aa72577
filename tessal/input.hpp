// The input package: high-level physical input interfaces, Gamepad and
// GamepadManager.
#pragma once

#include "tessal/input/gamepad.hpp"  // IWYU pragma: export
