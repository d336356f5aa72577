// The menu scenes on the menus' test bed (support/menu_rig.hpp): the binding
// editors, the settings, controls and language menus, the server list, and
// what their choices store (on a busy disk, on a full one). The main menu's
// are in main_menu_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "game_client/application.hpp"
#include "game_client/client.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/configuration/durable_file.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/game_components/menus/menus.hpp"
#include "game_client/offline_server.hpp"
#include "game_client/paths.hpp"
#include "game_client/resources.hpp"
#include "game_client/sound.hpp"
#include "game_client/startup.hpp"
#include "game_client/tests/support/held_flushes.hpp"
#include "game_client/tests/support/menu_rig.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/audio/dummy_engine.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/threading_utils.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

namespace game_client::game_components::menus {
namespace {

using namespace rig;

using tessal::platform::Event;
using tessal::platform::EventType;
using tessal::platform::GamepadButton;
using tessal::platform::Key;
using tessal::platform::Modifiers;
using tessal::testing::TempDir;
using tessal_core::net::testing::wait_until;

// Null when the current scene is not a binding editor. Tests ask again after a capture, because
// the list is rebuilt and an older pointer may show stale texts.
std::shared_ptr<BindingMenu> editor(const Rig& rig) { return std::dynamic_pointer_cast<BindingMenu>(rig.scene()); }

// One rig carries the whole sequence, so each step starts from the bindings left by the one
// before, until the restore at the end.
TEST(BindingEditor, ListsEveryTargetAndCapturesWithWarnings) {
  Rig rig;
  rig.open("KeyboardBindingsMenu");
  EXPECT_EQ(rig.last_spoken(), "Keyboard controls");
  auto keyboard = editor(rig);
  // This must stop the test on a mismatch: the entries below are read by index, up to 47, and the
  // later choices count on the same positions.
  ASSERT_EQ(keyboard->options.size(), 49u);
  EXPECT_EQ(keyboard->options[0]->text, "Attack: Space");
  EXPECT_EQ(keyboard->options[11]->text, "Cycle Weapon: Unassigned");
  EXPECT_EQ(keyboard->options[41]->text, "Forward: Up");
  EXPECT_EQ(keyboard->options[43]->text, "Strafe Left: Left");
  EXPECT_EQ(keyboard->options[47]->text, "Restore defaults");

  // Attack, then X: X leaves Auto Aim and is freed from the axes table.
  rig.choose(0);
  EXPECT_EQ(rig.last_spoken(), "Press the button or key you want to use for this action");
  rig.press(Key::X);
  EXPECT_EQ(rig.last_spoken(), "Change confirmed. Warning: X was assigned to Auto Aim");
  // The file is keyed by control, with the action as the value. One control therefore has one
  // action in this section, which is why giving X to Attack takes it from Auto Aim.
  EXPECT_NE(rig.file().find("x = attack"), std::string::npos);
  EXPECT_EQ(rig.setting("input.keyboard", "x"), "attack");
  // The axes table is a nested section with its own entry for X. The entry stays there with the
  // value none instead of disappearing, so find() has to return something here.
  const auto* axes = configuration::app().section("input")->section("keyboard_axes");
  ASSERT_NE(axes, nullptr);
  EXPECT_EQ(configuration::format_value(*axes->find("x")), "none");
  // The file and the running input manager are separate state; this checks that the new binding
  // works without a restart.
  EXPECT_TRUE(vadavoru::input_manager()->keyboard_bindings().find("x") != nullptr &&
              *vadavoru::input_manager()->keyboard_bindings().find("x") == input::Action::ATTACK)
      << "the input manager reloaded";
  keyboard = editor(rig);
  EXPECT_EQ(keyboard->options[0]->text, "Attack: Space, X");
  EXPECT_EQ(keyboard->options[4]->text, "Auto Aim: Unassigned");
  // With this flag set, the next Down lands on entry 0 instead of moving past it.
  EXPECT_TRUE(keyboard->first) << "the rebuilt list starts before its first entry";

  // Up for Attack takes Up away from walking forward.
  rig.choose(0);
  // Up belongs to the axes table, so this capture moves a control from an axis to an action; the
  // Space step below goes the other way.
  rig.press(Key::UP);
  EXPECT_EQ(rig.last_spoken(), "Change confirmed. Warning: Up was assigned to forward");
  EXPECT_EQ(editor(rig)->options[41]->text, "Forward: Unassigned");

  // Space for Strafe Left moves it out of the actions table.
  rig.choose(43);
  // Attack holds Space, X and Up by now, and Space is taken from it although its other keys
  // remain.
  rig.press(Key::SPACE);
  EXPECT_EQ(rig.last_spoken(), "Change confirmed. Warning: Space was assigned to Attack");

  // The same control again: no warning.
  rig.choose(43);
  // The control's owner is the target itself, so nothing is taken away and no warning is due.
  rig.press(Key::SPACE);
  EXPECT_EQ(rig.last_spoken(), "Change confirmed");

  // The restore has to mend both tables: entry 0 is an action and entry 41 an axis, and both were
  // changed above.
  rig.choose(47);
  EXPECT_EQ(rig.last_spoken(), "Default controls restored");
  EXPECT_EQ(editor(rig)->options[0]->text, "Attack: Space");
  EXPECT_EQ(editor(rig)->options[41]->text, "Forward: Up");
}

TEST(BindingEditor, KeyboardCaptureNames) {
  struct Case {
    Key key;
    Modifiers mods;
    // Empty when the event cannot be bound; the editor then goes on waiting.
    std::optional<std::string> name;
  };
  const auto ctrl = Modifiers::CTRL;
  const auto shift = Modifiers::SHIFT;
  // Ctrl is named before Shift, and Alt is ignored, so Alt with A gives plain "a". Left without a
  // modifier gets the prefix plain_, while digits get digit_.
  const std::vector<Case> cases = {
      {Key::DIGIT_1, Modifiers::NONE, "digit_1"},
      {Key::UP, ctrl, "ctrl_up"},
      {Key::LEFT, Modifiers::NONE, "plain_left"},
      {Key::LEFT, ctrl, "ctrl_left"},
      {Key::LEFT, shift, "shift_left"},
      {Key::Q, ctrl | shift, "ctrl_shift_q"},
      {Key::APOSTROPHE, shift, "shift_apostrophe"},
      {Key::A, Modifiers::ALT, "a"},
      {Key::UNKNOWN, ctrl, std::nullopt},  // a bare Ctrl press
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyboard_capture_name(Event(EventType::KEY_DOWN, {.key = c.key, .modifiers = c.mods})), c.name)
        << c.name.value_or("none");
  }
  EXPECT_EQ(keyboard_capture_name(Event(EventType::GAMEPAD_BUTTON_DOWN, {.button = GamepadButton::SOUTH})),
            std::nullopt);

