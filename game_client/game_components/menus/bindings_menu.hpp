// The binding editors: KeyboardBindingsMenu (the 41 actions and the six
// movement axes) and GamepadBindingsMenu (the 41 actions on the controller),
// over the common BindingMenu.
//
// Each entry reads "<target>: <controls bound to it>" from the stored
// settings. Choosing one starts a capture: the next control the variant
// accepts is stored at once in [input] of game.conf, the input manager
// re-reads its tables, the list is rebuilt (the focus goes back before the
// first entry) and "Change confirmed" is spoken, with a warning naming the
// target that lost the control. A capture adds a control; it never takes one
// from its target.
//
// While a capture waits, events go to the capture and never to menu
// navigation; the events of the same batch after the one that completed it
// go to the menu again. A capture that waits forever would trap the player,
// so Escape (which is therefore never captured: Open Exit Menu keeps it)
// or 10 s without an accepted control end it with "Capture cancelled". The
// time-out is an entry of the frame scheduler, on the controller's clock.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "game_client/input/actions.hpp"
#include "game_client/input/bindings.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal/ui/menus.hpp"

namespace game_client::game_components::menus {

// How long a capture waits for a control before it gives up.
inline constexpr double kCaptureTimeoutSeconds = 10.0;

// What a control can be bound to: an action, or (keyboard) an axis name.
using Bound = std::variant<input::Action, std::string>;

// One editable target.
struct Target {
  Bound value;
  bool axis = false;
  // "Auto Aim", "Strafe Left".
  std::string label() const;
};

class BindingMenu : public tessal::ui::Menu {
 public:
  ~BindingMenu() override;

  void handle_event(const tessal::platform::Event& event) override;
  void handle_events(const tessal::core::EventBatch& events) override;

  // The entries' option maps: one per target, then "Restore defaults" and
  // "Go back".
  std::vector<tessal::ui::MenuOption> entries();
  std::string describe(const Target& target);
  void start_capture(const Target& target);
  void restore();
  bool capturing() const { return capture_target_.has_value(); }

  static constexpr const char* kBackMenu = "ControlsMenu";

 protected:
  BindingMenu(std::string section_name, std::string title);
  // Builds the entries and speaks the title; the variants call it from their
  // constructor, once their overrides exist.
  void open();

  virtual std::vector<Target> targets() const;
  virtual input::BindingTable<Bound> effective_bindings() const = 0;
  // The physical name an event gives, or nothing (the event is dropped).
  virtual std::optional<std::string> capture_physical(const tessal::platform::Event& event) const = 0;
  // False when the settings file could not be written (the player is told
  // why; the binding holds for this run).
  virtual bool save(const std::string& physical, const Target& target);
  virtual std::vector<std::string> restored_sections() const { return {section_name_}; }

  std::string section_name_;

 private:
  void capture(const tessal::platform::Event& event);
  void confirm_capture(const std::string& physical);
  void end_capture(bool speak_cancelled);
  void refresh_options();

  std::string title_;
  std::optional<Target> capture_target_;
  std::optional<tessal::core::FrameScheduler::TaskId> timeout_;
};

class KeyboardBindingsMenu : public BindingMenu {
 public:
  KeyboardBindingsMenu();

 protected:
  std::vector<Target> targets() const override;
  input::BindingTable<Bound> effective_bindings() const override;
  std::optional<std::string> capture_physical(const tessal::platform::Event& event) const override;
  bool save(const std::string& physical, const Target& target) override;
  std::vector<std::string> restored_sections() const override;
};

class GamepadBindingsMenu : public BindingMenu {
 public:
  GamepadBindingsMenu();

 protected:
  input::BindingTable<Bound> effective_bindings() const override;
  std::optional<std::string> capture_physical(const tessal::platform::Event& event) const override;
};

// The capture rules, by themselves.
std::optional<std::string> keyboard_capture_name(const tessal::platform::Event& event);
std::optional<std::string> gamepad_capture_name(const tessal::platform::Event& event);

}  // namespace game_client::game_components::menus
