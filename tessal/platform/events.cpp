/*
 * Ties each enumerator to its text through three constant tables and builds every conversion on
 * them. Enumerator to text is an index into a table, which works only because a compile-time check
 * holds each row at its enumerator's number; text to enumerator is a linear scan. Key names are
 * normalised before the scan, while button and event-type texts must match exactly. The stream
 * operators print through the same tables, and the Event hash at the end covers the fields that
 * equality compares.
 */
#include "tessal/platform/events.hpp"

#include <array>
#include <stdexcept>

namespace tessal::platform {
namespace {

// One table row. The text views a string literal, so what to_value returns stays valid for the
// whole run.
template <typename E>
struct Member {
  E member;
  std::string_view value;
};

// Tables in declaration order; the enumerators' numeric values are their
// indexes, which to_value relies on.
constexpr std::array<Member<EventType>, 15> kEventTypes{{
    {EventType::QUIT, "quit"},
    {EventType::KEY_DOWN, "key_down"},
    {EventType::KEY_UP, "key_up"},
    {EventType::TEXT_INPUT, "text_input"},
    {EventType::TEXT_EDITING, "text_editing"},
    {EventType::GAMEPAD_BUTTON_DOWN, "gamepad_button_down"},
    {EventType::GAMEPAD_BUTTON_UP, "gamepad_button_up"},
    {EventType::GAMEPAD_AXIS_MOTION, "gamepad_axis_motion"},
    {EventType::GAMEPAD_HAT_MOTION, "gamepad_hat_motion"},
    {EventType::GAMEPAD_CONNECTED, "gamepad_connected"},
    {EventType::GAMEPAD_DISCONNECTED, "gamepad_disconnected"},
    {EventType::JOYSTICK_CONNECTED, "joystick_connected"},
    {EventType::JOYSTICK_DISCONNECTED, "joystick_disconnected"},
    {EventType::WINDOW_FOCUS_LOST, "window_focus_lost"},
    {EventType::UNKNOWN, "unknown"},
}};

// A digit's text is the bare character, so "1" finds DIGIT_1 and "digit_1" finds nothing. A key
// inserted in the enum needs its row at the same position here and a larger array size.
constexpr std::array<Member<Key>, 60> kKeys{{
    {Key::UNKNOWN, "unknown"},
    {Key::RETURN, "return"},
    {Key::ESCAPE, "escape"},
    {Key::BACKSPACE, "backspace"},
    {Key::DELETE, "delete"},
    {Key::TAB, "tab"},
    {Key::HOME, "home"},
    {Key::END, "end"},
    {Key::UP, "up"},
    {Key::DOWN, "down"},
    {Key::LEFT, "left"},
    {Key::RIGHT, "right"},
    {Key::SPACE, "space"},
    {Key::APOSTROPHE, "apostrophe"},
    {Key::DIGIT_1, "1"},
    {Key::DIGIT_2, "2"},
    {Key::DIGIT_3, "3"},
    {Key::DIGIT_0, "0"},
    {Key::DIGIT_4, "4"},
    {Key::DIGIT_5, "5"},
    {Key::DIGIT_6, "6"},
    {Key::DIGIT_7, "7"},
    {Key::DIGIT_8, "8"},
    {Key::DIGIT_9, "9"},
    {Key::A, "a"},
    {Key::B, "b"},
    {Key::C, "c"},
    {Key::D, "d"},
    {Key::E, "e"},
    {Key::F, "f"},
    {Key::G, "g"},
    {Key::H, "h"},
    {Key::I, "i"},
    {Key::J, "j"},
    {Key::K, "k"},
    {Key::L, "l"},
    {Key::M, "m"},
    {Key::N, "n"},
    {Key::O, "o"},
    {Key::P, "p"},
    {Key::Q, "q"},
    {Key::R, "r"},
    {Key::S, "s"},
    {Key::T, "t"},
    {Key::U, "u"},
    {Key::V, "v"},
    {Key::W, "w"},
    {Key::X, "x"},
    {Key::Y, "y"},
    {Key::Z, "z"},
    {Key::F1, "f1"},
    {Key::F2, "f2"},
    {Key::F3, "f3"},
    {Key::F4, "f4"},
    {Key::F5, "f5"},
    {Key::F6, "f6"},
    {Key::F7, "f7"},
    {Key::F8, "f8"},
    {Key::F9, "f9"},
    {Key::F10, "f10"},
}};

// UNKNOWN has a row of its own, so looking up "unknown" succeeds, with the same result the name
// lookup gives for a miss.
constexpr std::array<Member<GamepadButton>, 16> kButtons{{
    {GamepadButton::UNKNOWN, "unknown"},
    {GamepadButton::SOUTH, "south"},
    {GamepadButton::EAST, "east"},
    {GamepadButton::WEST, "west"},
    {GamepadButton::NORTH, "north"},
    {GamepadButton::DPAD_UP, "dpad_up"},
    {GamepadButton::DPAD_DOWN, "dpad_down"},
    {GamepadButton::DPAD_LEFT, "dpad_left"},
    {GamepadButton::DPAD_RIGHT, "dpad_right"},
    {GamepadButton::LEFT_SHOULDER, "left_shoulder"},
    {GamepadButton::RIGHT_SHOULDER, "right_shoulder"},
    {GamepadButton::BACK, "back"},
    {GamepadButton::START, "start"},
    {GamepadButton::LEFT_STICK, "left_stick"},
    {GamepadButton::RIGHT_STICK, "right_stick"},
    {GamepadButton::GUIDE, "guide"},
}};

// Row i must hold the enumerator numbered i. With rows 17 and 18 of kKeys swapped, index 17 would
// hold DIGIT_4, which is 18, and the result is false. A row left out at the end is caught too: the
// array fills it with member 0, which differs from its index. The loop walks rows, not
// enumerators, so an enumerator appended to an enum still needs its row added by hand.
template <typename E, std::size_t N>
constexpr bool indexes_match(const std::array<Member<E>, N>& table) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].member) != i) return false;
  }
  return true;
}
// Checked while compiling, so a misordered table stops the build instead of giving wrong names at
// run time.
static_assert(indexes_match(kEventTypes) && indexes_match(kKeys) && indexes_match(kButtons));

