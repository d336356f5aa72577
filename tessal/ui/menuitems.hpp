// Menu items: the entries of the engine's spoken menus.
//
// An item speaks its label (cutting off speech under way) and plays its move
// sound when the menu focuses it, and handles the keys the menu does not use
// for navigation. Three kinds exist:
//   - MenuItem: on RETURN it plays its select sound and, after a short pause
//     that lets the sound be heard first, runs its callback (or publishes its
//     topic) and answers its `function` value;
//   - SliderMenuItem: also turns LEFT and RIGHT into the topic "slider";
//   - TextItem: can be reached and spoken but not chosen.
//
// The pause after the select sound never blocks the main loop: the rest of
// the selection runs as a continuation on a main-thread scheduler, by default
// the living game controller's (set_scheduler installs another); what the
// player hears, and the order of sound, action and answer, stay the same.
// Only without any scheduler (no controller, none installed) does the
// selection complete at once.
//
// An action may drop the item's menu, or the item itself: the item is kept
// alive until its selection is over, and it runs its callback on copies.
//
// An item holds the channel of the last sound it started, so a new sound of
// the same item cuts its previous one, and the item's last sound lasts at most
// as long as the item.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tessal/audio/sound_manager.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal/platform/events.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal/utils/topics.hpp"

namespace tessal::ui {

// A callable action value (what an escape key may do).
using MenuAction = std::function<void()>;
// What an item or a menu's escape key does: absent, a flag, an integer id, a
// text name or a callable.
using MenuFunction = std::variant<std::monostate, bool, std::int64_t, std::string, MenuAction>;
// Called with the item's function when it is chosen.
using MenuCallback = std::function<void(const MenuFunction&)>;
// Named arguments of an item's topic.
using EventData = utils::Kwargs;
// Receives an item's answer to a key, possibly after a pause.
using MenuAnswer = std::function<void(MenuFunction)>;

// True for boolean true, a non-zero number, a non-empty text and a callable.
bool truthy(const MenuFunction& value);
bool is_callable(const MenuFunction& value);

// One value of an option map.
using OptionValue = std::variant<std::monostate, bool, std::int64_t, double, std::string, MenuAction,
                                 MenuCallback, EventData>;

// A map from text keys to values describing one item; keeps insertion order.
class MenuOption {
 public:
  using Entry = std::pair<std::string, OptionValue>;
  MenuOption() = default;
  MenuOption(std::initializer_list<Entry> entries);

  // Sets `key`, keeping its place when present.
  MenuOption& set(std::string key, OptionValue value);
  const OptionValue* find(std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// The constructor arguments of every item kind.
struct MenuItemOptions {
  std::string text{};
  MenuFunction function{};
  std::optional<std::string> move_sound{};    // "menumove" when absent
  std::optional<std::string> select_sound{};  // "menuselect" when absent
  std::optional<std::string> sound_group{};   // "ui" when absent
  MenuCallback callback{};
  std::optional<std::string> event{};
  EventData event_data{};
  // Further named options, stored on the item under their own names.
  MenuOption attributes{};

  // Reads an option map: the known keys must hold values of their kind
  // (std::invalid_argument naming the key otherwise); every other key
  // becomes an attribute.
  static MenuItemOptions from_option(const MenuOption& option);
};

// Where menu items play their sounds: `manager`, or the process-wide sound
// manager when null. The manager must outlive the items that play through it.
void set_menu_sound_manager(audio::SoundManager* manager);
audio::SoundManager& menu_sound_manager();

// Where selections wait out their pause: `scheduler`, or, when null, the
// living game controller's (none without a controller: no pause). An
// installed scheduler must outlive the items.
void set_scheduler(core::FrameScheduler* scheduler);
core::FrameScheduler* scheduler();

class MenuItem : public std::enable_shared_from_this<MenuItem> {
 public:
  // Time between the select sound and the item's action, in seconds: long
  // enough for the sound's attack to be heard before a callback speaks.
  static constexpr double kSelectPause = 0.35;

  explicit MenuItem(MenuItemOptions options = {});
  MenuItem(std::string text, MenuFunction function, MenuItemOptions options = {});
  virtual ~MenuItem();
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  // Plays the select sound; after the pause runs the callback (or publishes
  // `event` with `event_data` when there is no callback) and answers
  // `function`, read after the action. Errors of the callback or a listener
  // reach the caller of the step that runs them.
  void select(MenuAnswer answer);
  // Speaks `text` with interruption and plays the move sound.
  void speak();
  // Handles one key; `answer` receives true (handled or ignored, the menu
  // goes on), the escape function, or the selection's result.
  virtual void input_processor(platform::Key k, const MenuFunction& escape_func, MenuAnswer answer);

  // An attribute given at construction, or null.
  const OptionValue* attribute(std::string_view name) const { return attributes.find(name); }
  // The kind's name: "MenuItem", "SliderMenuItem" or "TextItem".
  virtual std::string_view kind() const { return "MenuItem"; }
  // Whether a selection is waiting out its pause.
  bool selecting() const { return pending_task_.has_value(); }

  std::string text;
  MenuFunction function;
  std::string sound_group;
  std::string move_sound;
  std::string select_sound;
  MenuCallback callback;
  std::optional<std::string> event;
  EventData event_data;
  std::shared_ptr<audio::SoundChannel> sound;
  MenuOption attributes;

 protected:
  // Starts a sound and keeps its channel; runtime errors of the sound
  // system are swallowed (the previous channel then stays).
  void play_sound(const std::string& sound_name, const audio::PlayOptions& options = {});

 private:
  void finish_select(const MenuAnswer& answer);

  std::optional<core::FrameScheduler::TaskId> pending_task_;
  core::FrameScheduler* pending_scheduler_ = nullptr;
  // Expires with the item: a continuation never runs on a destroyed item.
  std::shared_ptr<const char> alive_ = std::make_shared<char>('\0');
};

class SliderMenuItem : public MenuItem {
 public:
  using MenuItem::MenuItem;
  // LEFT and RIGHT publish "slider"; other keys as MenuItem.
  void input_processor(platform::Key k, const MenuFunction& escape_func, MenuAnswer answer) override;
  std::string_view kind() const override { return "SliderMenuItem"; }
  // Publishes "slider" with `side` ("left" or "right") and `function`.
  void handle_slider_adjustment(const std::string& direction);
};

class TextItem : public MenuItem {
 public:
  using MenuItem::MenuItem;
  // Only ESCAPE with an escape function does something: it plays
  // "menuselect" in channel group "ui" and answers the escape function.
  void input_processor(platform::Key k, const MenuFunction& escape_func, MenuAnswer answer) override;
  std::string_view kind() const override { return "TextItem"; }
};

// A MenuFunction as topic data: a text or an integer as itself, a flag as a
// boolean, absent and a callable as null.
utils::KwValue to_kw_value(const MenuFunction& value);

// Builds the item kind named `type` ("MenuItem", "menuItem", "SliderMenuItem",
// "TextItem"). std::invalid_argument for another name or a rejected option.
std::shared_ptr<MenuItem> make_menu_item(std::string_view type, MenuItemOptions options);

namespace menuitems {
using menuItem = MenuItem;
}  // namespace menuitems

}  // namespace tessal::ui
