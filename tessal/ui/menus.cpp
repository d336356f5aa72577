/*
 * Turns keyboard, button and stick events into focus moves or keys for the focused item, and turns
 * that item's answer into the running state. Events enter through handle_event or handle_events,
 * and handle_navigation_key is the single dispatch point that stick pushes and the repeats from
 * update() also use. A key for an item sets pending_ and opens a fresh held_ batch; apply_answer
 * ends the wait, and release_held passes on what gathered meanwhile. Because an action can destroy
 * the menu, code that runs one takes a weak lifetime() handle first and tests it before touching a
 * member again.
 */
#include "tessal/ui/menus.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "tessal/core/game_controller.hpp"

namespace tessal::ui {

using platform::EventType;
using platform::GamepadButton;
using platform::Key;

namespace {

// The "type" value as the error line shows it.
std::string describe(const OptionValue& value) {
  if (const auto* v = std::get_if<std::string>(&value)) return *v;
  if (const auto* v = std::get_if<bool>(&value)) return *v ? "True" : "False";
  if (const auto* v = std::get_if<std::int64_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::get_if<double>(&value)) return std::to_string(*v);
  if (std::holds_alternative<std::monostate>(value)) return "None";
  return "<callable>";
}

// Lets a pad share the keyboard's path: SOUTH acts as RETURN and EAST as ESCAPE. A button without
// an entry gives no value, and handle_event then ignores it.
std::optional<Key> key_for_button(GamepadButton button) {
  switch (button) {
    case GamepadButton::DPAD_UP:
      return Key::UP;
    case GamepadButton::DPAD_DOWN:
      return Key::DOWN;
    case GamepadButton::DPAD_LEFT:
      return Key::LEFT;
    case GamepadButton::DPAD_RIGHT:
      return Key::RIGHT;
    case GamepadButton::SOUTH:
      return Key::RETURN;
    case GamepadButton::EAST:
      return Key::ESCAPE;
    default:
      return std::nullopt;
  }
}

}  // namespace

// Screen the centre out before calling: (0, 0) passes the first test and comes out as UP. On a tie
// the vertical axis wins, so (0.5, 0.5) is DOWN and (0.5, -0.5) is UP.
Key resolve_menu_direction(double x, double y) {
  if (std::fabs(y) >= std::fabs(x)) return y > 0 ? Key::DOWN : Key::UP;
  return x > 0 ? Key::RIGHT : Key::LEFT;
}

Menu::Menu(const std::vector<MenuOption>& option_list, MenuFunction escape, const std::string& move_sound,
           const std::string& select_sound, std::string group, tessal_core::Clock* clock)
    : sound_group(std::move(group)),
      escape_func(std::move(escape)),
      clock_(clock != nullptr ? *clock : tessal_core::system_clock()) {
  // Items are built in list order and a failed one leaves no gap: three options with a bad second
  // one give total 2. sound_group is already initialised here, which matters because
  // build_from_option reads it as the default group.
  for (const MenuOption& option : option_list) {
    if (auto item = build_from_option(option, AddKind::kCreate, &move_sound, &select_sound)) {
      options.push_back(std::move(item));
    }
  }
  total = static_cast<std::int64_t>(options.size());
  // No pause after construction: the loop's next frame comes soon enough,
  // and a pause here would only stall every other part of the frame.
}

Menu::~Menu() = default;

std::shared_ptr<MenuItem> Menu::build_from_option(const MenuOption& option, AddKind kind,
                                                  const std::string* move_sound,
                                                  const std::string* select_sound) {
  const OptionValue* type_value = option.find("type");
  // Worked out before the try block so that the error line can show it. An integer type of 7 is
  // reported as '7', with the message that the type must be a text.
  const std::string type_shown = type_value ? describe(*type_value) : "MenuItem";
  try {
    std::string type = "MenuItem";
    if (type_value != nullptr) {
      const auto* name = std::get_if<std::string>(type_value);
      if (name == nullptr) throw std::invalid_argument("the item type must be a text");
      type = *name;
    }
    // The caller's option stays untouched; defaults go into this copy, and only where the key is
    // absent, so an item's own sounds and group win over the menu's.
    MenuOption filled = option;
    // Only kCreate reads the two sound pointers, so they must not be null for that kind; add() and
    // insert() pass null and leave the sounds to the item's own defaults.
    if (kind == AddKind::kCreate) {
      if (!filled.has("move_sound")) filled.set("move_sound", *move_sound);
      if (!filled.has("select_sound")) filled.set("select_sound", *select_sound);
    }
    if (!filled.has("sound_group")) filled.set("sound_group", sound_group);
    return make_menu_item(type, MenuItemOptions::from_option(filled));
  } catch (const std::exception& error) {
    const char* prefix = kind == AddKind::kCreate ? "Error creating menu item of type '"
                         : kind == AddKind::kAdd  ? "Error adding menu item of type '"
                                                  : "Error inserting menu item of type '";
    std::cout << prefix << type_shown << "': " << error.what() << std::endl;
    return nullptr;
  }
}

void Menu::place(std::shared_ptr<MenuItem> item, std::optional<std::int64_t> index) {
  const auto n = static_cast<std::int64_t>(options.size());
  std::int64_t at = n;
  if (index) {
    // A negative index counts from the end, and the new item goes before the one found there. With
    // 5 items, -2 becomes 3, leaving two items after the new one; with 1 item it becomes -1 and is
    // clamped to 0. An index past the end appends.
    at = *index < 0 ? *index + n : *index;
    at = std::clamp<std::int64_t>(at, 0, n);
  }
  options.insert(options.begin() + at, std::move(item));
  ++total;
}

void Menu::add(const MenuOption& option) {
  if (auto item = build_from_option(option, AddKind::kAdd, nullptr, nullptr))
    place(std::move(item), std::nullopt);
}

void Menu::insert(const MenuOption& option, std::int64_t index) {
  if (auto item = build_from_option(option, AddKind::kInsert, nullptr, nullptr))
    place(std::move(item), index);
}

namespace {

// The text and function arguments replace whatever `options` held in those fields, while a sound
// group already set there is kept.
MenuItemOptions with(MenuItemOptions options, std::string text, MenuFunction function,
                     const std::string& group) {
  options.text = std::move(text);
  options.function = std::move(function);
  if (!options.sound_group) options.sound_group = group;
  return options;
}

}  // namespace

void Menu::add_menu_item(std::string text, MenuFunction function, MenuItemOptions opts) {
  place(std::make_shared<MenuItem>(with(std::move(opts), std::move(text), std::move(function), sound_group)),
        std::nullopt);
}

void Menu::insert_menu_item(std::int64_t index, std::string text, MenuFunction function,
                            MenuItemOptions opts) {
  place(std::make_shared<MenuItem>(with(std::move(opts), std::move(text), std::move(function), sound_group)),
        index);
}

void Menu::add_text_item(std::string text, MenuItemOptions opts) {
  // The function is taken out first because with() overwrites that field. Moving opts and
  // opts.function within one call would also leave it open which move happens first, and the
  // function could be lost.
  MenuFunction function = std::move(opts.function);
  place(std::make_shared<TextItem>(with(std::move(opts), std::move(text), std::move(function), sound_group)),
        std::nullopt);
}

void Menu::insert_text_item(std::int64_t index, std::string text, MenuItemOptions opts) {
  MenuFunction function = std::move(opts.function);
  place(std::make_shared<TextItem>(with(std::move(opts), std::move(text), std::move(function), sound_group)),
        index);
}

void Menu::add_slider(std::string text, MenuFunction function, MenuItemOptions opts) {
  place(std::make_shared<SliderMenuItem>(
            with(std::move(opts), std::move(text), std::move(function), sound_group)),
        std::nullopt);
}

void Menu::insert_slider(std::int64_t index, std::string text, MenuFunction function, MenuItemOptions opts) {
  place(std::make_shared<SliderMenuItem>(
            with(std::move(opts), std::move(text), std::move(function), sound_group)),
        index);
}

std::shared_ptr<MenuItem> Menu::get_selected_item() const {
  if (options.empty()) return nullptr;
  const auto n = static_cast<std::int64_t>(options.size());
  // Between go_up() or go_down() and finish(), `selected` may be -1 or equal to the item count;
  // the clamp still gives the nearest item. The empty case has to leave earlier, since the upper
  // bound would be -1.
  return options[static_cast<std::size_t>(std::clamp<std::int64_t>(selected, 0, n - 1))];
}

void Menu::clear() {
  options.clear();
  total = 0;
  selected = 0;
  first = true;
  nav_states_.clear();
  // A selection of a dropped item never answers. Events it held are kept:
  // they go on once the answer comes (a callback that rebuilt its menu) or
  // with the next event.
  pending_ = false;
  pending_item_.reset();
}

void Menu::set_running(MenuFunction value) {
  // Judged before the move, which may leave `value` without its content. An answer of 0 or an
  // empty text stops the menu; 3 or a name keeps it running.
  running = truthy(value);
  running_value = std::move(value);
}

void Menu::announce(std::int64_t index) {
  // Bounds are checked here so that callers may pass total - 1 without a test of their own: on an
  // empty menu that is -1 and nothing is spoken.
  if (index < 0 || index >= static_cast<std::int64_t>(options.size())) return;
  options[static_cast<std::size_t>(index)]->speak();
}

namespace {

bool is_escape(const platform::Event& event) {
  return (event.type() == EventType::KEY_DOWN && event.key() == Key::ESCAPE) ||
         (event.type() == EventType::GAMEPAD_BUTTON_DOWN && event.button() == GamepadButton::EAST);
}

}  // namespace

void Menu::handle_event(const platform::Event& event) {
  // Comes before the running test so that a stopped or waiting menu also forgets the pad; the
  // event is neither held nor passed on.
  if (event.type() == EventType::GAMEPAD_DISCONNECTED) {
    if (event.gamepad_id()) nav_states_.erase(*event.gamepad_id());
    return;
  }
  if (!running) return;
  if (awaiting_answer()) {
    // held_ is never null here: process_key_in_selected_item creates it together with the pending
    // state.
    held_->push_back(event);
    return;
  }
  // Older events must go first, so this one joins the end of the leftovers instead of overtaking
  // them.
  if (held_ && !held_->empty()) return release_leftovers(&event);
  if (event.type() == EventType::GAMEPAD_AXIS_MOTION) {
    handle_gamepad_axis(event, true);
    return;
  }
  if (total <= 0 || options.empty()) {
    // No item to hand the key to, but Escape still leaves: the escape
    // action is the only way out of an empty menu.
    if (is_escape(event) && !std::holds_alternative<std::monostate>(escape_func)) {
      apply_answer(Key::ESCAPE, escape_func);
    }
    return;
  }
  if (event.type() == EventType::KEY_DOWN) {
    handle_navigation_key(event.key());
  } else if (event.type() == EventType::GAMEPAD_BUTTON_DOWN) {
    if (auto key = key_for_button(event.button())) handle_navigation_key(*key);
  }
}

void Menu::handle_events(const core::EventBatch& events) {
  const std::weak_ptr<const void> alive = lifetime();
  for (std::size_t i = 0; i < events.size(); ++i) {
    const platform::Event& event = events[i];
    // Stick events only update the record here, so a diagonal push makes one move: x = 0.5
    // followed by y = 0.8 in one batch gives DOWN alone, not RIGHT and then DOWN. While events are
    // held, stick events take the ordinary path instead and keep their place in the queue.
    if (event.type() == EventType::GAMEPAD_AXIS_MOTION && running && !awaiting_answer() &&
        !(held_ && !held_->empty())) {
      handle_gamepad_axis(event, false);
    } else {
      handle_event(event);
    }
    if (alive.expired()) {
      // If the menu goes while event 1 of a batch of 5 is handled, events 2 to 4 are handed back.
      if (i + 1 < events.size()) {
        core::hand_back_input(core::EventBatch(events.begin() + static_cast<std::ptrdiff_t>(i) + 1, events.end()));
      }
      return;
    }
  }
  if (awaiting_answer()) return;
  std::vector<std::int64_t> pads;
  // The ids are copied because a dispatch can clear nav_states_ and invalidate an iterator over
  // it. An id that has vanished by its turn is skipped by update_gamepad_direction.
  for (const auto& [pad, state] : nav_states_) pads.push_back(pad);
  for (std::int64_t pad : pads) {
    update_gamepad_direction(pad);
    if (alive.expired() || awaiting_answer()) return;
  }
}

void Menu::handle_navigation_key(Key key) {
  switch (key) {
    case Key::UP:
      handle_up_navigation();
      break;
    case Key::DOWN:
      handle_down_navigation();
      break;
    case Key::HOME:
      jump_to_first();
      break;
    case Key::END:
      jump_to_last();
      break;
    default: {
      const std::weak_ptr<const void> alive = lifetime();
      process_key_in_selected_item(key);
      if (alive.expired()) return;  // the item's action or the escape action dropped this menu
      break;
    }
  }
  // Corrects a move that ran past either end, and also a `selected` left out of range by an action
  // that changed the items.
  finish();
}

void Menu::handle_up_navigation() {
  if (first) {
    // The first move only reveals a focus, so it lands on an end item instead of stepping away
    // from item 0.
    announce(total - 1);
    selected = total - 1;
    first = false;
    return;
  }
  go_up();
}

void Menu::handle_down_navigation() {
  if (first) {
    // `selected` needs no change: it starts at 0, and clear() resets it together with `first`.
    announce(0);
    first = false;
    return;
  }
  go_down();
}

void Menu::jump_to_first() {
  selected = 0;
  announce(0);
  first = false;
}

void Menu::jump_to_last() {
  selected = total - 1;
  announce(total - 1);
  first = false;
}

void Menu::go_up() {
  // Stepping past the end stays silent here, so finish() speaks the item just once. From item 0,
  // UP gives -1, then finish() sets 0 and announces it again.
  --selected;
  if (selected >= 0) announce(selected);
}

void Menu::go_down() {
  ++selected;
  if (selected <= total - 1) announce(selected);
}

void Menu::finish() {
  if (total <= 0) return;
  if (selected < 0) {
    selected = 0;
    announce(0);
  } else if (selected > total - 1) {
    selected = total - 1;
    announce(total - 1);
  }
}

void Menu::process_key_in_selected_item(Key key) {
  // The shared pointer keeps the item alive through the call even if its action empties `options`.
  std::shared_ptr<MenuItem> item = get_selected_item();
  if (!item) return;
  // All of this is set before the call because the item may answer from inside it, and
  // apply_answer must find the wait already open in order to close it. The batch is new for each
  // selection and shared with the answer.
  pending_ = true;
  pending_item_ = item;
  held_ = std::make_shared<platform::EventBatch>();
  const std::weak_ptr<const void> alive = lifetime();
  // Tells an answer given during the call from one given after the pause; only the later one has
  // held events to release. It is shared because the answer can outlive this function.
  auto in_call = std::make_shared<bool>(true);
  try {
    item->input_processor(key, escape_func,
                          [this, alive, key, in_call, held = held_](MenuFunction answer) {
                            const bool later = !*in_call;
                            if (!alive.expired()) apply_answer(key, std::move(answer));
                            // `this` may dangle by now; release_held receives it only as a pointer
                            // and checks `alive` before using it.
                            if (later) release_held(this, alive, held);
                          });
  } catch (...) {
    // The item's action failed before it answered: the menu is not left
    // waiting for an answer that will never come.
    if (!alive.expired()) {
      pending_ = false;
      pending_item_.reset();
    }
    throw;
  }
  *in_call = false;
}

bool Menu::awaiting_answer() {
  if (!pending_) return false;
  const std::shared_ptr<MenuItem> item = pending_item_.lock();
  if (item && item->selecting()) return true;
  // The item went away, or its action failed, without answering.
  pending_ = false;
  pending_item_.reset();
  return false;
}

void Menu::apply_answer(Key key, MenuFunction answer) {
  pending_ = false;
  pending_item_.reset();
  if (key == Key::ESCAPE && is_callable(answer)) {
    const std::weak_ptr<const void> alive = lifetime();
    // `answer` is this call's own copy, so the action outlives a menu it drops.
    std::get<MenuAction>(answer)();
    if (alive.expired()) return;
    // Stopping comes after the action, so the menu still counts as running while the action
    // executes.
    set_running(false);
    nav_states_.clear();
    return;
  }
  set_running(std::move(answer));
  // Without this, a stick held while the menu closes would go on repeating its old key when the
  // menu is shown again.
  if (!running) nav_states_.clear();
}

void Menu::release_held(Menu* menu, const std::weak_ptr<const void>& alive,
                        const std::shared_ptr<platform::EventBatch>& held) {
  if (!held || held->empty()) return;
  platform::EventBatch events = std::move(*held);
  // A moved-from batch has no promised content, and held_ may share this one. It must be empty
  // before replay(), or handle_event would take it for leftovers again.
  held->clear();
  // The action may have switched scenes, rebuilt this menu or opened a
  // field: the loop gives the events to whatever is current at its next
  // frame, never to a screen that was left.
  if (core::hand_back_input(events)) return;
  if (alive.expired()) return;  // no loop, and nothing left to receive them
  menu->replay(events);
}

void Menu::release_leftovers(const platform::Event* next) {
  // Detached first, so that events handled during the release do not find the same batch. When
  // `next` is given, held_ must exist, as handle_event has checked.
  std::shared_ptr<platform::EventBatch> held = std::move(held_);
  held_.reset();
  if (next != nullptr) held->push_back(*next);
  release_held(this, lifetime(), held);
}

void Menu::replay(const platform::EventBatch& events) {
  const std::weak_ptr<const void> alive = lifetime();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (awaiting_answer()) {
      // Another selection started: the rest waits for its answer.
      held_->insert(held_->end(), events.begin() + static_cast<std::ptrdiff_t>(i), events.end());
      return;
    }
    handle_event(events[i]);
    if (alive.expired()) return;
  }
}

