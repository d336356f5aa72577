/*
 * Turns the stored control settings into a spoken list of targets and lets the player add a
 * control to one of them. Choosing an entry arms a capture: capture_target_ is set and a time-out
 * is scheduled, and incoming events are then diverted from menu navigation to capture(). An
 * accepted control goes through confirm_capture(), which reads the old holder, saves, ends the
 * capture, rebuilds the entries and speaks the result, in that order. The keyboard and gamepad
 * variants supply the targets, the current bindings and the rule that turns an event into a
 * physical name. The keyboard variant also spreads its bindings over two settings sections, which
 * its save keeps exclusive of each other.
 */
#include "game_client/game_components/menus/bindings_menu.hpp"

#include <algorithm>
#include <cctype>

#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"

namespace game_client::game_components::menus {

namespace {

using tessal::core::i18n::_;
using tessal::core::i18n::N_;
using tessal::platform::Event;
using tessal::platform::EventType;
using tessal::platform::GamepadButton;
using tessal::platform::Key;
using tessal::platform::Modifiers;

using tessal::core::output::speak;

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: std::tolower is undefined for a negative char other than
  // EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The stored text of what a target binds.
std::string stored_value(const Bound& value) {
  // Action names are stored in lower case, so ATTACK is written as "attack"; an axis name is
  // written exactly as it is held.
  if (const auto* action = std::get_if<input::Action>(&value)) return lower(input::action_name(*action));
  return std::get<std::string>(value);
}

// How the warning names the previous holder: an action by its label, an axis
// by its name with blanks ("strafe left").
std::string holder_label(const Bound& value) {
  if (const auto* action = std::get_if<input::Action>(&value)) return input::action_label(*action);
  std::string name = std::get<std::string>(value);
  for (char& c : name) {
    if (c == '_') c = ' ';
  }
  return name;
}

void reload_input() {
  // Without an input manager the stored settings still change; there are just no live tables to
  // refresh.
  if (auto* manager = vadavoru::input_manager()) manager->reload_bindings();
}

tessal::core::FrameScheduler* scheduler_if_running() {
  // Null until the game is set up. Callers then skip scheduling or cancelling, so a menu can be
  // built and destroyed without a running controller.
  return vadavoru::is_set_up() ? &vadavoru::gamecontroller().scheduler() : nullptr;
}

}  // namespace

std::string Target::label() const {
  if (const auto* action = std::get_if<input::Action>(&value)) return input::action_label(*action);
  // An axis name takes the action label's rule: "strafe_left" -> "Strafe Left".
  std::string out;
  bool start = true;
  for (char c : std::get<std::string>(value)) {
    if (c == '_') {
      out += ' ';
      start = true;
    } else {
      out += static_cast<char>(start ? std::toupper(static_cast<unsigned char>(c)) : c);
      start = false;
    }
  }
  return out;
}

// Builds the physical name as modifiers, then key. Ctrl is put before Shift whatever the order of
// pressing, so one combination has one spelling: a key valued "a" with both held gives
// "ctrl_shift_a".
std::optional<std::string> keyboard_capture_name(const Event& event) {
  if (event.type() != EventType::KEY_DOWN || event.key() == Key::UNKNOWN) return std::nullopt;
  std::string name(tessal::platform::to_value(event.key()));
  // A key value made only of digits gets a prefix, so "5" becomes "digit_5", or "shift_digit_5"
  // with Shift held.
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    name = "digit_" + name;
  }
  std::string prefix;
  if (tessal::platform::has(event.modifiers(), Modifiers::CTRL)) prefix += "ctrl_";
  if (tessal::platform::has(event.modifiers(), Modifiers::SHIFT)) prefix += "shift_";
  // Left and right without Ctrl or Shift are named "plain_", which keeps the bare arrow distinct
  // from its modified forms. Other modifiers are not looked at here, so they do not change the
  // name.
  if ((event.key() == Key::LEFT || event.key() == Key::RIGHT) && prefix.empty()) prefix = "plain_";
  return prefix + name;
}