  // Axes 4 and 5 are the triggers. A trigger counts only when pulled past half: 0.5 gives no name
  // and 0.55 gives left_trigger. Axis 0 gives none even at full travel.
  auto axis = [](int index, double value) {
    return Event(EventType::GAMEPAD_AXIS_MOTION, {.gamepad_id = 1, .axis = index, .value = value});
  };
  auto button = [](GamepadButton b) { return Event(EventType::GAMEPAD_BUTTON_DOWN, {.gamepad_id = 1, .button = b}); };
  EXPECT_EQ(gamepad_capture_name(button(GamepadButton::EAST)), "east");
  // Pressing the left stick has no capture name, which the controller editor test uses to show
  // that such a press leaves the capture open.
  EXPECT_EQ(gamepad_capture_name(button(GamepadButton::LEFT_STICK)), std::nullopt);
  EXPECT_EQ(gamepad_capture_name(axis(4, 0.5)), std::nullopt);
  EXPECT_EQ(gamepad_capture_name(axis(4, 0.55)), "left_trigger");
  EXPECT_EQ(gamepad_capture_name(axis(5, 1.0)), "right_trigger");
  EXPECT_EQ(gamepad_capture_name(axis(0, 1.0)), std::nullopt);
  EXPECT_EQ(gamepad_capture_name(Event(EventType::KEY_DOWN, {.key = Key::X})), std::nullopt);
}

TEST(BindingEditor, CaptureEndsOnEscapeOrTimeOutAndOnlyTheFirstPressOfABatch) {
  Rig rig;
  rig.open("KeyboardBindingsMenu");
  rig.choose(1);  // Reload
  rig.press(Key::UNKNOWN, Modifiers::CTRL);
  EXPECT_TRUE(editor(rig)->capturing()) << "a bare Ctrl is not captured";
  rig.press(Key::ESCAPE);
  EXPECT_EQ(rig.last_spoken(), "Capture cancelled");
  EXPECT_FALSE(editor(rig)->capturing());
  // Escape ends the capture and is not itself bound, so it must still open the exit menu.
  EXPECT_EQ(*input::configured_keyboard_bindings().find("escape"), input::Action::OPEN_EXIT_MENU);

  // The focus is still on Reload.
  rig.press(Key::RETURN);
  // The two waits add up to the limit plus 0.1 seconds: the capture is still open half a second
  // before the limit and closed just after it.
  rig.settle(kCaptureTimeoutSeconds - 0.5);
  EXPECT_TRUE(editor(rig)->capturing());
  rig.settle(0.6);
  EXPECT_FALSE(editor(rig)->capturing());
  EXPECT_EQ(rig.last_spoken(), "Capture cancelled");

  // Two presses in one batch: the first is captured, the second navigates.
  rig.press(Key::RETURN);
  // Cleared so that the count of two below covers this batch alone.
  spoken().clear();
  // J ends the capture and rebuilds the list within the batch. Down then reaches the menu as a
  // normal key, and since the new list starts before its first entry, it reads entry 0.
  rig.send({Event(EventType::KEY_DOWN, {.key = Key::J}), Event(EventType::KEY_DOWN, {.key = Key::DOWN})});
  EXPECT_EQ(*input::configured_keyboard_bindings().find("j"), input::Action::RELOAD);
  ASSERT_EQ(spoken().size(), 2u);
  EXPECT_EQ(spoken()[0], "Change confirmed");
  EXPECT_EQ(spoken()[1], "Attack: Space") << "the rebuilt list's first Down";
}

TEST(BindingEditor, ControllerEditorCapturesButtonsAndTriggers) {
  Rig rig;
  rig.open("GamepadBindingsMenu");
  EXPECT_EQ(rig.last_spoken(), "Controller controls");
  // The restore entry sits at 41 here, not at 47 as in the keyboard editor, so indexes cannot be
  // shared between the two.
  ASSERT_EQ(editor(rig)->options.size(), 43u);
  EXPECT_EQ(editor(rig)->options[0]->text, "Attack: Right trigger");
  EXPECT_EQ(editor(rig)->options[1]->text, "Reload: West, Left trigger");
  rig.choose(4);  // Auto Aim
  // None of the three can be bound here: a stick press, a keyboard key, and a trigger at exactly
  // half travel. The capture must outlast them all.
  rig.send({Event(EventType::GAMEPAD_BUTTON_DOWN, {.gamepad_id = 1, .button = GamepadButton::LEFT_STICK}),
            Event(EventType::KEY_DOWN, {.key = Key::X}),
            Event(EventType::GAMEPAD_AXIS_MOTION, {.gamepad_id = 1, .axis = 4, .value = 0.5})});
  EXPECT_TRUE(editor(rig)->capturing());
  // The same trigger at 0.6 is past half and ends the capture. By default it belongs to Reload,
  // hence the warning.
  rig.send({Event(EventType::GAMEPAD_AXIS_MOTION, {.gamepad_id = 1, .axis = 4, .value = 0.6})});
  EXPECT_EQ(rig.last_spoken(), "Change confirmed. Warning: Left trigger was assigned to Reload");
  EXPECT_EQ(rig.setting("input.gamepad", "left_trigger"), "auto_aim");
  rig.choose(41);
  EXPECT_EQ(rig.last_spoken(), "Default controls restored");
  EXPECT_EQ(rig.setting("input.gamepad", "left_trigger"), "reload");
}

TEST(SettingsMenu, SlidersCycleAndTogglesReopen) {
  // The theme starts at 5, its last value, so one step right shows the wrap to 1.
  Rig rig("[settings]\noffline_zombie_mode = normal\nread_by = none\nmenu_theme = 5\n");
  rig.open("SettingsMenu");
  EXPECT_EQ(rig.last_spoken(), "Settings");
  auto menu = std::dynamic_pointer_cast<SettingsMenu>(rig.scene());
  struct Step {
    std::string function, side, key, stored, said;
  };
  // The rows run in order and each starts from the value stored by the row before. The modes go
  // easy, normal, hard: from normal, right gives hard, right again wraps to easy, and left wraps
  // back to hard. Reading goes none, characters, words, so left from none wraps to words. An empty
  // last column means that nothing is spoken.
  const std::vector<Step> steps = {
      {"change_offline_zombie_mode", "right", "offline_zombie_mode", "hard", "Offline zombie mode: hard"},
      {"change_offline_zombie_mode", "right", "offline_zombie_mode", "easy", "Offline zombie mode: easy"},
      {"change_offline_zombie_mode", "left", "offline_zombie_mode", "hard", "Offline zombie mode: hard"},
      {"change_reading", "left", "read_by", "words", "Read by words."},
      {"change_reading", "left", "read_by", "characters", "Read by characters."},
      {"change_reading", "left", "read_by", "none", "Input reading disabled."},
      {"change_reading", "right", "read_by", "characters", "Read by characters."},
      {"change_menu_theme", "right", "menu_theme", "1", ""},
      {"change_menu_theme", "left", "menu_theme", "5", ""},
  };
  for (const Step& s : steps) {
    spoken().clear();
    // Called directly with the function's name, so the table does not depend on where the focus
    // is; the key route is tried once further down.
    menu->action_slider(s.side, s.function);
    EXPECT_EQ(rig.setting("settings", s.key), s.stored) << s.function << " " << s.side;
    EXPECT_EQ(spoken().empty() ? "" : spoken().back(), s.said);
  }
  // The last row stored theme 5, and the playing music must already match it.
  EXPECT_EQ(vadavoru::music()->sound_name(), "music5") << "the theme is heard at once";
  spoken().clear();
  menu->action_slider("right", "change_volume");
  EXPECT_TRUE(spoken().empty());

  // Right on the offline mode item through the keys.
  for (int i = 0; i < 7; ++i) rig.press(Key::DOWN);
  // The table left the mode at hard, so one step right wraps to easy.
  rig.press(Key::RIGHT);
  EXPECT_EQ(rig.last_spoken(), "Offline zombie mode: easy");

  // A toggle re-opens a fresh settings menu.
  rig.open("SettingsMenu");
  // Holding the old scene keeps it alive, so the new menu cannot be given the same address and
  // pass for the old one in the comparison below.
  const auto before = rig.scene();
  rig.choose(5);
  EXPECT_EQ(rig.setting("settings", "play_logo_on_startup"), "False");
  ASSERT_GE(spoken().size(), 2u);
  // The toggle's answer comes before the title of the reopened menu, so it is the last line but
  // one.
  EXPECT_EQ(spoken()[spoken().size() - 2], "Disabled");
  EXPECT_EQ(rig.last_spoken(), "Settings");
  EXPECT_NE(rig.scene(), before);
  // Neither toggle is in the starting file, so the first press shows the default: the logo turns
  // off, the beeps turn on.
  rig.choose(7);
  EXPECT_EQ(rig.setting("settings", "turn_orientation_beeps"), "True");
  rig.choose(9);
  EXPECT_EQ(rig.scene_name(), "MainMenu");
}

// The focus carries over from step to step, so the Down and Up presses below only work in this
// order.
TEST(ControlsMenu, WithoutAndWithAPad) {
  Rig rig;
  rig.open("ControlsMenu");
  EXPECT_EQ(rig.last_spoken(), "Controls");
  rig.choose(1);
  EXPECT_EQ(rig.last_spoken(), "No controller is available");
  EXPECT_EQ(rig.scene_name(), "ControlsMenu");
  rig.press(Key::DOWN);
  rig.press(Key::RETURN);
  EXPECT_EQ(rig.last_spoken(), "Disabled");
  EXPECT_EQ(rig.setting("settings", "rumble_enabled"), "False");
  // Return alone toggles back: this menu keeps its focus after a toggle, and the answer stays the
  // last line spoken because no title follows.
  rig.press(Key::RETURN);
  EXPECT_EQ(rig.last_spoken(), "Enabled");
  rig.press(Key::DOWN);
  rig.press(Key::RETURN);
  EXPECT_EQ(rig.last_spoken(), "Controller rumble is unavailable");

  // A pad arrives: the controller editor opens.
  const tessal::core::EventBatch connect = {Event(EventType::GAMEPAD_CONNECTED, {.gamepad_id = 3})};
  // The pad list and the input manager each keep their own state, so both are given the
  // connection.
  vadavoru::gamepads()->process_events(connect);
  vadavoru::input_manager()->process_events(connect);
  // The focus is on the rumble test, entry 3; two steps up lead to entry 1, the one refused at the
  // start.
  rig.press(Key::UP);
  rig.press(Key::UP);
  rig.press(Key::RETURN);
  EXPECT_EQ(rig.scene_name(), "GamepadBindingsMenu");
}

TEST(LanguageMenus, EachStoresItsKeyAndSpanishReachesTheNextMenu) {
  Rig rig;
  rig.open("DialogLanguageMenu");
  EXPECT_EQ(rig.last_spoken(), "Select language for the player dialogs");
  rig.press(Key::RETURN);  // the header: nothing
  EXPECT_EQ(rig.scene_name(), "DialogLanguageMenu");
  rig.choose(2);  // Spanish
  // The dialogs' language is stored as a code, while the chat language below is stored as a whole
  // word.
  EXPECT_EQ(rig.setting("settings", "dialogs_language"), "es");
  EXPECT_EQ(rig.scene_name(), "SettingsMenu");

  rig.open("ChatLanguageMenu");
  ASSERT_GE(spoken().size(), 2u);
  // The waiting notice is spoken before the menu's title, so it is the last line but one.
  EXPECT_EQ(spoken()[spoken().size() - 2], "Retrieving information... please wait");
  rig.choose(2);  // spanish
  EXPECT_EQ(rig.setting("settings", "chat_language"), "spanish");

  rig.open("ChatLanguageMenu");
  rig.choose(3);  // Go back: nothing written
  EXPECT_EQ(rig.scene_name(), "SettingsMenu");
  EXPECT_EQ(rig.setting("settings", "chat_language"), "spanish");

  // The language is state of the whole process, so it is set to English here and again at the end,
  // or later tests would hear Spanish.
  tessal::core::i18n::setup("duskward", (kApp / "locales").string(), "en");
  paths::configure(kApp);  // the catalogues beside the built program
  rig.open("InterfaceLanguageMenu");
  rig.choose(2);  // Spanish
  EXPECT_EQ(configuration::app().section("settings")->get_string("language", ""), "es");
  // The settings menu opens after the choice, and its title already comes from the Spanish
  // catalogue.
  EXPECT_EQ(rig.last_spoken(), "Opciones");
  tessal::core::i18n::setup("duskward", (kApp / "locales").string(), "en");
}

// The server list from a loopback service.
struct ListService {
  // The port is bound before the thread starts, so its number is known for the address. The
  // constructor returns once the server is running, so a test can ask for the list at once and the
  // destructor stops a loop that has begun.
  explicit ListService(std::string body, int status = 200) {
    // Body and status are captured by copy, because the handler answers long after the
    // constructor's arguments are gone.
    server.Get(SERVER_LIST_PATH, [body, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    set_server_list_url("http://127.0.0.1:" + std::to_string(port) + SERVER_LIST_PATH);
  }
  // Stopping ends the listening loop, which lets the join return; destroying the thread unjoined
  // would end the process. The address override goes last, so the next test does not inherit a
  // dead port.
  ~ListService() {
    server.stop();
    thread.join();
    set_server_list_url(std::nullopt);
  }
  httplib::Server server;
  int port = 0;
  std::thread thread;
};

TEST(ServerList, ValidEntriesInOrderAndTheChoiceIsStored) {
  Rig rig;
  {
    // Two of the six entries are usable. The others fail on a name that is a number, an entry that
    // is not an object, an empty address, and a port above 65535. The service ends with this
    // block, so the menu must have its list by the time open() returns.
    ListService service(R"([{"name": "North", "description": "Fast", "address": "127.0.0.1", "port": 4300},
                           {"name": "South", "description": "Big", "address": "localhost", "port": 4301},
                           {"name": 5, "description": "x", "address": "a", "port": 1},
                           "text", {"name": "n", "description": "d", "address": "", "port": 2},
                           {"name": "n", "description": "d", "address": "h", "port": 70000}])");
    rig.open("ServerListMenu");
  }
  std::vector<std::string> texts;
  for (const auto& item : std::dynamic_pointer_cast<ServerListMenu>(rig.scene())->options) texts.push_back(item->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Select a server from the following list", "North. Fast", "South. Big",
                                             "Go back"}));
  EXPECT_EQ(rig.last_spoken(), "Select a server from the following list");
  // Entry 0 is the header, so the second server is entry 2.
  rig.choose(2);  // South
  EXPECT_EQ(rig.setting("connection", "server"), "localhost");
  EXPECT_EQ(rig.setting("connection", "port"), "4301");
  EXPECT_EQ(rig.scene_name(), "ServerOptionsMenu");
  ASSERT_NE(client::current(), nullptr);
  EXPECT_EQ(client::current()->port, 4301);
  EXPECT_EQ(rig.last_spoken(), "Login");
}

