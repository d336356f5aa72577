// Widgets inside the real game loop: the select pause waits on the
// controller's own scheduler, and keys pressed during it reach whatever has
// the focus once the chosen item has acted. Headless: a scripted event
// source, the fake clock paced by the loop, speech recorded as a transcript.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessal/core/game_controller.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/tests/support/fake_window.hpp"
#include "tessal/core/window.hpp"
#include "tessal/ui/inputbox.hpp"
#include "tessal/ui/menus.hpp"
#include "tessal/ui/tests/support/ui_fixtures.hpp"
#include "tessal/utils/topics.hpp"

namespace tessal::ui {
namespace select_pause_loop_test {
namespace {

using platform::Key;
using testing::key;
using testing::spoken_texts;
using testing::typed;
using Texts = std::vector<std::string>;

MenuOption item(const std::string& text, OptionValue function = std::monostate{}) {
  return {{"text", text}, {"function", std::move(function)}};
}

// Switches to `scene` when chosen, keeping (`true`) or stopping its menu.
MenuOption switch_to(const std::string& text, const std::string& scene, OptionValue function) {
  return {{"text", text},
          {"function", std::move(function)},
          {"event", std::string("change-game-object")},
          {"event_data", EventData{{"game_object_name", utils::Json(scene)}}}};
}

// A scene that keeps what it is given.
class Recorder : public core::GameObject {
 public:
  void handle_event(const platform::Event& event) override { received.push_back(event); }
  platform::EventBatch received;
};

class SelectPauseLoopTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    core::WindowManager::reset_instance();
    window = std::make_shared<tessal_test::FakeWindowBackend>();
    core::main_window("Duskward", 592, 460, true, window);
    core::GameControllerServices services;
    services.clock = &clock;
    controller = std::make_unique<core::GameController>("Duskward", nullptr, 60, nullptr, services);
  }
  void TearDown() override {
    controller.reset();
    core::WindowManager::reset_instance();
    WidgetTest::TearDown();
  }
  // One batch per frame, in order; empty frames once the script ends.
  void script(std::vector<platform::EventBatch> frames) {
    for (auto& batch : frames) window->scripted().add_batch(std::move(batch));
  }
  // Runs frames (1/60 s each on the fake clock) until `seconds` have passed.
  void run_for(double seconds) {
    const double end = clock.monotonic() + seconds;
    const core::HookId hook = controller->add_update_hook([&] {
      if (clock.monotonic() >= end) controller->running = false;
    });
    controller->running = true;
    controller->main_loop();
    controller->remove_update_hook(hook);
  }

  tessal_core::FakeClock clock;
  std::shared_ptr<tessal_test::FakeWindowBackend> window;
  std::unique_ptr<core::GameController> controller;
};

TEST_F(SelectPauseLoopTest, KeysPressedDuringThePauseReachTheScreenThePlayerChose) {
  struct Case {
    const char* name;
    OptionValue play_function;
  };
  const Case cases[] = {{"Play keeps its menu running", true}, {"Play stops its menu", std::monostate{}}};
  for (const Case& c : cases) {
    controller->register_game_object("Lobby", [] {
      auto lobby = std::make_shared<Menu>(std::vector<MenuOption>{item("Join a game", true), item("Create a game", true)});
      // A new screen announces its first item itself.
      lobby->options[0]->speak();
      lobby->first = false;
      return lobby;
    });
    auto main = std::make_shared<Menu>(
        std::vector<MenuOption>{switch_to("Play", "Lobby", c.play_function), item("Quit", true)});
    controller->set_game_object(main);
    testing::clear_spoken();
    // Enter on "Play", then Down six frames (100 ms) later, inside the pause.
    script({{key(Key::DOWN)}, {key(Key::RETURN)}, {}, {}, {}, {}, {}, {key(Key::DOWN)}});
    run_for(0.25);
    EXPECT_EQ(controller->current_game_object(), main) << c.name << ": the pause is on without any set-up";
    EXPECT_EQ(spoken_texts(), Texts{"Play"}) << c.name;
    run_for(0.5);
    EXPECT_NE(controller->current_game_object(), main) << c.name;
    EXPECT_EQ(spoken_texts(), (Texts{"Play", "Join a game", "Create a game"})) << c.name;
  }
}

TEST_F(SelectPauseLoopTest, KeysPressedDuringThePauseReachTheMenuItsItemRebuilt) {
  auto menu = std::make_shared<Menu>();
  std::function<void(const std::string&)> fill = [&](const std::string& state) {
    menu->clear();
    menu->add({{"text", std::string("Sound ") + state},
               {"function", std::string("toggle")},
               {"callback", MenuCallback([&, state](const MenuFunction&) { fill(state == "on" ? "off" : "on"); })}});
    menu->add(item("Back", true));
  };
  fill("on");
  controller->set_game_object(menu);
  script({{key(Key::DOWN), key(Key::RETURN), key(Key::DOWN)}, {}, {key(Key::DOWN)}});
  run_for(0.6);
  EXPECT_EQ(spoken_texts(), (Texts{"Sound on", "Sound off", "Back"}));
  EXPECT_EQ(menu->get_selected(), 1);
}

// The sign-in dialog's shape: a scene that hands its input to one overlay at
// a time (an explanation menu, the profile name field, the terms menu) and
// drops each overlay from that overlay's own callback.
class SignIn : public Menu, public core::FocusHolder {
 public:
  explicit SignIn(std::shared_ptr<platform::TextInputService> service) : service_(std::move(service)) {
    profile_name_menu = std::make_shared<Menu>(std::vector<MenuOption>{
        {{"type", std::string("TextItem")}, {"text", std::string("Before playing, choose a public profile name.")}},
        {{"text", std::string("Continue")},
         {"callback", MenuCallback([this](const MenuFunction&) { prompt_for_profile_name(); })}}});
  }

