/*
 * Exercises whole menus by feeding them key and gamepad events and checking the speech, the
 * sounds, the selected index and the running state. An event moves the selection or goes to the
 * selected item, whose answer then decides the run state: no function stops the menu, while a name
 * or true keeps it running with that answer as running_value. A stopped menu ignores input until
 * set_running(true). The later tests install a frame scheduler, so that a choice stays pending
 * until the clock passes the select pause, and check what happens to keys, menus and items in the
 * meantime.
 */
#include <gtest/gtest.h>

#include "tessal/core/main_thread.hpp"
#include "tessal/ui/menus.hpp"
#include "tessal/ui/tests/support/ui_fixtures.hpp"

namespace tessal::ui {
namespace {

using platform::GamepadButton;
using platform::Key;
using platform::Modifiers;
using testing::button;
using testing::key;
using testing::spoken_texts;
using Texts = std::vector<std::string>;

// The default function is an empty value, and choosing such an item stops the menu. Tests that
// need the menu to survive a RETURN pass true or a name.
MenuOption item(const std::string& text, OptionValue function = std::monostate{}) {
  return {{"text", text}, {"function", std::move(function)}};
}

std::vector<std::string> labels(const Menu& m) {
  std::vector<std::string> out;
  for (const auto& i : m.options) out.push_back(i->text);
  return out;
}

class MenuTest : public testing::WidgetTest {
 protected:
  Menu four() { return Menu({item("a", true), item("b", true), item("c", true), item("d", true)}); }
};

TEST_F(MenuTest, NavigationWithoutWrap) {
  struct Case {
    std::vector<Key> keys;
    Texts said;
    std::int64_t selected;
  };
  // The first move only enters the menu: DOWN lands on item 0 and UP on the last one, so UP, UP
  // says "d" then "c" and ends on 2. At either end a further move stays put and speaks the same
  // item again, as in END, DOWN, which says "d" twice and stays on 3.
  const std::vector<Case> cases = {
      {{Key::UP, Key::UP}, {"d", "c"}, 2},
      {{Key::DOWN, Key::DOWN}, {"a", "b"}, 1},
      {{Key::DOWN, Key::UP}, {"a", "a"}, 0},
      {{Key::END, Key::DOWN}, {"d", "d"}, 3},
      {{Key::HOME}, {"a"}, 0},
      {{Key::DOWN, Key::HOME}, {"a", "a"}, 0},
  };
  for (const Case& c : cases) {
    // A new menu for each case, since the first-move state of the previous one would change where
    // the first key lands.
    Menu m = four();
    testing::clear_spoken();
    for (Key k : c.keys) m.handle_event(key(k));
    EXPECT_EQ(spoken_texts(), c.said);
    EXPECT_EQ(m.get_selected(), c.selected);
    EXPECT_FALSE(m.first);
  }
}

TEST_F(MenuTest, EveryMoveSpeaksWithInterruptionAndPlaysTheMoveSound) {
  Menu m({item("only", true)}, {}, "tick");
  // Modifiers do not alter a move, and with a single item each key announces it again, including
  // the ones that cannot go further.
  m.handle_events({key(Key::UP), key(Key::DOWN, Modifiers::SHIFT), key(Key::UP, Modifiers::CTRL)});
  EXPECT_EQ(testing::spoken(),
            (std::vector<testing::Spoken>{{"only", true}, {"only", true}, {"only", true}}));
  EXPECT_EQ(engine->played_names(), (Texts{"tick", "tick", "tick"}));
}

TEST_F(MenuTest, GamepadButtons) {
  bool escaped = false;
  Menu m({item("a", true), item("b", true)}, MenuAction([&] { escaped = true; }));
  for (GamepadButton b :
       {GamepadButton::NORTH, GamepadButton::WEST, GamepadButton::START, GamepadButton::LEFT_SHOULDER}) {
    m.handle_event(button(0, b));
  }
  // Unmapped buttons neither speak nor use up the first move, which is why the first DPAD_DOWN
  // below still lands on "a".
  EXPECT_TRUE(spoken_texts().empty());
  m.handle_events({button(0, GamepadButton::DPAD_DOWN), button(0, GamepadButton::DPAD_DOWN),
                   button(0, GamepadButton::DPAD_UP)});
  EXPECT_EQ(spoken_texts(), (Texts{"a", "b", "a"}));
  m.handle_event(button(0, GamepadButton::SOUTH));
  EXPECT_TRUE(m.running);
  EXPECT_EQ(engine->played_names().back(), "menuselect");
  // EAST acts as ESCAPE: it calls the escape function, and a callable one stops the menu.
  m.handle_event(button(0, GamepadButton::EAST));
  EXPECT_TRUE(escaped);
  EXPECT_FALSE(m.running);
}

TEST_F(MenuTest, ChoosingAnItemWithoutFunctionStopsTheMenu) {
  int calls = 0;
  Menu m(
      {{{"text", std::string("Start")}, {"callback", MenuCallback([&](const MenuFunction&) { ++calls; })}}});
  m.handle_events({key(Key::DOWN), key(Key::RETURN)});
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(m.running);
  testing::clear_spoken();
  // Once stopped, the menu drops both keys: nothing is spoken and the callback count stays at 1.
  m.handle_events({key(Key::DOWN), key(Key::RETURN)});
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(spoken_texts().empty());
  m.set_running(true);
  m.handle_event(key(Key::DOWN));
  EXPECT_EQ(spoken_texts(), Texts{"Start"});
}

TEST_F(MenuTest, AFunctionNameKeepsTheMenuRunningAsItsValue) {
  Menu m({item("Options", std::string("options"))});
  m.handle_events({key(Key::DOWN), key(Key::RETURN)});
  EXPECT_TRUE(m.running);
  // The answer itself becomes the running value, so the owner of the menu can read which entry was
  // chosen while running stays true.
  EXPECT_EQ(testing::show(m.running_value), "'options'");
}

TEST_F(MenuTest, EscapeFunctions) {
  int called = 0;
  Menu callable({item("a", true)}, MenuAction([&] { ++called; }));
  callable.handle_event(key(Key::ESCAPE));
  EXPECT_EQ(called, 1);
  EXPECT_FALSE(callable.running);
  // The first ESCAPE stopped the menu, so a second one must not call the function again.
  callable.handle_event(key(Key::ESCAPE));
  EXPECT_EQ(called, 1);

  Menu named({item("a", true), item("b", true)}, std::string("back"));
  named.handle_event(key(Key::ESCAPE));
  EXPECT_TRUE(named.running);
  EXPECT_EQ(testing::show(named.running_value), "'back'");
  // Escaping with a name leaves the menu running and its first move unused: the two DOWN keys go
  // to 0 and then 1.
  named.handle_events({key(Key::DOWN), key(Key::DOWN)});
  EXPECT_EQ(named.get_selected(), 1);

  Menu none({item("a", true)});
  none.handle_event(key(Key::ESCAPE));
  EXPECT_TRUE(none.running);
  EXPECT_EQ(testing::show(none.running_value), "True");
}

// Escape is the only way out of an empty menu: it must still work.
TEST_F(MenuTest, AnEmptyMenuAnswersOnlyEscapeUntilItemsAreAdded) {
  int called = 0;
  Menu m({}, MenuAction([&] { ++called; }));
  m.handle_events({key(Key::DOWN), button(0, GamepadButton::SOUTH), key(Key::RETURN), key(Key::END)});
  EXPECT_EQ(called, 0);
  EXPECT_TRUE(m.running);
  EXPECT_EQ(m.get_selected_item(), nullptr);
  // Finishing with no item selected must stay silent and leave the menu able to answer the ESCAPE
  // that follows.
  m.finish();
  EXPECT_TRUE(spoken_texts().empty());
  m.handle_event(key(Key::ESCAPE));
  EXPECT_EQ(called, 1);
  EXPECT_FALSE(m.running);

  Menu pad({}, MenuAction([&] { ++called; }));
  pad.handle_event(button(0, GamepadButton::EAST));
  EXPECT_EQ(called, 2);
  EXPECT_FALSE(pad.running);
  Menu named({}, std::string("back"));
  named.handle_event(key(Key::ESCAPE));
  EXPECT_TRUE(named.running);
  EXPECT_EQ(testing::show(named.running_value), "'back'");
  Menu none;
  none.handle_event(key(Key::ESCAPE));
  EXPECT_TRUE(none.running);
  EXPECT_EQ(testing::show(none.running_value), "True");

  // The escape above stopped this menu, and adding an item does not restart it, so it has to be
  // set running before DOWN is heard.
  m.set_running(true);
  m.add(item("new"));
  EXPECT_EQ(m.total, 1);
  m.handle_event(key(Key::DOWN));
  EXPECT_EQ(spoken_texts(), Texts{"new"});
}

TEST_F(MenuTest, BadOptionsAreSkippedWithOneLine) {
  ::testing::internal::CaptureStdout();
  // The constructor skips the two bad entries and keeps the good ones in their order: one names an
  // unknown type, the other gives its text as a number.
  Menu m({item("a"),
          {{"type", std::string("Bogus")}, {"text", std::string("b")}},
          item("c"),
          {{"type", std::string("SliderMenuItem")}, {"text", std::int64_t{5}}}});
  m.add({{"type", std::string("Nope")}});
  // A type that is not a string is reported by its value, hence '3' in the expected line.
  m.insert({{"type", std::int64_t{3}}});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(labels(m), (Texts{"a", "c"}));
  EXPECT_EQ(m.total, 2);
  EXPECT_NE(out.find("Error creating menu item of type 'Bogus': "), std::string::npos) << out;
  EXPECT_NE(out.find("Error creating menu item of type 'SliderMenuItem': "), std::string::npos) << out;
  EXPECT_NE(out.find("Error adding menu item of type 'Nope': "), std::string::npos) << out;
  EXPECT_NE(out.find("Error inserting menu item of type '3': "), std::string::npos) << out;
  // Two lines from the constructor, one from add and one from insert: each failure prints exactly
  // one line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
}

TEST_F(MenuTest, InsertPositions) {
  struct Case {
    Texts before;
    std::int64_t index;
    Texts after;
  };
  // A negative index counts back from the end and the result is clamped to the list. With three
  // items -2 becomes 1, so "new" lands after "a"; with one item it becomes -1 and is clamped to 0.
  // An index of 99 appends.
  const std::vector<Case> cases = {
      {{"a", "b", "c"}, -2, {"a", "new", "b", "c"}},
      {{"a"}, -2, {"new", "a"}},
      {{}, -2, {"new"}},
      {{"a", "b"}, 0, {"new", "a", "b"}},
      {{"a", "b"}, 2, {"a", "b", "new"}},
      {{"a", "b"}, 99, {"a", "b", "new"}},
      {{"a", "b"}, -1, {"a", "new", "b"}},
      {{"a", "b"}, -99, {"new", "a", "b"}},
  };
  for (const Case& c : cases) {
    std::vector<MenuOption> opts;
    for (const auto& t : c.before) opts.push_back(item(t));
    Menu m(opts);
    m.insert(item("new"), c.index);
    EXPECT_EQ(labels(m), c.after) << "index " << c.index;
    EXPECT_EQ(m.total, static_cast<std::int64_t>(c.after.size()));
  }
}

TEST_F(MenuTest, SoundsFromTheConstructorReachOnlyItsOwnItems) {
  Menu m({item("a")}, {}, "tick", "chime", "menus");
  m.add(item("b"));
  m.add_menu_item("c", true, {.sound_group = "own"});
  m.add_slider("d");
  // Inserting at 0 shifts the others up by one, so below "a" is item 1, "b" 2, "c" 3 and the
  // slider 4.
  m.insert_text_item(0, "title");
  EXPECT_EQ(m.options[1]->move_sound, "tick");
  EXPECT_EQ(m.options[1]->select_sound, "chime");
  EXPECT_EQ(m.options[1]->sound_group, "menus");
  // The move sound given to the constructor does not reach items added later, which use the
  // default, but the menu's sound group does. An item that names its own group keeps it.
  EXPECT_EQ(m.options[2]->move_sound, "menumove");
  EXPECT_EQ(m.options[2]->sound_group, "menus");
  EXPECT_EQ(m.options[3]->sound_group, "own");
  EXPECT_EQ(m.options[4]->kind(), "SliderMenuItem");
  EXPECT_EQ(m.options[0]->kind(), "TextItem");
  EXPECT_EQ(m.total, 5);
}

TEST_F(MenuTest, SliderStepsPublishTheItemsFunction) {
  std::vector<utils::Json> steps;
  utils::Subscription sub("slider", [&](const utils::Kwargs& kw) { steps.push_back(kw.to_json()); });
  Menu m;
  m.add_slider("Volume", std::string("volume"));
  // DOWN comes first because a step needs a selected slider. Steps publish but do not speak, so
  // "Volume" is heard once.
  m.handle_events({key(Key::DOWN), key(Key::RIGHT), key(Key::RIGHT), key(Key::LEFT)});
  EXPECT_EQ(steps, (std::vector<utils::Json>{{{"side", "right"}, {"function", "volume"}},
                                             {{"side", "right"}, {"function", "volume"}},
                                             {{"side", "left"}, {"function", "volume"}}}));
  EXPECT_TRUE(m.running);
  EXPECT_EQ(spoken_texts(), Texts{"Volume"});
}

TEST_F(MenuTest, ClearKeepsTheRunStateAndStartsFresh) {
  Menu m({item("a")});
  m.handle_events({key(Key::DOWN), key(Key::RETURN)});
  ASSERT_FALSE(m.running);
  m.clear();
  EXPECT_FALSE(m.running);
  EXPECT_EQ(m.total, 0);
  // Clearing resets the position but not the run state. With the first move available again, UP
  // goes to the last item, "y", and not up from an old index.
  EXPECT_TRUE(m.first);
  m.set_running(true);
  m.add(item("x"));
  m.add(item("y"));
  testing::clear_spoken();
  m.handle_event(key(Key::UP));
  EXPECT_EQ(spoken_texts(), Texts{"y"});
}

// With a frame scheduler the select pause no longer stalls the loop, yet
// the player hears the same thing in the same order: keys pressed during
// the pause act after the chosen item has answered.
TEST_F(MenuTest, KeysDuringTheSelectPauseActAfterTheAnswer) {
  tessal_core::FakeClock clock;
  core::FrameScheduler scheduler(clock);
  set_scheduler(&scheduler);
  std::vector<std::string> order;
  Menu m({{{"text", std::string("One")},
           {"function", true},
           {"callback", MenuCallback([&](const MenuFunction&) { order.push_back("callback"); })}},
          item("Two", true)},
         {}, "menumove", "menuselect", "ui", &clock);
  // All three keys arrive in one batch. RETURN starts the pause, so the second DOWN is held back,
  // and "Two" is neither spoken nor selected yet.
  m.handle_events({key(Key::DOWN), key(Key::RETURN), key(Key::DOWN)});
  EXPECT_TRUE(m.selection_pending());
  EXPECT_EQ(spoken_texts(), Texts{"One"});
  EXPECT_TRUE(order.empty());
  // Reaching the pause exactly is enough to make the choice due. The callback runs, the pending
  // state ends, and the held DOWN is then replayed within the same run.
  clock.advance(MenuItem::kSelectPause);
  scheduler.run_due();
  EXPECT_EQ(order, Texts{"callback"});
  EXPECT_FALSE(m.selection_pending());
  EXPECT_EQ(spoken_texts(), (Texts{"One", "Two"}));
  EXPECT_EQ(engine->played_names(), (Texts{"menumove", "menuselect", "menumove"}));
  EXPECT_EQ(m.get_selected(), 1);
}

TEST_F(MenuTest, AKeyPressedDuringThePauseOfAStoppingItemIsIgnored) {
  tessal_core::FakeClock clock;
  core::FrameScheduler scheduler(clock);
  set_scheduler(&scheduler);
  Menu m({item("Quit"), item("Other", true)}, {}, "menumove", "menuselect", "ui", &clock);
  m.handle_events({key(Key::DOWN), key(Key::RETURN), key(Key::DOWN)});
  // The answer that stops the menu comes only after the pause, so the menu still counts as running
  // here. The held DOWN then meets a stopped menu and is dropped, so "Other" is never spoken.
  EXPECT_TRUE(m.running);
  clock.advance(1.0);
  scheduler.run_due();
  EXPECT_FALSE(m.running);
  EXPECT_EQ(spoken_texts(), Texts{"Quit"});
}

TEST_F(MenuTest, AMenuDestroyedDuringThePauseIsNeverTouched) {
  tessal_core::FakeClock clock;
  core::FrameScheduler scheduler(clock);
  set_scheduler(&scheduler);
  int calls = 0;
  {
    Menu m({{{"text", std::string("x")}, {"callback", MenuCallback([&](const MenuFunction&) { ++calls; })}}});
    m.handle_events({key(Key::DOWN), key(Key::RETURN)});
  }
  clock.advance(1.0);
  // A count of zero means that no continuation ran at all: the pending choice went away together
  // with the menu.
  EXPECT_EQ(scheduler.run_due(), 0u);
  EXPECT_EQ(calls, 0);
}

// A settings screen rebuilds its items from the chosen item's callback: the
// chosen item outlives its own selection.
TEST_F(MenuTest, ACallbackMayRebuildTheMenuDuringItsSelection) {
  tessal_core::FakeClock clock;
  core::FrameScheduler scheduler(clock);
  Menu m({}, {}, "menumove", "menuselect", "ui", &clock);
  m.add({{"text", std::string("Sound on")},
         {"function", std::string("toggle")},
         {"callback", MenuCallback([&](const MenuFunction&) {
            // This removes the very item whose callback is running. The selection must keep that
            // item alive until it has answered, or the callback would go on in a destroyed
            // closure.
            m.clear();
            m.add(item("Sound off", std::string("toggle")));
          })}});
  // Runs the same rebuild twice, once without a scheduler and once through the scheduled pause,
  // because the item has to survive on both paths.
  for (core::FrameScheduler* pause : {static_cast<core::FrameScheduler*>(nullptr), &scheduler}) {
    set_scheduler(pause);
    m.handle_events({key(Key::DOWN), key(Key::RETURN)});
    clock.advance(1.0);
    scheduler.run_due();
    EXPECT_TRUE(m.running);
    EXPECT_EQ(labels(m), Texts{"Sound off"});
    EXPECT_FALSE(m.selection_pending());
    // Puts the original item back for the next pass. Clearing also makes the first move available
    // again, so DOWN lands on item 0 there too.
    m.clear();
    m.add({{"text", std::string("Sound on")},
           {"function", std::string("toggle")},
           {"callback", MenuCallback([&](const MenuFunction&) {
              m.clear();
              m.add(item("Sound off", std::string("toggle")));
            })}});
  }
}

}  // namespace
}  // namespace tessal::ui
