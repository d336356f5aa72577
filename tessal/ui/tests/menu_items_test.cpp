/*
 * Drives single menu items with no menu around them and checks what they speak, play, publish and
 * answer. A key goes in through input_processor, and the item hands its answer to a continuation
 * instead of returning it; answer_of turns that back into a plain value for tests where the answer
 * comes at once. The fixture records speech and played sounds, while TopicRecorder collects what
 * reaches a topic. The last test installs a frame scheduler, so there the callback and the answer
 * arrive only when the clock is advanced and the scheduler is run.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "tessal/core/main_thread.hpp"
#include "tessal/ui/menuitems.hpp"
#include "tessal/ui/tests/support/ui_fixtures.hpp"
#include "tessal/utils/topics.hpp"

namespace tessal::ui {
namespace {

using platform::Key;
using testing::spoken;
using Names = std::vector<std::string>;

// Records every message published on `topic` while alive.
struct TopicRecorder {
  // The handler captures this, so a recorder has to stay where it was constructed for as long as
  // it is subscribed.
  explicit TopicRecorder(const std::string& topic)
      : subscription(topic, [this](const utils::Kwargs& kw) { messages.push_back(kw.to_json()); }) {}
  // Declared before the subscription so that it is constructed first and destroyed last: the
  // handler writes into it for as long as the subscription lives.
  std::vector<utils::Json> messages;
  utils::Subscription subscription;
};

// The answer an item gives to one key, taken at once.
MenuFunction answer_of(MenuItem& item, Key k, const MenuFunction& escape = {}) {
  std::optional<MenuFunction> got;
  // The continuation writes to a local by reference, so this helper suits only items that answer
  // before input_processor returns. With a scheduler installed, a RETURN would be answered after
  // the local is gone.
  item.input_processor(k, escape, [&](MenuFunction f) { got = std::move(f); });
  EXPECT_TRUE(got.has_value());
  // A missing answer is reported by the check above; the empty fallback lets the test carry on
  // instead of throwing.
  return got.value_or(MenuFunction{});
}

using MenuItemTest = testing::WidgetTest;

TEST_F(MenuItemTest, SpeakInterruptsAndPlaysTheMoveSound) {
  MenuItem item("", std::int64_t{3});
  item.speak();
  EXPECT_EQ(spoken(), (std::vector<testing::Spoken>{{"", true}}));
  EXPECT_EQ(engine->played_names(), Names{"menumove"});
  EXPECT_EQ(item.sound_group, "ui");
}

TEST_F(MenuItemTest, ANewSoundOfTheSameItemCutsItsPrevious) {
  MenuItem a("A", {});
  MenuItem b("B", {});
  a.speak();
  b.speak();
  a.speak();
  const auto plays = engine->plays();
  ASSERT_EQ(plays.size(), 3u);
  // Three plays, A, B, A: the third cuts the first, since both belong to A, and B's sound in
  // between is left alone.
  EXPECT_EQ(engine->stopped(), std::vector<std::uint64_t>{plays[0].id});
}

// The item has both a callback and an event, and the callback wins: the topic stays empty although
// a recorder is listening on it.
TEST_F(MenuItemTest, SelectCallsTheCallbackWithTheFunctionAndPublishesNothing) {
  TopicRecorder topic("picked");
  std::vector<MenuFunction> got;
  MenuItem item({.text = "Play",
                 .function = std::string("play"),
                 .callback = [&](const MenuFunction& f) { got.push_back(f); },
                 .event = "picked"});
  EXPECT_EQ(testing::show(answer_of(item, Key::RETURN)), "'play'");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(testing::show(got[0]), "'play'");
  EXPECT_TRUE(topic.messages.empty());
  EXPECT_EQ(engine->played_names(), Names{"menuselect"});
}

TEST_F(MenuItemTest, SelectPublishesItsTopicWhenThereIsNoCallback) {
  TopicRecorder topic("picked");
  MenuItem with_data({.text = "x",
                      .function = std::int64_t{7},
                      .event = "picked",
                      .event_data = utils::Kwargs{{"level", 2}}});
  MenuItem without({.text = "y", .event = "picked"});
  MenuItem empty_event({.text = "z", .function = true, .event = ""});
  EXPECT_EQ(testing::show(answer_of(with_data, Key::RETURN)), "7");
  EXPECT_EQ(testing::show(answer_of(without, Key::RETURN)), "None");
  EXPECT_EQ(testing::show(answer_of(empty_event, Key::RETURN)), "True");
  ASSERT_EQ(topic.messages.size(), 2u);
  EXPECT_EQ(topic.messages[0], (utils::Json{{"level", 2}}));
  // An item with no event_data still publishes, with an empty object as its message, so
  // subscribers get an object and not null.
  EXPECT_EQ(topic.messages[1], utils::Json::object());
  EXPECT_EQ(engine->played_names(), (Names{"menuselect", "menuselect", "menuselect"}));
}

TEST_F(MenuItemTest, KeysPerKind) {
  bool escaped = false;
  const MenuFunction escape = MenuAction([&] { escaped = true; });
  TopicRecorder slider("slider");
  MenuItem plain("p", std::string("id"));
  SliderMenuItem slide("s", {});
  TextItem title("t", std::string("id"));

  // Without an escape function both ESCAPE and an unhandled key answer True. With one, the item
  // returns it as its answer and leaves the calling to whoever receives it.
  for (MenuItem* item : std::vector<MenuItem*>{&plain, &slide, &title}) {
    EXPECT_EQ(testing::show(answer_of(*item, Key::ESCAPE)), "True") << item->kind();
    EXPECT_EQ(testing::show(answer_of(*item, Key::F5)), "True") << item->kind();
    EXPECT_TRUE(is_callable(answer_of(*item, Key::ESCAPE, escape))) << item->kind();
  }
  EXPECT_FALSE(escaped);  // items never call the escape function themselves
  // Only the text item's escape makes a sound.
  EXPECT_EQ(engine->played_names(), Names{"menuselect"});

  EXPECT_EQ(testing::show(answer_of(plain, Key::LEFT)), "True");
  // The title holds the function "id", yet RETURN answers True instead of handing it out, and the
  // last check shows that it plays no select sound either.
  EXPECT_EQ(testing::show(answer_of(title, Key::RETURN)), "True");
  EXPECT_EQ(testing::show(answer_of(slide, Key::LEFT)), "True");
  EXPECT_EQ(testing::show(answer_of(slide, Key::RIGHT)), "True");
  // The slider was built without a function, so the key is present with a null value. Only two
  // messages arrive, so LEFT on the plain item published nothing here.
  EXPECT_EQ(slider.messages, (std::vector<utils::Json>{{{"side", "left"}, {"function", nullptr}},
                                                       {{"side", "right"}, {"function", nullptr}}}));
  EXPECT_EQ(engine->played_names(), Names{"menuselect"});
}

TEST_F(MenuItemTest, SoundFailuresNeverStopSpeechOrTheAction) {
  MenuItem item("Quit", std::string("quit"));
  item.speak();
  // The sound of the first, successful speak; a later play that throws must leave it in place and
  // not replace or clear it.
  const auto kept = item.sound;
  engine->throw_on_play = true;
  item.speak();
  EXPECT_EQ(item.sound, kept);
  EXPECT_EQ(testing::show(answer_of(item, Key::RETURN)), "'quit'");
  EXPECT_EQ(spoken().size(), 2u);
}

TEST_F(MenuItemTest, OptionMapsAreTypeChecked) {
  MenuItemOptions o = MenuItemOptions::from_option({{"text", std::string("Volume")},
                                                    {"function", std::int64_t{4}},
                                                    {"type", std::string("MenuItem")},
                                                    {"hint", std::string("louder")}});
  EXPECT_EQ(o.text, "Volume");
  EXPECT_EQ(testing::show(o.function), "4");
  // The type name is accepted with a lower-case first letter. Keys that are not options of their
  // own, such as "hint", stay readable through attribute().
  auto item = make_menu_item("menuItem", o);
  ASSERT_NE(item->attribute("type"), nullptr);
  EXPECT_EQ(std::get<std::string>(*item->attribute("hint")), "louder");
  // A known key with a value of the wrong type throws, as does an unknown type name.
  EXPECT_THROW(MenuItemOptions::from_option({{"text", std::int64_t{3}}}), std::invalid_argument);
  EXPECT_THROW(make_menu_item("Nope", {}), std::invalid_argument);
}

TEST_F(MenuItemTest, TwoItemsNeverShareTheirTopicData) {
  MenuItem a("a", {});
  MenuItem b("b", {});
  a.event_data.set("x", 1);
  EXPECT_TRUE(b.event_data.empty());
}

// The pause between the select sound and the action runs on the frame
// scheduler: the sound first, the action 0.35 s later, nothing blocked.
TEST_F(MenuItemTest, SelectPauseIsAScheduledContinuation) {
  tessal_core::FakeClock clock;
  core::FrameScheduler scheduler(clock);
  set_scheduler(&scheduler);
  std::vector<std::string> order;
  MenuItem item({.text = "Go", .function = std::string("go"), .callback = [&](const MenuFunction&) {
                   order.push_back("callback");
                 }});
  std::optional<MenuFunction> got;
  item.input_processor(Key::RETURN, {}, [&](MenuFunction f) {
    order.push_back("answer");
    got = f;
  });
  EXPECT_EQ(engine->played_names(), Names{"menuselect"});
  // RETURN plays the sound and marks the item as selecting, but neither the callback nor the
  // answer has run yet.
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(item.selecting());
  clock.advance(0.34);
  scheduler.run_due();
  EXPECT_TRUE(order.empty());
  clock.advance(0.01);
  scheduler.run_due();
  EXPECT_EQ(order, (std::vector<std::string>{"callback", "answer"}));
  EXPECT_EQ(testing::show(*got), "'go'");

  // An item destroyed during its pause never acts.
  {
    // The item goes out of scope with its pause still pending. Its callback and continuation must
    // both be dropped, so order keeps the two entries from the first item.
    MenuItem doomed({.text = "x", .callback = [&](const MenuFunction&) { order.push_back("late"); }});
    doomed.select([&](MenuFunction) { order.push_back("late answer"); });
  }
  clock.advance(1.0);
  scheduler.run_due();
  EXPECT_EQ(order.size(), 2u);
}

}  // namespace
}  // namespace tessal::ui