void Menu::handle_gamepad_axis(const platform::Event& event, bool navigate) {
  if (!event.gamepad_id() || !event.axis() || !event.value()) return;
  const int axis = *event.axis();
  if (axis != 0 && axis != 1) return;
  // An event carries one axis, so the record keeps the other one's last value. Axes other than 0
  // and 1 never create a record.
  nav_states_[*event.gamepad_id()].axes[axis] = *event.value();
  if (navigate) update_gamepad_direction(*event.gamepad_id());
}

void Menu::update_gamepad_direction(std::int64_t pad) {
  auto it = nav_states_.find(pad);
  if (it == nav_states_.end()) return;
  GamepadNavigationState& state = it->second;
  const double x = state.axes.count(0) ? state.axes.at(0) : 0.0;
  const double y = state.axes.count(1) ? state.axes.at(1) : 0.0;
  // The previous direction goes in because the answer depends on it: a radius of 0.2 continues a
  // push under way but does not start one.
  state.stable_direction = platform::stable_stick_direction(
      x, y, state.stable_direction, GAMEPAD_NAV_ENTER_DEADZONE, GAMEPAD_NAV_EXIT_DEADZONE);
  if (state.stable_direction.neutral()) {
    // Forgetting the key lets the next push act at once, even in the same direction.
    state.navigation_key.reset();
    state.next_repeat_at.reset();
    return;
  }
  const Key key = resolve_menu_direction(x, y);
  // The same key still held is no new move; its repeats come from update(). Rolling from RIGHT to
  // DOWN without passing the centre does count as one and restarts the first delay.
  if (state.navigation_key == key) return;
  state.navigation_key = key;
  state.next_repeat_at = clock_.monotonic() + GAMEPAD_NAV_INITIAL_REPEAT_DELAY;
  // The dispatch may forget every record (an item that stops the menu), or
  // drop the menu itself: nothing is touched after it.
  if (!options.empty() && total > 0) handle_navigation_key(key);
}

