// Callbacks that replace or drop the very widget they run in. Holders do this
// all the time (a sign-in dialog drops its explanation menu from the menu's
// own "Continue" item and opens a field; the field's submit drops the field
// and may open another): nothing may touch the old widget afterwards. Under
// AddressSanitizer a mistake here is a use after free.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessal/core/main_thread.hpp"
#include "tessal/ui/inputbox.hpp"
#include "tessal/ui/menus.hpp"
#include "tessal/ui/tests/support/ui_fixtures.hpp"

namespace tessal::ui {
namespace widget_lifetime_test {
namespace {

using platform::Key;
using testing::key;
using testing::spoken_texts;
using testing::typed;
using Texts = std::vector<std::string>;

MenuOption item(const std::string& text, OptionValue function = std::monostate{}) {
  return {{"text", text}, {"function", std::move(function)}};
}

class WidgetLifetimeTest : public testing::WidgetTest {
 protected:
  tessal_core::FakeClock clock;
  core::FrameScheduler scheduler{clock};
};

TEST_F(WidgetLifetimeTest, AnItemCallbackMayDropItsMenuWithOrWithoutASchedulerInstalled) {
  for (core::FrameScheduler* pause : {static_cast<core::FrameScheduler*>(nullptr), &scheduler}) {
    set_scheduler(pause);
    std::shared_ptr<Menu> menu;
    int calls = 0;
    menu = std::make_shared<Menu>(std::vector<MenuOption>{
        {{"text", std::string("Continue")},
         {"callback", MenuCallback([&](const MenuFunction&) {
            ++calls;
            menu.reset();  // the holder drops the menu from its own item
          })}},
        item("Other", true)});
    Menu* const held = menu.get();
    held->handle_events({key(Key::DOWN), key(Key::RETURN), key(Key::DOWN), key(Key::DOWN)});
    clock.advance(MenuItem::kSelectPause);
    scheduler.run_due();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(menu, nullptr);
    EXPECT_EQ(spoken_texts(), Texts{"Continue"}) << "no key reached the dropped menu";
    testing::clear_spoken();
  }
}

TEST_F(WidgetLifetimeTest, AnEscapeActionMayReplaceItsMenu) {
  std::shared_ptr<Menu> menu;
  int escapes = 0;
  std::function<std::shared_ptr<Menu>(const std::string&)> make = [&](const std::string& name) {
    return std::make_shared<Menu>(std::vector<MenuOption>{item(name, true)}, MenuAction([&, name] {
                                    ++escapes;
                                    menu = make(name + " again");
                                  }));
  };
  menu = make("Settings");
  Menu* const first = menu.get();
  first->handle_events({key(Key::ESCAPE), key(Key::DOWN)});
  EXPECT_EQ(escapes, 1);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->running);
  EXPECT_EQ(menu->options.at(0)->text, "Settings again");
  EXPECT_TRUE(spoken_texts().empty()) << "the key after Escape never reached the replaced menu";
  menu->handle_event(key(Key::DOWN));
  EXPECT_EQ(spoken_texts(), Texts{"Settings again"});
}

// The sign-in dialog's profile name: the submit callback drops the field,
// then checks the text it was given and, when it is refused, opens a new one.
TEST_F(WidgetLifetimeTest, ASubmitCallbackMayReplaceItsField) {
  std::shared_ptr<TextInput> field;
  std::vector<std::string> submitted;
  // Fields made so far: the allocator may give a new field the freed one's
  // address, so the count, not the address, tells them apart.
  int fields_made = 0;
  std::function<void()> prompt = [&] {
    ++fields_made;
    TextInputOptions options;
    options.message = "Choose your player profile name";
    options.text_input_service = service;
    options.callback = [&](const std::string& text) {
      field.reset();
      submitted.push_back(text);
      if (text.size() < 3) prompt();
    };
    field = std::make_shared<TextInput>(std::move(options));
  };
  prompt();
  TextInput* const first = field.get();
  first->handle_events({typed("a"), typed("b"), key(Key::RETURN), typed("x")});
  EXPECT_EQ(submitted, Texts{"ab"});
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(fields_made, 2);
  EXPECT_EQ(field->text, "") << "the batch stopped at the field that went away";
  TextInput* const second = field.get();
  second->handle_events({typed("bob"), key(Key::RETURN)});
  EXPECT_EQ(submitted, (Texts{"ab", "bob"}));
  EXPECT_EQ(field, nullptr);
  EXPECT_EQ(fields_made, 2);
}

TEST_F(WidgetLifetimeTest, NumberAndFormCallbacksMayDropTheirWidget) {
  std::shared_ptr<core::GameObject> holder;
  std::vector<std::string> got;
  const std::string tag = "dropped";  // read by the callbacks after the drop
  holder = std::make_shared<NumberInput>(NumberInputOptions{.default_value = 7,
                                                            .callback =
                                                                [&, tag](std::int64_t value) {
                                                                  holder.reset();
                                                                  got.push_back(tag + " " +
                                                                                std::to_string(value));
                                                                },
                                                            .text_input_service = service});
  holder->handle_events({key(Key::RETURN), key(Key::UP)});
  holder = std::make_shared<MultiFieldInput>(
      MultiFieldInputOptions{.fields = {{"user", "To"}},
                             .callback =
                                 [&, tag](const FormValues& values) {
                                   holder.reset();
                                   got.push_back(tag + " " + values.at(0).second);
                                 },
                             .text_input_service = service});
  holder->handle_events({typed("bob"), key(Key::RETURN), typed("x")});
  EXPECT_EQ(got, (Texts{"dropped 7", "dropped bob"}));
  EXPECT_EQ(holder, nullptr);
}

}  // namespace
}  // namespace widget_lifetime_test
}  // namespace tessal::ui
