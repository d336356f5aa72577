// The input manager: keyboard name grammar and the one-key-one-action rule,
// snapshot invariants, focus loss, gamepad hysteresis and precedence, active
// pad hand-over, rumble from other threads. Pads are fed as engine events
// through a real GamepadManager over a fake native platform that records
// rumble; one test drives a virtual SDL controller end to end.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <fstream>
#include <thread>

#include "game_client/configuration/configuration.hpp"
#include "game_client/input/manager.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/platform/sdl_backend.hpp"
#include "tessal_core/tests/platform/support/virtual_pad.hpp"

namespace game_client::input {
namespace input_manager_test {
namespace {

using tessal::platform::Event;
using tessal::platform::EventBatch;
using tessal::platform::EventType;
using tessal::platform::GamepadButton;
using tessal::platform::Key;
using tessal::platform::Modifiers;
using tessal::testing::TempDir;

const std::filesystem::path kSchema = std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults";

class FakeNative final : public tessal_core::platform::NativePlatform {
 public:
  void create_window(const std::string&, std::uint32_t, std::uint32_t, bool) override {}
  void show_window() override {}
  void set_title(const std::string&) override {}
  void set_fullscreen(bool) override {}
  void resize_window(std::uint32_t, std::uint32_t) override {}
  std::pair<int, int> window_size() override { return {0, 0}; }
  std::uint64_t native_window_handle() override { return 0; }
  void start_text_input() override {}
  void stop_text_input() override {}
  std::string clipboard_text() override { return ""; }
  void set_clipboard_text(const std::string&) override {}
  std::vector<tessal_core::platform::NativePlatformEvent> poll_events() override { return {}; }
  std::vector<tessal_core::platform::NativePlatformEvent> connected_gamepads() override { return {}; }
  bool rumble_gamepad(std::uint32_t id, float, float, std::uint32_t ms) override {
    rumbles.emplace_back(id, ms);
    return true;
  }
  bool stop_gamepad_rumble(std::uint32_t) override { return true; }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rumbles;  // (pad, ms)
};

Event key_down(Key key, Modifiers m = Modifiers::NONE) { return Event(EventType::KEY_DOWN, {.key = key, .modifiers = m}); }
Event key_up(Key key, Modifiers m = Modifiers::NONE) { return Event(EventType::KEY_UP, {.key = key, .modifiers = m}); }
Event connected(std::int64_t id) { return Event(EventType::GAMEPAD_CONNECTED, {.gamepad_id = id}); }
Event disconnected(std::int64_t id) { return Event(EventType::GAMEPAD_DISCONNECTED, {.gamepad_id = id}); }
Event button(std::int64_t id, GamepadButton b, bool down = true) {
  return Event(down ? EventType::GAMEPAD_BUTTON_DOWN : EventType::GAMEPAD_BUTTON_UP, {.gamepad_id = id, .button = b});
}
Event axis(std::int64_t id, int index, double value) {
  return Event(EventType::GAMEPAD_AXIS_MOTION, {.gamepad_id = id, .axis = index, .value = value});
}

// Settings, a gamepad manager and the input manager, fed one batch a frame
// the way the controller's two hooks are.
struct Rig {
  explicit Rig(const std::string& conf = "") {
    std::ofstream(dir.path() / "game.conf") << conf;
    configuration::setup(dir.path() / "game.conf", kSchema);
    manager = std::make_unique<InputManager>(&gamepads);
  }
  const PlayerInput& frame(const EventBatch& batch = {}) {
    gamepads.process_events(batch);
    manager->process_events(batch);
    return manager->player_input();
  }
  TempDir dir;
  std::shared_ptr<FakeNative> native = std::make_shared<FakeNative>();
  tessal::input::GamepadManager gamepads{native};
  std::unique_ptr<InputManager> manager;
};

TEST(KeyboardNames, GrammarAndModifiers) {
  const std::set<Key> up{Key::UP};
  const std::set<Key> one{Key::DIGIT_1};
  const std::set<Key> x{Key::X};
  const auto ctrl = Modifiers::CTRL;
  const auto shift = Modifiers::SHIFT;
  struct Case {
    const char* name;
    std::set<Key> keys;
    Modifiers mods;
    bool active;
  };
  const std::vector<Case> cases = {
      {"ctrl_up", up, ctrl | shift, true},   // extra modifiers never block
      {"ctrl_up", up, shift, false},
      {"up", up, ctrl | Modifiers::ALT, true},
      {"plain_left", {Key::LEFT}, shift, true},
      {"plain_left", {Key::LEFT}, ctrl, false},
      {"digit_1", one, Modifiers::NONE, true},
      {"1", one, Modifiers::NONE, true},
      {"ctrl_shift_x", x, ctrl | shift, true},
      {"ctrl_shift_x", x, ctrl, false},
      {"shift_ctrl_x", x, ctrl | shift, false},  // prefixes only in their order
      {"plain_ctrl_x", x, ctrl, false},
      {"plain_ctrl_x", x, Modifiers::NONE, false},
      {"shift", {}, shift, true},  // the flag, whatever keys are down
      {"ctrl", x, Modifiers::NONE, false},
      {"foo", {Key::UNKNOWN}, Modifiers::NONE, false},
      {"Up", up, Modifiers::NONE, true},  // key names ignore case
  };
  for (const Case& c : cases) EXPECT_EQ(keyboard_binding_active(c.name, c.keys, c.mods), c.active) << c.name;
}

TEST(InputSnapshot, PressedHeldReleasedAcrossFrames) {
  Rig rig;
  auto s = rig.frame({key_down(Key::SPACE)});
  EXPECT_TRUE(s.was_pressed(Action::ATTACK) && s.is_down(Action::ATTACK));
  s = rig.frame();  // an empty batch still snapshots
  EXPECT_TRUE(s.is_down(Action::ATTACK));
  EXPECT_FALSE(s.was_pressed(Action::ATTACK) || s.was_released(Action::ATTACK));
  s = rig.frame({key_up(Key::SPACE)});
  EXPECT_TRUE(s.was_released(Action::ATTACK));
  EXPECT_FALSE(s.is_down(Action::ATTACK));
  s = rig.frame({key_down(Key::SPACE), key_up(Key::SPACE)});
  EXPECT_TRUE(s.held().empty() && s.pressed().empty() && s.released().empty()) << "down and up in one batch";

  // Two controls for one action: letting one go releases nothing.
  rig.frame({key_down(Key::SPACE), key_down(Key::X)});
  save_binding(kKeyboardSection, "x", "attack");
  rig.manager->reload_bindings();
  s = rig.frame({key_up(Key::SPACE)});
  EXPECT_TRUE(s.is_down(Action::ATTACK));
  EXPECT_FALSE(s.was_released(Action::ATTACK));
  // The invariants hold in every snapshot taken above and here.
  EXPECT_TRUE(s.pressed().minus(s.held()).empty());
  EXPECT_TRUE((s.released() & s.held()).empty());

  save_binding(kKeyboardSection, "x", "none");
  rig.manager->reload_bindings();
  EXPECT_TRUE(rig.manager->player_input().was_released(Action::ATTACK)) << "reload snapshots at once";
}

TEST(InputSnapshot, KeyboardAxes) {
  Rig rig;
  struct Case {
    EventBatch batch;
    double strafe, forward, turn;
  };
  const std::vector<Case> cases = {
      {{key_down(Key::UP), key_down(Key::DOWN)}, 0, 0, 0},
      {{key_down(Key::LEFT)}, -1, 0, 0},
      {{key_down(Key::LEFT, Modifiers::CTRL)}, 0, 0, -1},
      {{key_down(Key::RIGHT, Modifiers::SHIFT)}, 1, 0, 0},
      {{key_down(Key::DOWN)}, 0, -1, 0},
  };
  for (const Case& c : cases) {
    rig.manager->clear_keyboard_state();
    const auto& s = rig.frame(c.batch);
    EXPECT_EQ(s.strafe(), c.strafe);
    EXPECT_EQ(s.forward(), c.forward);
    EXPECT_EQ(s.turn(), c.turn);
  }
  rig.manager->clear_keyboard_state();
  const auto& s = rig.frame({key_down(Key::LEFT, Modifiers::SHIFT)});
  EXPECT_TRUE(s.is_down(Action::SPRINT)) << "bare shift is never hidden";
  EXPECT_EQ(s.strafe(), -1.0);
}

// One key press fires one thing: the binding naming the most modifiers wins
// over the same key's plainer bindings, in both keyboard tables.
TEST(InputSnapshot, OneKeyOneAction) {
  Rig rig;
  struct Case {
    Key key;
    Modifiers mods;
    std::optional<Action> fires;
    std::optional<Action> hidden;
    double forward;
  };
  const std::vector<Case> cases = {
      {Key::Q, Modifiers::SHIFT, Action::READ_FIRST_MESSAGE, Action::READ_PREVIOUS_MESSAGE, 0},
      {Key::W, Modifiers::SHIFT, Action::READ_LAST_MESSAGE, Action::READ_NEXT_MESSAGE, 0},
      {Key::TAB, Modifiers::CTRL, Action::ASK_PLAYER_LIST, Action::REQUEST_PLAYER_LIST, 0},
      {Key::M, Modifiers::CTRL, Action::OPEN_PRIVATE_CHAT, Action::OPEN_CHAT, 0},
      {Key::UP, Modifiers::CTRL, Action::FACE_NORTH, std::nullopt, 0},  // faces north without walking
      {Key::UP, Modifiers::CTRL | Modifiers::SHIFT, Action::FACE_NORTH, std::nullopt, 0},
      {Key::Q, Modifiers::NONE, Action::READ_PREVIOUS_MESSAGE, Action::READ_FIRST_MESSAGE, 0},
      {Key::UP, Modifiers::NONE, std::nullopt, Action::FACE_NORTH, 1},
  };
  for (const Case& c : cases) {
    rig.manager->clear_keyboard_state();
    const auto& s = rig.frame({key_down(c.key, c.mods)});
    if (c.fires) {
      EXPECT_TRUE(s.is_down(*c.fires)) << action_name(*c.fires);
    }
    if (c.hidden) {
      EXPECT_FALSE(s.is_down(*c.hidden)) << action_name(*c.hidden);
    }
    EXPECT_EQ(s.forward(), c.forward) << tessal::platform::to_value(c.key);
  }
  // A binding with both modifiers wins over one with a single modifier.
  save_binding(kKeyboardSection, "ctrl_shift_q", "copy_message");
  rig.manager->reload_bindings();
  rig.manager->clear_keyboard_state();
  const auto& s = rig.frame({key_down(Key::Q, Modifiers::CTRL | Modifiers::SHIFT)});
  EXPECT_TRUE(s.is_down(Action::COPY_MESSAGE));
  EXPECT_FALSE(s.is_down(Action::READ_FIRST_MESSAGE) || s.is_down(Action::READ_PREVIOUS_MESSAGE));
  EXPECT_TRUE(s.is_down(Action::SPRINT));
}

TEST(InputSnapshot, FocusLossReleasesKeysAndModifiers) {
  Rig rig;
  auto s = rig.frame({key_down(Key::UNKNOWN, Modifiers::SHIFT), key_down(Key::UP, Modifiers::SHIFT)});
  ASSERT_TRUE(s.is_down(Action::SPRINT));
  ASSERT_EQ(s.forward(), 1.0);
  s = rig.frame({Event(EventType::WINDOW_FOCUS_LOST)});
  EXPECT_TRUE(s.was_released(Action::SPRINT));
  EXPECT_EQ(s.forward(), 0.0);
  s = rig.frame();
  EXPECT_TRUE(s.held().empty()) << "nothing comes back without a new key-down";

  rig.frame({key_down(Key::SPACE)});
  rig.manager->clear_keyboard_state();
  EXPECT_TRUE(rig.manager->player_input().was_released(Action::ATTACK));
}

TEST(GamepadInput, StickTriggerHysteresisAndPrecedence) {
  Rig rig;
  rig.frame({connected(7)});
  ASSERT_EQ(rig.manager->active_gamepad_id(), 7);
  struct Step {
    EventBatch batch;
    double strafe, forward;
  };
  // Left stick: begins at 0.25, persists down to 0.15; dominant axis moves.
  const std::vector<Step> stick = {
      {{axis(7, 0, 0.2), axis(7, 1, 0.0)}, 0, 0},  {{axis(7, 0, 0.3)}, 1, 0},
      {{axis(7, 0, 0.2)}, 1, 0},                   {{axis(7, 0, 0.1)}, 0, 0},
      {{axis(7, 0, 0.6), axis(7, 1, -0.5)}, 1, 0}, {{axis(7, 0, 0.5), axis(7, 1, -0.5)}, 0, 1},
      {{axis(7, 0, 0.0), axis(7, 1, 0.4)}, 0, -1},
  };
  for (const Step& step : stick) {
    const auto& s = rig.frame(step.batch);
    EXPECT_EQ(s.strafe(), step.strafe);
    EXPECT_EQ(s.forward(), step.forward);
  }
  // The moving stick replaces the keyboard's movement on both axes.
  auto s = rig.frame({axis(7, 0, 0.8), axis(7, 1, 0.0), key_down(Key::UP)});
  EXPECT_EQ(s.forward(), 0.0);
  EXPECT_EQ(s.strafe(), 1.0);
  s = rig.frame({axis(7, 0, 0.0)});
  EXPECT_EQ(s.forward(), 1.0) << "keyboard again once the stick is neutral";

  // Right stick x turns past its dead zone.
  s = rig.frame({axis(7, 2, 0.1), key_down(Key::LEFT, Modifiers::CTRL)});
  EXPECT_EQ(s.turn(), -1.0);
  s = rig.frame({axis(7, 2, 0.5)});
  EXPECT_NEAR(s.turn(), 0.39, 0.01);
  s = rig.frame({axis(7, 2, 1.0)});
  EXPECT_EQ(s.turn(), 1.0);

  // Right trigger: on at 0.55, held down to 0.4.
  const std::vector<std::pair<double, bool>> trigger = {{0.5, false}, {0.55, true}, {0.45, true}, {0.39, false}};
  for (const auto& [value, held] : trigger) {
    EXPECT_EQ(rig.frame({axis(7, 5, value)}).is_down(Action::ATTACK), held) << value;
  }
}

TEST(GamepadInput, ActivePadHandOverAndMergeWithKeyboard) {
  Rig rig;
  rig.frame({connected(1), connected(2)});
  EXPECT_EQ(rig.manager->active_gamepad_id(), 1) << "a second pad does not take over";
  auto s = rig.frame({button(2, GamepadButton::SOUTH)});
  EXPECT_FALSE(s.is_down(Action::INTERACT));
  s = rig.frame({button(1, GamepadButton::WEST), button(1, GamepadButton::NORTH), key_down(Key::X),
                 axis(1, 0, 0.9)});
  EXPECT_TRUE(s.is_down(Action::RELOAD) && s.is_down(Action::AUTO_AIM));

  s = rig.frame({disconnected(1)});
  EXPECT_EQ(rig.manager->active_gamepad_id(), 2) << "handed to the first remaining pad";
  EXPECT_TRUE(s.was_released(Action::RELOAD)) << "held only on the lost pad";
  EXPECT_TRUE(s.is_down(Action::AUTO_AIM)) << "still held on the keyboard";
  EXPECT_TRUE(s.is_down(Action::INTERACT)) << "the new pad is read in the same frame";
  EXPECT_EQ(s.strafe(), 0.0);

  s = rig.frame({disconnected(2)});
  EXPECT_EQ(rig.manager->active_gamepad_id(), std::nullopt);
  EXPECT_TRUE(s.was_released(Action::INTERACT));
  rig.frame({connected(3)});
  EXPECT_EQ(rig.manager->active_gamepad_id(), 3);
}

TEST(GamepadInput, RumbleFromAWorkerIsPerformedNextFrame) {
  Rig rig;
  EXPECT_FALSE(rig.manager->rumble(0.5, 0.5, 0.08, true)) << "no pad, even forced";
  rig.frame({connected(4)});
  bool from_worker = false;
  std::thread([&] { from_worker = rig.manager->rumble(0.5, 0.5, 0.25); }).join();
  EXPECT_TRUE(from_worker);
  EXPECT_TRUE(rig.native->rumbles.empty()) << "nothing until the next frame";
  rig.frame();
  ASSERT_EQ(rig.native->rumbles.size(), 1u);
  EXPECT_EQ(rig.native->rumbles[0], std::make_pair(std::uint32_t{4}, std::uint32_t{250}));

  configuration::app()["settings"].set("rumble_enabled", false);
  rig.frame();
  std::thread([&] { from_worker = rig.manager->rumble(); }).join();
  EXPECT_FALSE(from_worker);
  EXPECT_FALSE(rig.manager->rumble());
  EXPECT_TRUE(rig.manager->rumble(0.5, 0.5, 0.08, true));
  EXPECT_EQ(rig.native->rumbles.size(), 2u);
}

TEST(GamepadInput, VirtualControllerEndToEnd) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  TempDir dir;
  configuration::setup(dir.path() / "game.conf", kSchema);
  tessal_test::VirtualPad pad("Input Test Pad");
  tessal::platform::SdlEventBackend backend;
  tessal::input::GamepadManager gamepads(backend.native_platform());
  gamepads.synchronize();
  InputManager manager(&gamepads);
  ASSERT_EQ(manager.active_gamepad_id(), pad.instance_id());
  auto frame = [&] {
    const auto batch = backend.poll_events();
    gamepads.process_events(batch);
    manager.process_events(batch);
    return manager.player_input();
  };
  pad.set_axis(tessal::input::kRightTrigger, 0);  // about half pulled
  EXPECT_FALSE(frame().is_down(Action::ATTACK));
  pad.set_axis(tessal::input::kRightTrigger, 32767);
  EXPECT_TRUE(frame().was_pressed(Action::ATTACK));
  pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_TRUE(frame().is_down(Action::INTERACT));

  bool queued = false;
  std::thread([&] { queued = manager.rumble(); }).join();
  EXPECT_TRUE(queued);
  EXPECT_TRUE(pad.rumbles().empty());
  frame();
  EXPECT_FALSE(pad.rumbles().empty()) << "performed by the next frame";

  pad.detach();
  const auto s = frame();
  EXPECT_EQ(manager.active_gamepad_id(), std::nullopt);
  EXPECT_TRUE(s.was_released(Action::ATTACK) && s.was_released(Action::INTERACT));
}

}  // namespace
}  // namespace input_manager_test
}  // namespace game_client::input