void Menu::update() {
  if (!running) {
    nav_states_.clear();
    return;
  }
  if (awaiting_answer()) return;
  const std::weak_ptr<const void> alive = lifetime();
  if (held_ && !held_->empty()) {
    release_leftovers(nullptr);
    // The released events may have stopped the menu, dropped it or begun another selection, so
    // each condition is tested again.
    if (alive.expired() || !running || awaiting_answer()) return;
  }
  if (options.empty() || total <= 0) return;
  const double now = clock_.monotonic();
  std::vector<std::int64_t> pads;
  for (const auto& [pad, state] : nav_states_) pads.push_back(pad);
  for (std::int64_t pad : pads) {
    auto it = nav_states_.find(pad);
    if (it == nav_states_.end() || !it->second.navigation_key || !it->second.next_repeat_at) continue;
    if (now < *it->second.next_repeat_at) continue;
    const Key key = *it->second.navigation_key;
    // Counted from now, not from the missed due time, so a slow frame yields one repeat and no
    // burst: a push at 10.00 is due at 10.35, and if update() runs at 10.40 the next is due at
    // 10.52. Written before the dispatch, which may erase the record.
    it->second.next_repeat_at = now + GAMEPAD_NAV_REPEAT_INTERVAL;
    handle_navigation_key(key);
    if (alive.expired() || awaiting_answer()) return;
  }
}

}  // namespace tessal::ui
