// The engine's backend-neutral vocabulary of input and window events.
//
// A backend adapter translates every native event into an `Event` before
// anything else sees it, so no native key code, event record or device handle
// crosses into engine or game code. Keyboard input comes in three kinds that
// are kept apart on purpose:
//   - key presses and releases carry a logical `Key` and the `Modifiers` held,
//     never text;
//   - committed text (TEXT_INPUT) carries the typed text, never a key;
//   - input-method composition (TEXT_EDITING) carries the text being composed
//     and its selected part.
// A text field takes characters only from the text events; key handling reads
// only `key` and `modifiers`.
//
// The enumerations are closed and keep their declaration order (the `all_*`
// lists iterate in that order). Each member has a fixed lower-case text value;
// a member is never equal to its text: code that needs the text calls
// `to_value`, code that has a text looks the member up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessal::platform {

// The kinds of events that cross the platform boundary.
enum class EventType {
  QUIT,
  KEY_DOWN,
  KEY_UP,
  TEXT_INPUT,
  TEXT_EDITING,
  GAMEPAD_BUTTON_DOWN,
  GAMEPAD_BUTTON_UP,
  GAMEPAD_AXIS_MOTION,
  GAMEPAD_HAT_MOTION,
  GAMEPAD_CONNECTED,
  GAMEPAD_DISCONNECTED,
  JOYSTICK_CONNECTED,
  JOYSTICK_DISCONNECTED,
  // The window lost keyboard focus: key releases that happen elsewhere never
  // arrive, so whoever tracks held keys must let them go now.
  WINDOW_FOCUS_LOST,
  UNKNOWN,
};

// Logical keys, independent of native key codes. There are deliberately no
// keys beyond these (no F11/F12, page or keypad keys, no punctuation but the
// apostrophe, no modifier keys: modifiers travel in `Modifiers`). The digits
// are declared 1, 2, 3, 0, 4 to 9.
enum class Key {
  UNKNOWN,
  RETURN,
  ESCAPE,
  BACKSPACE,
  DELETE,
  TAB,
  HOME,
  END,
  UP,
  DOWN,
  LEFT,
  RIGHT,
  SPACE,
  APOSTROPHE,
  DIGIT_1,
  DIGIT_2,
  DIGIT_3,
  DIGIT_0,
  DIGIT_4,
  DIGIT_5,
  DIGIT_6,
  DIGIT_7,
  DIGIT_8,
  DIGIT_9,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
};

// Standard gamepad buttons, named by position rather than by label. Triggers
// are not buttons: they arrive as axes 4 and 5.
enum class GamepadButton {
  UNKNOWN,
  SOUTH,
  EAST,
  WEST,
  NORTH,
  DPAD_UP,
  DPAD_DOWN,
  DPAD_LEFT,
  DPAD_RIGHT,
  LEFT_SHOULDER,
  RIGHT_SHOULDER,
  BACK,
  START,
  LEFT_STICK,
  RIGHT_STICK,
  GUIDE,
};

// The modifier keys held while an input event was generated: a bit-flag set
// in the platform's own bit layout. Building one from an integer keeps every
// bit, so a backend passes the native mask straight through:
// `Modifiers{mask}`.
enum class Modifiers : std::uint32_t {
  NONE = 0,
  SHIFT = 1,
  CTRL = 2,
  ALT = 4,
  GUI = 8,
};

constexpr Modifiers operator|(Modifiers a, Modifiers b) {
  return Modifiers{static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b)};
}
constexpr Modifiers operator&(Modifiers a, Modifiers b) {
  return Modifiers{static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b)};
}
constexpr Modifiers operator^(Modifiers a, Modifiers b) {
  return Modifiers{static_cast<std::uint32_t>(a) ^ static_cast<std::uint32_t>(b)};
}
constexpr Modifiers& operator|=(Modifiers& a, Modifiers b) { return a = a | b; }
constexpr Modifiers& operator&=(Modifiers& a, Modifiers b) { return a = a & b; }
// The mask as a plain integer.
constexpr std::uint32_t to_int(Modifiers m) { return static_cast<std::uint32_t>(m); }
// True when every bit of `flag` is set in `set` (has(SHIFT|CTRL, CTRL)).
constexpr bool has(Modifiers set, Modifiers flag) { return (set & flag) == flag && flag != Modifiers::NONE; }

// Text values ("key_down", "return", "south").
std::string_view to_value(EventType type);
std::string_view to_value(Key key);
std::string_view to_value(GamepadButton button);

// Every member, in declaration order.
std::span<const EventType> all_event_types();
std::span<const Key> all_keys();
std::span<const GamepadButton> all_gamepad_buttons();