// Stick clicks and unknown buttons are refused, and a trigger counts as a control only once its
// axis value reaches TRIGGER_PRESS. Lighter pulls and the motion of other axes give nothing, so
// the capture goes on waiting.
std::optional<std::string> gamepad_capture_name(const Event& event) {
  if (event.type() == EventType::GAMEPAD_BUTTON_DOWN) {
    const GamepadButton b = event.button();
    if (b == GamepadButton::UNKNOWN || b == GamepadButton::LEFT_STICK || b == GamepadButton::RIGHT_STICK) {
      return std::nullopt;
    }
    return std::string(tessal::platform::to_value(b));
  }
  if (event.type() == EventType::GAMEPAD_AXIS_MOTION && event.value() &&
      *event.value() >= input::InputManager::TRIGGER_PRESS) {
    if (event.axis() == 4) return std::string("left_trigger");
    if (event.axis() == 5) return std::string("right_trigger");
  }
  return std::nullopt;
}

BindingMenu::BindingMenu(std::string section_name, std::string title)
    : section_name_(std::move(section_name)), title_(std::move(title)) {}

// The scheduled task holds a raw pointer to this menu, so it has to be cancelled here or it could
// run on a destroyed object.
BindingMenu::~BindingMenu() {
  if (timeout_) {
    if (auto* s = scheduler_if_running()) s->cancel(*timeout_);
  }
}

void BindingMenu::open() {
  for (const auto& option : entries()) add(option);
  speak(_(title_));
}

std::vector<Target> BindingMenu::targets() const {
  std::vector<Target> out;
  // Each target is made in place: g++ 12 misreads a moved variant's unused
  // string alternative as uninitialised.
  for (input::Action action : input::all_actions()) out.emplace_back().value = action;
  return out;
}

std::vector<tessal::ui::MenuOption> BindingMenu::entries() {
  std::vector<tessal::ui::MenuOption> out;
  for (const Target& target : targets()) {
    // The target is captured by value because the vector from targets() is gone by the time the
    // entry is chosen.
    out.push_back(callback_item(describe(target), [this, target] { start_capture(target); }, true));
  }
  out.push_back(callback_item(_("Restore defaults"), [this] { restore(); }, true));
  out.push_back(scene_item(_("Go back"), kBackMenu));
  return out;
}

std::string BindingMenu::describe(const Target& target) {
  std::string controls;
  // The table is read again for each entry and scanned in full, since several physical controls
  // may share one target; they are joined in table order.
  for (const auto& [physical, bound] : effective_bindings()) {
    if (bound != target.value) continue;
    if (!controls.empty()) controls += _(", ");
    controls += input::physical_label(physical);
  }
  if (controls.empty()) controls = _("Unassigned");
  return _(target.label()) + ": " + controls;
}

void BindingMenu::start_capture(const Target& target) {
  capture_target_ = target;
  if (auto* s = scheduler_if_running()) {
    // Starting again while a capture waits replaces the old time-out, so the new capture gets the
    // full ten seconds.
    if (timeout_) s->cancel(*timeout_);
    timeout_ = s->call_later(kCaptureTimeoutSeconds, [this] {
      // The handle is dropped first because this task is already running; end_capture() would
      // otherwise try to cancel it.
      timeout_.reset();
      if (capture_target_) end_capture(true);
    });
  }
  speak(_("Press the button or key you want to use for this action"));
}

void BindingMenu::end_capture(bool speak_cancelled) {
  capture_target_.reset();
  if (timeout_) {
    if (auto* s = scheduler_if_running()) s->cancel(*timeout_);
    timeout_.reset();
  }
  if (speak_cancelled) speak(_("Capture cancelled"));
}

void BindingMenu::handle_event(const Event& event) {
  if (capture_target_) {
    capture(event);
    return;
  }
  Menu::handle_event(event);
}

void BindingMenu::handle_events(const tessal::core::EventBatch& events) {
  std::size_t i = 0;
  // Events while a capture waits go to it, one by one; the rest of the batch
  // after it ended takes the menu's own way (stick tracking included).
  for (; i < events.size() && capture_target_; ++i) capture(events[i]);
  // With no capture waiting the batch is passed on whole. If the capture ends on the first of
  // three events, i is 1 and the menu receives the last two; if the capture consumed everything,
  // the menu receives nothing.
  if (i == 0) {
    Menu::handle_events(events);
  } else if (i < events.size()) {
    Menu::handle_events(tessal::core::EventBatch(events.begin() + static_cast<std::ptrdiff_t>(i), events.end()));
  }
}

void BindingMenu::capture(const Event& event) {
  // Escape is tested before the variant's rule, which would accept it as an ordinary key.
  if (event.type() == EventType::KEY_DOWN && event.key() == Key::ESCAPE) {
    end_capture(true);
    return;
  }
  if (auto physical = capture_physical(event)) confirm_capture(*physical);
}

