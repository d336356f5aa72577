// The whole loop against a real X server: xdotool types into the window.
#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "tessal/core/game_controller.hpp"
#include "tessal/core/window.hpp"
#include "tessal_core/tests/platform/support/sdl_test_helpers.hpp"
#include "tessal_core/tests/platform/support/xdotool.hpp"

namespace tessal::core {
namespace {

using platform::Event;
using platform::EventType;
using platform::Key;
using platform::Modifiers;

// Real time on a loaded machine: generous.
constexpr double kTimeoutSeconds = 20.0;

// Keeps a copy of every event. The test holds the scene itself, so the hook can search the events
// during the loop and the checks can read them after the controller is gone.
class Typing : public GameObject {
 public:
  explicit Typing(utils::TopicBus& bus) : GameObject(bus) {}
  void handle_event(const Event& e) override { events.push_back(e); }
  std::vector<Event> events;
};

TEST(GameControllerX11, TypedKeysReachTheSceneOnceAndQuitEndsTheLoop) {
  if (!tessal_test::have_x_server() || !tessal_test::have_xdotool()) GTEST_SKIP() << "needs Xvfb and xdotool";
  tessal_test::XKeyboardLock lock;
  WindowManager::reset_instance();
  utils::TopicBus bus;
  GameControllerServices services;
  services.bus = &bus;
  // The process id makes the title unique, so focusing by title cannot pick the window of another
  // run on the same display.
  const std::string title = "Duskward loop " + std::to_string(::getpid());
  auto scene = std::make_shared<Typing>(bus);
  {
    GameController gc(title, scene, 60, nullptr, services);
    if (std::string(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "not the X11 driver";
    ASSERT_FALSE(tessal_test::focus_window(title).empty());
    auto text = text_input_service();
    ASSERT_TRUE(text->start());

    bool typed = false;
    const double deadline = tessal_core::system_clock().monotonic() + kTimeoutSeconds;
    gc.add_update_hook([&] {
      if (!typed) {
        typed = true;
        // Typing starts from inside the loop, once. std::system blocks this frame until xdotool
        // has finished, and the keys are then picked up by later polls.
        ASSERT_EQ(std::system("xdotool key --delay 20 ctrl+s x Escape"), 0);
      }
      bool escape_up = std::any_of(scene->events.begin(), scene->events.end(), [](const Event& e) {
        return e.type() == EventType::KEY_UP && e.key() == Key::ESCAPE;
      });
      // The release of Escape is the last key event sent, so the rest has arrived by now. The
      // pushed quit is polled in a later frame and ends the loop; if a key is lost, the deadline
      // ends it and the key list below fails.
      if (escape_up) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
      }
      if (tessal_core::system_clock().monotonic() > deadline) gc.running = false;
    });
    gc.main_loop();
    EXPECT_FALSE(gc.running);
  }
  std::vector<std::string> keys;
  std::string text;
  for (const Event& e : scene->events) {
    // Keys reported as UNKNOWN are skipped. Ctrl has no entry of its own in the expected list and
    // shows only as the suffix on the press of s.
    if ((e.type() == EventType::KEY_DOWN || e.type() == EventType::KEY_UP) && e.key() != Key::UNKNOWN) {
      keys.push_back(std::string(platform::to_value(e.type())) + ":" +
                     std::string(platform::to_value(e.key())) +
                     (e.type() == EventType::KEY_DOWN && has(e.modifiers(), Modifiers::CTRL) ? "+ctrl" : ""));
      EXPECT_EQ(e.text(), "");
    }
    // Text comes only through TEXT_INPUT, while key events carry an empty text. So x gives a
    // press, a release and the text "x".
    if (e.type() == EventType::TEXT_INPUT) text += e.text();
    EXPECT_NE(e.type(), EventType::QUIT) << "the scene never sees the quit";
  }
  // xdotool may let go of ctrl before s, so only the presses are checked for it.
  EXPECT_THAT(keys, ::testing::ElementsAre("key_down:s+ctrl", "key_up:s", "key_down:x", "key_up:x",
                                           "key_down:escape", "key_up:escape"));
  EXPECT_EQ(text, "x") << "ctrl+s types no text";
  WindowManager::reset_instance();
}

}  // namespace
}  // namespace tessal::core