// The EventType whose value is exactly `value` (case-sensitive). Any other
// text is a value error: std::invalid_argument "'<value>' is not a valid
// EventType". Backends that want UNKNOWN instead use find_event_type.
EventType event_type_from_value(std::string_view value);
std::optional<EventType> find_event_type(std::string_view value);

// Resolves a key name from a backend or from the player's bindings; never
// fails. Absent or empty: UNKNOWN. Otherwise the whole name is lower-cased and
// every blank becomes an underscore (no trimming: "space " is "space_"), then
// the whole result is replaced by its alias ("enter" -> "return", "esc" ->
// "escape", "del" -> "delete"), and the member with that value is returned,
// UNKNOWN when there is none.
Key key_from_name(std::optional<std::string_view> name);

// Resolves a native gamepad button name; never fails. The name must equal a
// member's value exactly (no case folding, no aliases); anything else,
// including an absent or empty name, gives UNKNOWN.
GamepadButton gamepad_button_from_name(std::optional<std::string_view> name);

// The optional fields of an event, for building one with designated
// initialisers: Event(EventType::KEY_DOWN, {.key = Key::A}). Fields left out
// take their defaults. (The class-type members spell out `{}` so that g++
// does not warn about the fields a designated initialiser leaves out.)
struct EventFields {
  Key key = Key::UNKNOWN;
  Modifiers modifiers = Modifiers::NONE;
  std::string text{};
  int composition_start = 0;
  int composition_length = 0;
  std::optional<std::int64_t> gamepad_id{};
  GamepadButton button = GamepadButton::UNKNOWN;
  std::optional<int> axis{};
  std::optional<double> value{};
  std::optional<std::pair<int, int>> hat{};
  std::optional<std::uint64_t> timestamp_ms{};
  std::string device_name{};
  std::string device_guid{};

  bool operator==(const EventFields&) const = default;
};

// One platform event: an immutable value. Its type is required; its other
// fields are read-only once built. Which fields carry meaning depends on the
// type:
//   KEY_DOWN/KEY_UP: key, modifiers; TEXT_INPUT: text; TEXT_EDITING: text,
//   composition_start, composition_length; GAMEPAD_BUTTON_*: gamepad_id,
//   button; GAMEPAD_AXIS_MOTION: gamepad_id, axis (0 left X, 1 left Y, 2
//   right X, 3 right Y, 4 left trigger, 5 right trigger), value (sticks -1..1
//   with negative Y up, triggers 0..1); GAMEPAD_HAT_MOTION: gamepad_id, hat;
//   GAMEPAD_CONNECTED: gamepad_id, device_name, device_guid;
//   GAMEPAD_DISCONNECTED and JOYSTICK_*: gamepad_id; WINDOW_FOCUS_LOST: none.
// Platform events also carry timestamp_ms. Two events are equal when every
// field is equal; std::hash covers every field.
class Event {
 public:
  explicit Event(EventType type, EventFields fields = {}) : type_(type), f_(std::move(fields)) {}

  EventType type() const { return type_; }
  Key key() const { return f_.key; }
  Modifiers modifiers() const { return f_.modifiers; }
  const std::string& text() const { return f_.text; }
  int composition_start() const { return f_.composition_start; }
  int composition_length() const { return f_.composition_length; }
  std::optional<std::int64_t> gamepad_id() const { return f_.gamepad_id; }
  GamepadButton button() const { return f_.button; }
  std::optional<int> axis() const { return f_.axis; }
  std::optional<double> value() const { return f_.value; }
  std::optional<std::pair<int, int>> hat() const { return f_.hat; }
  std::optional<std::uint64_t> timestamp_ms() const { return f_.timestamp_ms; }
  const std::string& device_name() const { return f_.device_name; }
  const std::string& device_guid() const { return f_.device_guid; }
  // Every field but the type, e.g. to build a changed copy.
  const EventFields& fields() const { return f_; }

  bool operator==(const Event&) const = default;

 private:
  EventType type_;
  EventFields f_;
};

// One frame's events, oldest first.
using EventBatch = std::vector<Event>;

// Readable forms for test failures and logs.
std::ostream& operator<<(std::ostream& out, EventType type);
std::ostream& operator<<(std::ostream& out, Key key);
std::ostream& operator<<(std::ostream& out, GamepadButton button);
std::ostream& operator<<(std::ostream& out, Modifiers modifiers);
std::ostream& operator<<(std::ostream& out, const Event& event);

}  // namespace tessal::platform

template <>
struct std::hash<tessal::platform::Event> {
  std::size_t operator()(const tessal::platform::Event& event) const noexcept;
};