void BindingMenu::confirm_capture(const std::string& physical) {
  // Needs a waiting capture. The target is copied because end_capture() empties capture_target_
  // while the message below still needs it.
  const Target target = *capture_target_;
  const auto bindings = effective_bindings();
  const Bound* previous = bindings.find(physical);
  // The previous holder is taken from the table read before saving, as afterwards the control
  // already belongs to the new target.
  const std::optional<Bound> before = previous ? std::optional<Bound>(*previous) : std::nullopt;
  const bool saved = save(physical, target);
  end_capture(false);
  refresh_options();
  // A change that could not be saved is not confirmed: the settings' notice
  // says why.
  if (!saved) return;
  std::string message = _("Change confirmed");
  // Binding a control again to the target that already holds it is confirmed without a warning.
  if (before && *before != target.value) {
    message += ". " + std::string(_("Warning: ")) + input::physical_label(physical) + _(" was assigned to ") +
               holder_label(*before);
  }
  speak(message);
}

bool BindingMenu::save(const std::string& physical, const Target& target) {
  bool saved = input::save_binding(section_name_, physical, stored_value(target.value));
  if (section_name_ == input::kKeyboardSection) {
    // A key must not stay bound in both keyboard sections, so the sibling section gets "none" for
    // it. The call stands left of && so that it runs even when the first write failed.
    saved = input::save_binding(input::kKeyboardAxesSection, physical, "none") && saved;
  } else if (section_name_ == input::kKeyboardAxesSection) {
    saved = input::save_binding(input::kKeyboardSection, physical, "none") && saved;
  }
  reload_input();
  return saved;
}

void BindingMenu::refresh_options() {
  clear();
  for (const auto& option : entries()) add(option);
}

void BindingMenu::restore() {
  bool saved = true;
  // Same order as in save: every section is restored even after one fails, and success is
  // announced only if all of them were written.
  for (const auto& section : restored_sections()) saved = input::restore_defaults(section) && saved;
  reload_input();
  refresh_options();
  if (saved) speak(_("Default controls restored"));
}

KeyboardBindingsMenu::KeyboardBindingsMenu() : BindingMenu(input::kKeyboardSection, N_("Keyboard controls")) { open(); }

std::vector<Target> KeyboardBindingsMenu::targets() const {
  auto out = BindingMenu::targets();
  for (const auto& axis : input::axis_names()) out.push_back(Target{axis, true});
  return out;
}

// Actions and axes are merged into one table, so the lookup of a previous holder finds either
// kind.
input::BindingTable<Bound> KeyboardBindingsMenu::effective_bindings() const {
  input::BindingTable<Bound> out;
  for (const auto& [physical, action] : input::configured_keyboard_bindings()) out.set(physical, action);
  for (const auto& [physical, axis] : input::configured_keyboard_axes()) out.set(physical, axis);
  return out;
}

std::optional<std::string> KeyboardBindingsMenu::capture_physical(const Event& event) const {
  return keyboard_capture_name(event);
}

bool KeyboardBindingsMenu::save(const std::string& physical, const Target& target) {
  // The section follows the target for this save only.
  const std::string kept = section_name_;
  // The base save picks both the section to write and the sibling to clear from section_name_.
  // Binding a key to the axis "strafe_left" therefore writes the axes section and puts "none" in
  // the action section.
  section_name_ = target.axis ? input::kKeyboardAxesSection : input::kKeyboardSection;
  bool saved = false;
  try {
    saved = BindingMenu::save(physical, target);
  } catch (...) {
    // The name is put back on an exception too, or later saves would start from the wrong section.
    section_name_ = kept;
    throw;
  }
  section_name_ = kept;
  return saved;
}

std::vector<std::string> KeyboardBindingsMenu::restored_sections() const {
  return {input::kKeyboardSection, input::kKeyboardAxesSection};
}

GamepadBindingsMenu::GamepadBindingsMenu() : BindingMenu(input::kGamepadSection, N_("Controller controls")) { open(); }

input::BindingTable<Bound> GamepadBindingsMenu::effective_bindings() const {
  input::BindingTable<Bound> out;
  for (const auto& [physical, action] : input::configured_gamepad_bindings()) out.set(physical, action);
  return out;
}

std::optional<std::string> GamepadBindingsMenu::capture_physical(const Event& event) const {
  return gamepad_capture_name(event);
}

}  // namespace game_client::game_components::menus