// A busy disk can take seconds to flush a file. No menu choice that changes
// a setting waits for it on the frame; the choice reaches game.conf once the
// disk lets the write go.
TEST(MenuSettings, NoChoiceWaitsForTheDiskAndEachLandsOnIt) {
  Rig rig("[settings]\nfirst_start = False\nread_by = none\n");
  struct Choice {
    std::string name;
    std::function<void(Rig&)> make;
    std::string section, key, stored;
  };
  // Every choice opens its own menu first, so none depends on where the one before left the rig.
  const std::vector<Choice> choices = {
      {"the reading slider",
       [](Rig& r) {
         r.open("SettingsMenu");
         std::dynamic_pointer_cast<SettingsMenu>(r.scene())->action_slider("left", "change_reading");
       },
       "settings", "read_by", "words"},
      {"the logo toggle",
       [](Rig& r) {
         r.open("SettingsMenu");
         r.choose(5);
       },
       "settings", "play_logo_on_startup", "False"},
      {"the rumble toggle",
       [](Rig& r) {
         r.open("ControlsMenu");
         r.choose(2);
       },
       "settings", "rumble_enabled", "False"},
      {"the dialogs' language",
       [](Rig& r) {
         r.open("DialogLanguageMenu");
         r.choose(2);  // Spanish
       },
       "settings", "dialogs_language", "es"},
      {"the server",
       [](Rig& r) {
         {
           ListService service(R"([{"name": "South", "description": "Big", "address": "localhost", "port": 4301}])");
           r.open("ServerListMenu");
         }
         // The header is entry 0, so the only server is entry 1. The service has already ended,
         // and choosing needs no second request.
         r.choose(1);
       },
       "connection", "server", "localhost"},
  };
  for (const Choice& c : choices) {
    // A new hold for each choice, so the flushes seen below belong to that choice alone. This
    // thread installs it and also runs the frames, so a flush on it means the frame waited.
    held_flushes::HeldFlushes disk;
    c.make(rig);
    if (disk.flushed_on_installing_thread()) {
      ADD_FAILURE() << c.name << ": the frame waited for the disk";
      // The flush is already over in this case, so waiting for a held one would only run into the
      // time limit.
      continue;
    }
    // The write is made on another thread and may not have reached its flush yet, so this polls
    // instead of checking once.
    EXPECT_TRUE(wait_until([&] { return disk.waiting() > 0; })) << c.name << ": no write on its way";
    // The release must come before the setting is read, since the write is held until then.
    disk.release_all();
    EXPECT_EQ(rig.setting(c.section, c.key), c.stored) << c.name;
  }
}