// Copies the member column into a function-local static, because a span owns nothing and needs
// storage that outlives the call. There is one static per pair of E and N, filled from the first
// table passed: a second table with the same enum and size would get the first one's members.
template <typename E, std::size_t N>
std::span<const E> members_of(const std::array<Member<E>, N>& table) {
  static const std::array<E, N> members = [&] {
    std::array<E, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = table[i].member;
    return out;
  }();
  return members;
}

// Compares whole texts, case included, and returns nullopt on a miss so that each caller picks its
// own fallback.
template <typename E, std::size_t N>
std::optional<E> find_value(const std::array<Member<E>, N>& table, std::string_view value) {
  for (const auto& m : table) {
    if (m.value == value) return m.member;
  }
  return std::nullopt;
}

// The only key aliases; they replace the whole normalised name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kKeyAliases{{
    {"enter", "return"},
    {"esc", "escape"},
    {"del", "delete"},
}};

}  // namespace

// at() checks the range, so a number cast to the enum without a row, such as 15 for EventType,
// throws std::out_of_range instead of reading past the table.
std::string_view to_value(EventType type) { return kEventTypes.at(static_cast<std::size_t>(type)).value; }
std::string_view to_value(Key key) { return kKeys.at(static_cast<std::size_t>(key)).value; }
std::string_view to_value(GamepadButton button) {
  return kButtons.at(static_cast<std::size_t>(button)).value;
}

std::span<const EventType> all_event_types() { return members_of(kEventTypes); }
std::span<const Key> all_keys() { return members_of(kKeys); }
std::span<const GamepadButton> all_gamepad_buttons() { return members_of(kButtons); }

std::optional<EventType> find_event_type(std::string_view value) { return find_value(kEventTypes, value); }

EventType event_type_from_value(std::string_view value) {
  // The text "unknown" is a real member's value and returns UNKNOWN; only text without a row
  // reaches the throw.
  if (auto found = find_event_type(value)) return *found;
  throw std::invalid_argument("'" + std::string(value) + "' is not a valid EventType");
}

// "ENTER" becomes "enter", then by alias "return", and gives Key::RETURN. "Page Up" becomes
// "page_up", matches no alias and no row, and gives UNKNOWN.
Key key_from_name(std::optional<std::string_view> name) {
  if (!name || name->empty()) return Key::UNKNOWN;
  std::string normalised(*name);
  for (char& c : normalised) {
    // Plain ASCII arithmetic, independent of the locale: 'E' - 'A' + 'a' is 'e'. Bytes outside A
    // to Z, including those of multi-byte characters, are left alone.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') c = '_';
  }
  // Must follow the folding, since the aliases are stored in lower case. The break ends the search
  // after one replacement, so aliases do not chain.
  for (const auto& [alias, target] : kKeyAliases) {
    if (normalised == alias) {
      normalised = target;
      break;
    }
  }
  return find_value(kKeys, normalised).value_or(Key::UNKNOWN);
}

