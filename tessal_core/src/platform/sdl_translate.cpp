/*
 * Turns the key, modifier, button and axis numbers that SdlPlatform::poll_events reads into the
 * values of its records, and rumble strengths into motor speeds. The functions keep no state and
 * can be called in any order. No SDL header is included, so the numbers written here must match
 * SDL2's own.
 */
#include "tessal_core/src/platform/sdl_translate.hpp"

#include <array>
#include <cmath>

namespace tessal_core::platform {

namespace {
// SDL key codes of the non-character keys (SDL_SCANCODE_TO_KEYCODE of the scan code).
constexpr std::int32_t kScancodeMask = 1 << 30;
constexpr std::int32_t kF1 = kScancodeMask | 58;
constexpr std::int32_t kF10 = kScancodeMask | 67;
constexpr std::int32_t kHome = kScancodeMask | 74;
constexpr std::int32_t kEnd = kScancodeMask | 77;
constexpr std::int32_t kRight = kScancodeMask | 79;
constexpr std::int32_t kLeft = kScancodeMask | 80;
constexpr std::int32_t kDown = kScancodeMask | 81;
constexpr std::int32_t kUp = kScancodeMask | 82;

// Indexed by SDL's button number, so the order matters: 11 gives "dpad_up".
constexpr std::array<const char*, 15> kButtonNames = {
    "south",          "east",    "west",       "north",       "back",
    "guide",          "start",   "left_stick", "right_stick", "left_shoulder",
    "right_shoulder", "dpad_up", "dpad_down",  "dpad_left",   "dpad_right"};
}  // namespace

std::string key_name(std::int32_t keycode) {
  switch (keycode) {
    case 0x08:
      return "backspace";
    case 0x09:
      return "tab";
    case 0x0D:
      return "return";
    case 0x1B:
      return "escape";
    case 0x20:
      return "space";
    case 0x27:
      return "apostrophe";
    case 0x7F:
      return "delete";
    case kHome:
      return "home";
    case kEnd:
      return "end";
    case kRight:
      return "right";
    case kLeft:
      return "left";
    case kDown:
      return "down";
    case kUp:
      return "up";
    default:
      break;
  }
  if ((keycode >= '0' && keycode <= '9') || (keycode >= 'a' && keycode <= 'z')) {
    return std::string(1, static_cast<char>(keycode));
  }
  // Relies on F1 to F10 having consecutive scan codes: 67 - 58 + 1 gives "f10".
  if (keycode >= kF1 && keycode <= kF10) return "f" + std::to_string(keycode - kF1 + 1);
  return "unknown";
}

std::uint8_t modifier_bits(std::uint16_t sdl_mod) {
  std::uint8_t bits = 0;
  // Either key of a pair sets the bit: 0x0041 (left shift and left control) gives 1 | 2 = 3.
  if (sdl_mod & 0x0003) bits |= 1;  // left / right shift
  if (sdl_mod & 0x00C0) bits |= 2;  // left / right control
  if (sdl_mod & 0x0300) bits |= 4;  // left / right alt
  if (sdl_mod & 0x0C00) bits |= 8;  // left / right GUI
  return bits;
}

std::string button_name(int sdl_button) {
  if (sdl_button >= 0 && sdl_button < static_cast<int>(kButtonNames.size())) return kButtonNames[sdl_button];
  return "unknown";
}

float axis_value(int axis, std::int16_t raw) {
  if (axis == 4 || axis == 5) return static_cast<float>(raw > 0 ? raw : 0) / 32767.0f;
  // The negative side has one more step, so each sign has its own divisor; -32768 / 32767 would
  // fall below -1.
  return raw >= 0 ? static_cast<float>(raw) / 32767.0f : static_cast<float>(raw) / 32768.0f;
}

std::uint16_t motor_speed(float strength) {
  // NaN fails every comparison below and would reach the integer cast, which is undefined for it.
  if (std::isnan(strength)) return 0;
  if (strength > 1.0f) return 65535;
  float clamped = strength < 0.0f ? 0.0f : strength;
  float scaled = clamped * 65535.0f;
  if (scaled >= 65535.0f) return 65535;
  // For example, 0.5 scales to 32767.5 and gives 32767.
  return static_cast<std::uint16_t>(scaled);  // truncation toward zero
}

}  // namespace tessal_core::platform
