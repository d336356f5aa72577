// Menu: the engine's spoken menu.
//
// A menu owns an ordered list of items and keeps one of them focused. UP,
// DOWN, HOME and END (from the keyboard, the D-pad or the left stick) move
// the focus; every other key goes to the focused item, whose answer decides
// whether the menu stays open. The menu itself says nothing: each move is
// made audible by the focused item's speak(). The focus never wraps: UP on
// the first item and DOWN on the last announce that item again; only the
// first UP of a fresh menu lands on the last item.
//
// Running state: `running` (of GameObject) tells whether the menu still takes
// input; `running_value` holds the focused item's last answer, of which
// `running` is the truthiness. A holder that shows a kept menu again calls
// set_running(true).
//
// Stick navigation: per pad, the left stick becomes UP, DOWN, LEFT and RIGHT
// with a radial hysteresis (active from 0.25, inactive below 0.15), the
// larger raw axis choosing the key, one move at once and then repeats after
// 0.35 s and every 0.12 s, judged on the injected monotonic clock from
// update().
//
// While a chosen item waits out its select pause (see menuitems.hpp) the menu
// holds the events it receives; its stick repeats wait as well. Once the item
// has answered, the held events go, in order, to whatever has the focus then:
// they are handed back to the game loop, which gives them to the current
// scene at the next frame (the scene the action switched to, the menu it
// rebuilt, the field it opened). Without a loop the menu handles them itself.
// A menu without items still answers Escape through its escape action, so a
// player is never trapped in a silent menu.
//
// Belongs to the main loop thread; takes no locks. An item's action or the
// escape action may replace or drop the very menu it runs in (see the
// lifetime rule in core/game.hpp): the menu never touches itself after such a
// call once it has gone, and the rest of a batch goes back to the loop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessal/core/game.hpp"
#include "tessal/platform/analog.hpp"
#include "tessal/platform/events.hpp"
#include "tessal/ui/menuitems.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace tessal::ui {

// Radii on the stick's scale (full deflection 1.0): a push starts at the
// enter radius and lasts until the stick falls inside the smaller exit
// radius, so a stick resting near the edge does not flicker.
inline constexpr double GAMEPAD_NAV_ENTER_DEADZONE = 0.25;
inline constexpr double GAMEPAD_NAV_EXIT_DEADZONE = 0.15;
// A held stick repeats its key after this first delay, then at this
// interval (seconds), like a held key.
inline constexpr double GAMEPAD_NAV_INITIAL_REPEAT_DELAY = 0.35;
inline constexpr double GAMEPAD_NAV_REPEAT_INTERVAL = 0.12;

// One pad's left-stick record.
struct GamepadNavigationState {
  std::map<int, double> axes;  // 0: horizontal, 1: vertical
  platform::StickDirection stable_direction{};
  std::optional<platform::Key> navigation_key;
  std::optional<double> next_repeat_at;  // monotonic seconds
};

// The key a stick at (x, y) means: the axis with the larger magnitude wins
// (a diagonal counts as vertical); positive y is DOWN.
platform::Key resolve_menu_direction(double x, double y);

class Menu : public core::GameObject {
 public:
  // Builds an item from each option (skipping, with one line on standard
  // output, those that name no item kind or whose values the kind rejects).
  // `move_sound` and `select_sound` fill the constructor's options only.
  // `clock` (default: the system clock) times the stick repeats; it must
  // outlive the menu.
  explicit Menu(const std::vector<MenuOption>& options = {}, MenuFunction escape_func = {},
                const std::string& move_sound = "menumove", const std::string& select_sound = "menuselect",
                std::string sound_group = "ui", tessal_core::Clock* clock = nullptr);
  ~Menu() override;

  void handle_event(const platform::Event& event) override;
  // Keys and buttons in event order; each pad's stick judged once at the end.
  void handle_events(const core::EventBatch& events) override;
  // Repeats held stick keys.
  void update() override;

  // Adding from an option map; a failure writes one line to standard output
  // and adds nothing.
  void add(const MenuOption& option);
  void insert(const MenuOption& option, std::int64_t index = -2);

  // Adding by kind; a rejected item's error reaches the caller. `sound_group`
  // defaults to the menu's.
  void add_menu_item(std::string text = "", MenuFunction function = {}, MenuItemOptions options = {});
  void insert_menu_item(std::int64_t index = -2, std::string text = "", MenuFunction function = {},
                        MenuItemOptions options = {});
  void add_text_item(std::string text = "", MenuItemOptions options = {});
  void insert_text_item(std::int64_t index = -2, std::string text = "", MenuItemOptions options = {});
  void add_slider(std::string text = "", MenuFunction function = {}, MenuItemOptions options = {});
  void insert_slider(std::int64_t index = -2, std::string text = "", MenuFunction function = {},
                     MenuItemOptions options = {});

  // Moves without bounds correction; finish() brings `selected` back.
  void go_up();
  void go_down();
  void finish();
  std::int64_t get_selected() const { return selected; }
  // The focused item, or null without items.
  std::shared_ptr<MenuItem> get_selected_item() const;
  // Empties the menu; `running` stays as it is.
  void clear();

  // Stores the answer and makes `running` its truthiness.
  void set_running(MenuFunction value);
  // Dispatches one navigation or item key, then finish().
  void handle_navigation_key(platform::Key key);

  const std::map<std::int64_t, GamepadNavigationState>& gamepad_nav_states() const { return nav_states_; }
  // Whether a chosen item is still waiting out its select pause.
  bool selection_pending() { return awaiting_answer(); }

  std::string sound_group;
  std::int64_t selected = 0;
  std::vector<std::shared_ptr<MenuItem>> options;
  std::int64_t total = 0;
  bool first = true;
  MenuFunction escape_func;
  MenuFunction running_value = true;

 protected:
  void handle_up_navigation();
  void handle_down_navigation();
  void jump_to_first();
  void jump_to_last();
  void process_key_in_selected_item(platform::Key key);
  void handle_gamepad_axis(const platform::Event& event, bool navigate = true);
  void update_gamepad_direction(std::int64_t pad);
  void announce(std::int64_t index);

 private:
  enum class AddKind { kCreate, kAdd, kInsert };
  // Builds an item from an option map; null (after the error line) on failure.
  std::shared_ptr<MenuItem> build_from_option(const MenuOption& option, AddKind kind,
                                              const std::string* move_sound, const std::string* select_sound);
  void place(std::shared_ptr<MenuItem> item, std::optional<std::int64_t> index);
  // Takes the item's answer; may end with this menu destroyed (an escape
  // action that replaces it).
  void apply_answer(platform::Key key, MenuFunction answer);
  // Sends held events on to whatever has the focus now: back to the game
  // loop, or, without one, through this menu while it still exists.
  static void release_held(Menu* menu, const std::weak_ptr<const void>& alive,
                           const std::shared_ptr<platform::EventBatch>& held);
  void replay(const platform::EventBatch& events);
  // Held events left by a selection that ended without an answer (its item
  // was dropped during the pause) go on, ahead of `next` when given.
  void release_leftovers(const platform::Event* next);
  // True while a chosen item is still waiting out its pause; forgets a
  // selection whose item went away or failed without answering.
  bool awaiting_answer();

  tessal_core::Clock& clock_;
  std::map<std::int64_t, GamepadNavigationState> nav_states_;
  // Set while an item's answer is outstanding; events wait in `held_`, which
  // the answer shares so that they survive a menu that its action dropped.
  bool pending_ = false;
  std::weak_ptr<MenuItem> pending_item_;
  std::shared_ptr<platform::EventBatch> held_;
};

}  // namespace tessal::ui