GamepadButton gamepad_button_from_name(std::optional<std::string_view> name) {
  if (!name || name->empty()) return GamepadButton::UNKNOWN;
  return find_value(kButtons, *name).value_or(GamepadButton::UNKNOWN);
}

// The part after the dot is the text value, not the C++ spelling: KEY_DOWN prints as
// EventType.key_down, and Key::DIGIT_1 as Key.1.
std::ostream& operator<<(std::ostream& out, EventType type) { return out << "EventType." << to_value(type); }
std::ostream& operator<<(std::ostream& out, Key key) { return out << "Key." << to_value(key); }
std::ostream& operator<<(std::ostream& out, GamepadButton button) {
  return out << "GamepadButton." << to_value(button);
}
// Prints the number rather than flag names, so bits without a name still show. SHIFT with CTRL
// gives Modifiers(3).
std::ostream& operator<<(std::ostream& out, Modifiers modifiers) {
  return out << "Modifiers(" << to_int(modifiers) << ")";
}

// Fields at their defaults are left out to keep the line short: a press of A with SHIFT prints as
// Event(key_down, key=a, modifiers=1).
std::ostream& operator<<(std::ostream& out, const Event& e) {
  out << "Event(" << to_value(e.type());
  if (e.key() != Key::UNKNOWN) out << ", key=" << to_value(e.key());
  if (e.modifiers() != Modifiers::NONE) out << ", modifiers=" << to_int(e.modifiers());
  if (!e.text().empty()) out << ", text=\"" << e.text() << '"';
  // Either number alone brings out both, so a selection of 2 from the start prints as 0+2.
  if (e.composition_start() || e.composition_length()) {
    out << ", composition=" << e.composition_start() << "+" << e.composition_length();
  }
  if (e.gamepad_id()) out << ", gamepad_id=" << *e.gamepad_id();
  if (e.button() != GamepadButton::UNKNOWN) out << ", button=" << to_value(e.button());
  // Tests presence, not the number, so axis 0 is printed; the same goes for the other optional
  // fields.
  if (e.axis()) out << ", axis=" << *e.axis();
  if (e.value()) out << ", value=" << *e.value();
  if (e.hat()) out << ", hat=(" << e.hat()->first << ", " << e.hat()->second << ")";
  if (e.timestamp_ms()) out << ", timestamp_ms=" << *e.timestamp_ms();
  if (!e.device_name().empty()) out << ", device_name=\"" << e.device_name() << '"';
  if (!e.device_guid().empty()) out << ", device_guid=\"" << e.device_guid() << '"';
  return out << ")";
}

}  // namespace tessal::platform

namespace {
// Boost's hash_combine mixing step, widened to 64 bits.
void mix(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// Mixes in presence first, so an empty optional (one step, 0) takes a different path from one that
// holds 0 (a 1, then the hash of 0).
template <typename T>
void mix_optional(std::size_t& seed, const std::optional<T>& v) {
  mix(seed, v.has_value());
  if (v) mix(seed, std::hash<T>{}(*v));
}
}  // namespace

// Equal events must hash equally, so only fields that operator== compares may go in. That operator
// is defaulted and picks up a new EventFields member by itself, whereas this list has to be
// extended by hand. Each step depends on the seed so far, so the order of the calls is part of the
// result.
std::size_t std::hash<tessal::platform::Event>::operator()(const tessal::platform::Event& e) const noexcept {
  std::size_t seed = 0;
  mix(seed, static_cast<std::size_t>(e.type()));
  mix(seed, static_cast<std::size_t>(e.key()));
  mix(seed, tessal::platform::to_int(e.modifiers()));
  mix(seed, std::hash<std::string>{}(e.text()));
  mix(seed, std::hash<int>{}(e.composition_start()));
  mix(seed, std::hash<int>{}(e.composition_length()));
  mix_optional(seed, e.gamepad_id());
  mix(seed, static_cast<std::size_t>(e.button()));
  mix_optional(seed, e.axis());
  mix_optional(seed, e.value());
  // The standard library has no hash for std::pair, so the two halves are mixed in separately
  // after the presence flag.
  mix(seed, e.hat().has_value());
  if (e.hat()) {
    mix(seed, std::hash<int>{}(e.hat()->first));
    mix(seed, std::hash<int>{}(e.hat()->second));
  }
  mix_optional(seed, e.timestamp_ms());
  mix(seed, std::hash<std::string>{}(e.device_name()));
  mix(seed, std::hash<std::string>{}(e.device_guid()));
  return seed;
}
