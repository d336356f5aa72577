#include <gtest/gtest.h>

#include "tessal/ui/menus.hpp"
#include "tessal/ui/tests/support/ui_fixtures.hpp"

namespace tessal::ui {
namespace menu_stick_test {
namespace {

using platform::Key;
using testing::axis;
using testing::spoken_texts;
using Texts = std::vector<std::string>;

MenuOption item(const std::string& text, OptionValue function = true) {
  return {{"text", text}, {"function", std::move(function)}};
}

class MenuStickTest : public testing::WidgetTest {
 protected:
  std::unique_ptr<Menu> menu(int items = 20) {
    std::vector<MenuOption> opts;
    for (int i = 0; i < items; ++i) opts.push_back(item(std::to_string(i)));
    auto m = std::make_unique<Menu>(opts, MenuFunction{}, "menumove", "menuselect", "ui", &clock);
    // Start from item 0 so that every move is a visible step.
    m->first = false;
    return m;
  }
  // One frame: the batch, then the per-frame update.
  void frame(Menu& m, const platform::EventBatch& events = {}) {
    m.handle_events(events);
    m.update();
  }
  tessal_core::FakeClock clock;
};

TEST_F(MenuStickTest, ResolvesTheDominantAxis) {
  EXPECT_EQ(resolve_menu_direction(0.5, 0.5), Key::DOWN);
  EXPECT_EQ(resolve_menu_direction(0.5, -0.5), Key::UP);
  EXPECT_EQ(resolve_menu_direction(-0.6, 0.2), Key::LEFT);
  EXPECT_EQ(resolve_menu_direction(0.6, 0.59), Key::RIGHT);
}

TEST_F(MenuStickTest, HysteresisAndRepeatTimings) {
  auto m = menu();
  frame(*m, {axis(1, 1, 0.2)});
  EXPECT_TRUE(spoken_texts().empty());
  frame(*m, {axis(1, 1, 0.3)});
  EXPECT_EQ(spoken_texts(), Texts{"1"});

  // Repeats: 0.35 s after the push, then every 0.12 s after the previous repeat.
  clock.advance(0.349);
  frame(*m);
  EXPECT_EQ(m->get_selected(), 1);
  clock.advance(0.001);
  frame(*m);
  EXPECT_EQ(m->get_selected(), 2);
  clock.advance(0.119);
  frame(*m);
  EXPECT_EQ(m->get_selected(), 2);
  clock.advance(0.001);
  frame(*m);
  EXPECT_EQ(m->get_selected(), 3);

  // Eased back inside the enter radius but outside the exit radius: still held.
  frame(*m, {axis(1, 1, 0.16)});
  EXPECT_EQ(m->get_selected(), 3);
  clock.advance(0.12);
  frame(*m);
  EXPECT_EQ(m->get_selected(), 4);

  // Inside the exit radius: neutral, the repeat stops.
  frame(*m, {axis(1, 1, 0.1)});
  clock.advance(5.0);
  frame(*m);
  EXPECT_EQ(m->get_selected(), 4);
  EXPECT_FALSE(m->gamepad_nav_states().at(1).navigation_key.has_value());
}

TEST_F(MenuStickTest, AFrameJudgesBothAxesOnce) {
  auto m = menu();
  frame(*m, {axis(1, 0, 0.1), axis(1, 1, 0.9)});
  EXPECT_EQ(spoken_texts(), Texts{"1"});

  // One event at a time, each motion is judged as it comes.
  auto n = menu();
  testing::clear_spoken();
  n->handle_event(axis(2, 1, -0.9));
  n->handle_event(axis(2, 0, 0.95));
  // UP at the top announces item 0 again, then RIGHT goes to the item.
  EXPECT_EQ(spoken_texts(), (Texts{"0"}));
  EXPECT_EQ(n->gamepad_nav_states().at(2).navigation_key, Key::RIGHT);
}

TEST_F(MenuStickTest, ChangingDirectionWithoutNeutralIsANewPress) {
  auto m = menu();
  frame(*m, {axis(1, 1, 0.9)});
  clock.advance(0.2);
  frame(*m, {axis(1, 0, -0.95)});
  EXPECT_EQ(m->gamepad_nav_states().at(1).navigation_key, Key::LEFT);
  EXPECT_DOUBLE_EQ(*m->gamepad_nav_states().at(1).next_repeat_at, clock.monotonic() + 0.35);
}

TEST_F(MenuStickTest, OtherAxesNeverMoveTheMenu) {
  auto m = menu();
  frame(*m, {axis(1, 2, 1.0), axis(1, 3, 1.0), axis(1, 4, 1.0), axis(1, 5, 1.0)});
  clock.advance(1.0);
  frame(*m);
  EXPECT_TRUE(spoken_texts().empty());
  EXPECT_TRUE(m->gamepad_nav_states().empty());
}

TEST_F(MenuStickTest, EachPadHasItsOwnRecordAndADisconnectForgetsIt) {
  auto m = menu();
  frame(*m, {axis(1, 1, 0.9)});
  clock.advance(0.1);
  frame(*m, {axis(2, 1, -0.9)});
  EXPECT_EQ(m->get_selected(), 0);  // down, then up
  frame(*m, {testing::disconnected(1)});
  EXPECT_EQ(m->gamepad_nav_states().count(1), 0u);
  clock.advance(0.35);
  frame(*m);
  // Only pad 2 repeats (UP at the top announces item 0 again).
  EXPECT_EQ(spoken_texts(), (Texts{"1", "0", "0"}));
}

TEST_F(MenuStickTest, HeldRightStepsASlider) {
  std::vector<utils::Json> steps;
  utils::Subscription sub("slider", [&](const utils::Kwargs& kw) { steps.push_back(kw.to_json()); });
  Menu m({}, {}, "menumove", "menuselect", "ui", &clock);
  m.add_slider("Volume", std::string("volume"));
  frame(m, {axis(1, 0, 1.0)});
  EXPECT_EQ(steps.size(), 1u);
  clock.advance(0.35);
  frame(m);
  clock.advance(0.12);
  frame(m);
  EXPECT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps.back(), (utils::Json{{"side", "right"}, {"function", "volume"}}));
}

TEST_F(MenuStickTest, ChoosingAnItemThatStopsTheMenuDropsEveryRecord) {
  Menu m({item("Quit", std::monostate{})}, {}, "menumove", "menuselect", "ui", &clock);
  frame(m, {axis(1, 1, 0.9)});
  ASSERT_FALSE(m.gamepad_nav_states().empty());
  frame(m, {testing::key(Key::RETURN)});
  EXPECT_FALSE(m.running);
  EXPECT_TRUE(m.gamepad_nav_states().empty());
}

TEST_F(MenuStickTest, AStickHeldOverAnEmptyMenuMovesOnceItemsArrive) {
  Menu m({}, {}, "menumove", "menuselect", "ui", &clock);
  frame(m, {axis(1, 1, 0.9)});
  EXPECT_TRUE(spoken_texts().empty());
  m.add(item("late"));
  clock.advance(0.35);
  frame(m);
  EXPECT_EQ(spoken_texts(), Texts{"late"});
}

}  // namespace
}  // namespace menu_stick_test
}  // namespace tessal::ui