  void update() override {
    if (terms_menu) return terms_menu->update();
    if (profile_name_menu) return profile_name_menu->update();
    if (profile_name_input && !profile_name_input->running) profile_name_input.reset();
    Menu::update();
  }
  void handle_event(const platform::Event& event) override {
    if (terms_menu) return terms_menu->handle_event(event);
    if (profile_name_menu) return profile_name_menu->handle_event(event);
    if (profile_name_input) return profile_name_input->handle_event(event);
    Menu::handle_event(event);
  }
  core::GameObject* object_with_focus() const override { return profile_name_input.get(); }

  void prompt_for_profile_name() {
    profile_name_menu.reset();
    TextInputOptions options;
    options.message = "Choose your player profile name";
    options.text_input_service = service_;
    options.callback = [this](const std::string& text) { submit_profile_name(text); };
    profile_name_input = std::make_shared<TextInput>(std::move(options));
  }
  void submit_profile_name(const std::string& text) {
    profile_name_input.reset();
    if (text.size() < 3) {
      core::output::speak("Names must be 3 to 100 characters.");
      prompt_for_profile_name();
      return;
    }
    submitted.push_back(text);
    terms_menu = std::make_shared<Menu>(std::vector<MenuOption>{
        {{"type", std::string("TextItem")}, {"text", std::string("Please accept the terms.")}},
        {{"text", std::string("Accept and continue")}, {"callback", MenuCallback([this](const MenuFunction&) {
                                                          terms_menu.reset();
                                                          utils::publish("change-game-object",
                                                                         utils::Kwargs{{"game_object_name", utils::Json("SafeZone")}});
                                                        })}}});
  }

  std::shared_ptr<Menu> profile_name_menu;
  std::shared_ptr<TextInput> profile_name_input;
  std::shared_ptr<Menu> terms_menu;
  Texts submitted;

 private:
  std::shared_ptr<platform::TextInputService> service_;
};

TEST_F(SelectPauseLoopTest, TheSignInSequenceDropsEachOverlayFromItsOwnCallback) {
  auto safe_zone = std::make_shared<Recorder>();
  controller->register_game_object("SafeZone", [&] { return safe_zone; });
  auto dialog = std::make_shared<SignIn>(service);
  controller->set_game_object(dialog);
  script({
      {key(Key::DOWN), key(Key::DOWN)},
      {key(Key::RETURN), typed("a")},  // typing starts before the field opens
      {typed("b")},
      {},
  });
  run_for(0.5);
  ASSERT_NE(dialog->profile_name_input, nullptr);
  EXPECT_EQ(dialog->profile_name_input->text, "ab") << "keys typed during the pause reach the new field";
  EXPECT_EQ(controller->accessibility()->input(), dialog->profile_name_input.get());
  // Too short: the field is replaced from its own callback; typing goes on
  // into the new one within the same frame.
  script({{key(Key::RETURN), typed("bob"), key(Key::RETURN)}});
  run_for(0.1);
  EXPECT_EQ(dialog->submitted, Texts{"bob"});
  ASSERT_NE(dialog->terms_menu, nullptr);
  script({{key(Key::DOWN), key(Key::DOWN), key(Key::RETURN), key(Key::DOWN)}});
  run_for(0.6);
  EXPECT_EQ(controller->current_game_object(), safe_zone);
  EXPECT_EQ(dialog->terms_menu, nullptr);
  ASSERT_EQ(safe_zone->received.size(), 1u) << "the key pressed during the pause reached the lobby";
  EXPECT_EQ(safe_zone->received[0].key(), Key::DOWN);
  const Texts said = spoken_texts();
  EXPECT_NE(std::find(said.begin(), said.end(), "Names must be 3 to 100 characters."), said.end());
}

}  // namespace
}  // namespace select_pause_loop_test
}  // namespace tessal::ui