// A full disk: each choice that changes a setting is told to have failed, in
// words and once (a binding writes the file twice), nothing says it was
// saved, and the next start has what the file held before.
TEST(MenuSettings, AChoiceThatCannotBeSavedIsToldOnceAndTheNextStartHasTheOldSettings) {
  Rig rig("[settings]\nfirst_start = False\nread_by = none\nplay_logo_on_startup = True\n");
  // Taken before the disk becomes full, as the content to compare with at the end.
  const std::string before = rig.file();
  // Stays full for all the choices, and is destroyed before the rig because it is declared after
  // it.
  held_flushes::FullDisk disk;
  struct Choice {
    std::string name;
    std::function<void(Rig&)> make;
  };
  const std::vector<Choice> choices = {
      {"the reading slider",
       [](Rig& r) {
         r.open("SettingsMenu");
         std::dynamic_pointer_cast<SettingsMenu>(r.scene())->action_slider("left", "change_reading");
       }},
      {"the logo toggle",
       [](Rig& r) {
         r.open("SettingsMenu");
         r.choose(5);
       }},
      {"the dialogs' language",
       [](Rig& r) {
         r.open("DialogLanguageMenu");
         r.choose(2);  // Spanish
       }},
      {"a key binding",
       [](Rig& r) {
         r.open("KeyboardBindingsMenu");
         r.choose(0);  // Attack
         r.press(Key::X);
       }},
      {"the default bindings",
       [](Rig& r) {
         r.open("KeyboardBindingsMenu");
         r.choose(47);
       }},
  };
  // The second half is the system's own text for a full disk, passed on to the player.
  const std::string told = "Could not save your settings: No space left on device";
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.name);
    // Cleared so that the count below covers only this choice; the same sentence was spoken for
    // the one before.
    spoken().clear();
    c.make(rig);
    // The predicate runs a frame on each try, because the failed write is reported later and is
    // spoken from a frame. If it never comes, the test stops here.
    ASSERT_TRUE(wait_until([&] {
      rig.frame();
      return rig.times_said(told) > 0;
    })) << "the failure was never told";
    // A second report would come a little later, so a few more frames give it time to show before
    // the count is checked.
    for (int i = 0; i < 5; ++i) rig.frame();
    EXPECT_EQ(rig.times_said(told), 1u);
    for (const char* claim : {"Change confirmed", "Default controls restored"}) {
      // Compares only the start of each line, so "Change confirmed. Warning: X was assigned to
      // Auto Aim" counts as a claim too.
      EXPECT_EQ(std::find_if(spoken().begin(), spoken().end(),
                             [&](const std::string& text) { return text.rfind(claim, 0) == 0; }),
                spoken().end())
          << claim;
    }
  }
  EXPECT_EQ(rig.file(), before) << "the next start reads what the file held";
}

