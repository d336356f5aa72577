// The controls menu: the two binding editors, controller rumble on or off, a
// test rumble (forced, so it works with rumble switched off), and the way
// back to the settings menu. The controller editor opens only while the
// input manager's active pad is connected.
#pragma once

#include "tessal/ui/menus.hpp"

namespace game_client::game_components::menus {

// The test rumble: motor strengths (0..1) and seconds.
inline constexpr double kTestRumbleLow = 0.75;
inline constexpr double kTestRumbleHigh = 0.55;
inline constexpr double kTestRumbleSeconds = 0.35;

class ControlsMenu : public tessal::ui::Menu {
 public:
  ControlsMenu();

  void toggle_rumble();
  void open_controller_bindings();
  void test_rumble();
};

}  // namespace game_client::game_components::menus