TEST(ServerList, FailuresLeaveHeaderAndGoBack) {
  Rig rig;
  // An empty list, an object where an array is expected, text that is not JSON, and an error
  // status all have to end in the same empty result.
  const std::vector<std::pair<std::string, int>> answers = {
      {"[]", 200}, {R"({"name": "x"})", 200}, {"not json", 200}, {"[]", 500}};
  for (const auto& [body, status] : answers) {
    ListService service(body, status);
    EXPECT_TRUE(fetch_server_list().empty()) << body << " " << status;
  }
  // Set after the loop, because each service clears the address when it ends.
  set_server_list_url("http://127.0.0.1:1/none");  // nothing listens there
  rig.open("ServerListMenu");
  // Only the header and Go back are left, so Go back is entry 1 below.
  EXPECT_EQ(std::dynamic_pointer_cast<ServerListMenu>(rig.scene())->options.size(), 2u);
  rig.choose(1);
  EXPECT_EQ(rig.scene_name(), "SettingsMenu") << "Go back leads to the settings menu";
  set_server_list_url("http://example.com/list");
  EXPECT_TRUE(fetch_server_list().empty()) << "plain HTTP only to loopback";
  set_server_list_url(std::nullopt);
}

TEST(ServerOptions, AnUnusableServerLeadsBackToTheList) {
  Rig rig("[connection]\nserver = \"\"\nport = 4300\n");
  // The list menu opens at the end of this test; this address makes its request fail at once
  // instead of reaching a real service.
  set_server_list_url("http://127.0.0.1:1/none");
  rig.open("ServerOptionsMenu");
  EXPECT_EQ(rig.last_spoken(), "Could not connect to the selected server.");
  EXPECT_EQ(client::current(), nullptr);
  // Opening the menu only speaks the failure; the move to the list happens in the next update.
  rig.scene()->update();
  EXPECT_EQ(rig.scene_name(), "ServerListMenu");
  set_server_list_url(std::nullopt);
}

}  // namespace
}  // namespace game_client::game_components::menus
