/*
 * Drives a numeric entry field with synthetic key and text events, then checks its text, the
 * speech transcript and the integers its callback receives. Submitted values from the fixture's
 * fields collect in one list per test, so later expectations include earlier submissions. Speech
 * is shared too, and is cleared after construction and erasure so that a transcript starts at the
 * keys under test. Bounds hold for typing and stepping, but not for defaults or submitted digits.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "tessal/ui/inputbox.hpp"
#include "tessal/ui/tests/support/ui_fixtures.hpp"

namespace tessal::ui {
namespace {

using platform::Key;
using platform::Modifiers;
using testing::key;
using testing::spoken_texts;
using testing::typed;
using Texts = std::vector<std::string>;

class NumberInputTest : public testing::WidgetTest {
 protected:
  // Overwrites any service and callback in the options. The callback captures the fixture, which
  // must outlive the field.
  std::unique_ptr<NumberInput> field(NumberInputOptions options = {}) {
    options.text_input_service = service;
    options.callback = [this](std::int64_t v) { values.push_back(v); };
    auto f = std::make_unique<NumberInput>(std::move(options));
    testing::clear_spoken();
    return f;
  }
  // Empties the field the way a player does.
  static void erase(NumberInput& f) {
    while (!f.text.empty()) f.handle_event(key(Key::BACKSPACE));
    // The loop above ends only on empty text, so the caret must stand behind the text for
    // BACKSPACE to reach all of it.
    testing::clear_spoken();
  }
  std::vector<std::int64_t> values;
};

TEST_F(NumberInputTest, Defaults) {
  NumberInput f({.text_input_service = service});
  EXPECT_EQ(f.text, "0");
  EXPECT_EQ(f.position, 1);
  EXPECT_EQ(f.move_step, 10);
  EXPECT_EQ(f.min_value, 0);
  EXPECT_FALSE(f.max_value.has_value());
  EXPECT_TRUE(spoken_texts().empty());
  EXPECT_EQ(service->starts, 1);
  // The second name is the same class.
  inputbox::number* same = &f;
  EXPECT_EQ(same, &f);
}

TEST_F(NumberInputTest, TypingContinuesTheDefaultAndStepsRewriteIt) {
  auto f = field();
  f->handle_events({typed("5")});
  // The digit joins the default "0" as it is; UP then reads 05 as 5, adds the step of 10 and
  // rewrites the text as 15.
  EXPECT_EQ(f->text, "05");
  f->handle_events({key(Key::UP)});
  EXPECT_EQ(f->text, "15");
  EXPECT_EQ(spoken_texts(), (Texts{"5", "15"}));
}

TEST_F(NumberInputTest, SteppingWithinBounds) {
  auto f = field({.default_value = 95, .max_value = 100});
  f->handle_events({key(Key::UP), key(Key::UP, Modifiers::CTRL)});
  EXPECT_EQ(f->text, "100");
  auto g = field({.default_value = 5});
  g->handle_events({key(Key::DOWN), key(Key::DOWN)});
  EXPECT_EQ(g->text, "0");
  auto h = field();
  erase(*h);
  // An empty field steps from 0 here: up to 10, then back to 0.
  h->handle_events({key(Key::UP), key(Key::DOWN)});
  EXPECT_EQ(spoken_texts(), (Texts{"10", "0"}));
  testing::clear_spoken();
  h->handle_events({key(Key::END), key(Key::DELETE), key(Key::A, Modifiers::CTRL)});
  EXPECT_TRUE(spoken_texts().empty());
}

TEST_F(NumberInputTest, TypedDigitsAreHeldToTheBounds) {
  auto f = field({.max_value = 100});
  erase(*f);
  f->handle_events({typed("1"), typed("0"), typed("5")});
  // 1 and 10 fit, but 105 becomes the maximum with the caret behind it. Speech still echoes the
  // typed 5, not the corrected value.
  EXPECT_EQ(f->text, "100");
  EXPECT_EQ(f->position, 3);
  EXPECT_EQ(spoken_texts(), (Texts{"1", "0", "5"}));

  auto g = field({.min_value = 10});
  erase(*g);
  g->handle_events({typed("5")});
  EXPECT_EQ(g->text, "10");
  EXPECT_EQ(g->position, 2);
}

TEST_F(NumberInputTest, MinusSignOnlyAtTheStartAndOnlyWhenNegativesAreAllowed) {
  auto f = field();
  erase(*f);
  f->handle_events({typed("-"), typed("+"), typed("a"), typed("."), typed(","), typed(" "), typed("")});
  EXPECT_EQ(f->text, "");
  EXPECT_TRUE(spoken_texts().empty());

  auto g = field({.min_value = -20});
  erase(*g);
  // A lone minus has to be accepted although it is not yet a number, or no negative could be
  // typed.
  g->handle_events({typed("-"), typed("5")});
  EXPECT_EQ(g->text, "-5");
  g->handle_events({typed("-")});  // caret not at the start
  EXPECT_EQ(g->text, "-5");
  erase(*g);
  g->handle_events({typed("-"), typed("3"), typed("0")});
  EXPECT_EQ(g->text, "-20");
  EXPECT_EQ(spoken_texts(), (Texts{"-", "3", "0"}));
}

TEST_F(NumberInputTest, DigitsOfOtherScriptsCount) {
  auto f = field({.max_value = 1000});
  erase(*f);
  f->handle_events({typed("٤"), typed("२")});  // Arabic-Indic four, Devanagari two
  EXPECT_EQ(f->text, "٤२");
  EXPECT_EQ(spoken_texts(), (Texts{"٤", "२"}));
  f->handle_events({key(Key::RETURN)});
  EXPECT_EQ(values, std::vector<std::int64_t>{42});
}

TEST_F(NumberInputTest, SubmitHandsOverTheIntegerUnbounded) {
  auto f = field({.default_value = 500, .max_value = 100});
  // A default above the maximum is clamped neither at construction nor on submission.
  f->handle_events({key(Key::RETURN)});
  EXPECT_EQ(values, std::vector<std::int64_t>{500});
  EXPECT_FALSE(f->running);
  EXPECT_EQ(service->stops, 1);
  EXPECT_TRUE(spoken_texts().empty());

  auto g = field({.min_value = 7});
  erase(*g);
  // Submitting an empty field yields the minimum.
  g->handle_events({key(Key::RETURN)});
  EXPECT_EQ(values, (std::vector<std::int64_t>{500, 7}));

  auto h = field({.default_value = 15, .min_value = 10});
  // Deleting does not pull the value up to the minimum: 15 becomes 1, and 1 is delivered.
  h->handle_events({key(Key::BACKSPACE), key(Key::RETURN)});
  EXPECT_EQ(values, (std::vector<std::int64_t>{500, 7, 1}));
}

TEST_F(NumberInputTest, CancelNeverCallsBack) {
  auto f = field({.default_value = 3});
  f->handle_events({key(Key::ESCAPE)});
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(f->text, "");
  EXPECT_FALSE(f->running);
  EXPECT_EQ(spoken_texts(), Texts{"Cancelled"});
}

TEST_F(NumberInputTest, TextThatIsNotANumber) {
  auto f = field({.min_value = 4});
  EXPECT_TRUE(f->handle_accessibility_action(core::AccessibilityAction::SetValue, std::string("abc")));
  // SetValue can place text that typing would refuse. Stepping replaces it with the minimum and
  // adds no step, giving 4 and not 14.
  f->handle_events({key(Key::UP)});
  EXPECT_EQ(f->text, "4");
  EXPECT_EQ(spoken_texts(), Texts{"4"});

  auto g = field();
  g->handle_accessibility_action(core::AccessibilityAction::SetValue, std::string("12x"));
  testing::clear_spoken();
  // Submission closes the field even when the text is unreadable, and 12x is not taken as 12.
  g->handle_events({key(Key::RETURN)});
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(g->running);
  EXPECT_EQ(spoken_texts(), Texts{"Invalid number"});
}

// A value beyond the 64-bit range never wraps around.
TEST_F(NumberInputTest, HugeNumbersSaturateInsteadOfOverflowing) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  auto f = field({.move_step = 10, .max_value = 1000});
  erase(*f);
  f->handle_events({typed("99999999999999999999999")});
  EXPECT_EQ(f->text, "1000");

  auto g = field({.default_value = kMax - 5});
  // Adding 10 to kMax - 5 would overflow, so the step stops at kMax even with no maximum set.
  g->handle_events({key(Key::UP)});
  EXPECT_EQ(g->text, std::to_string(kMax));

  auto h = field({.min_value = std::numeric_limits<std::int64_t>::min(), .max_value = std::nullopt});
  erase(*h);
  h->handle_events({typed("-"), typed("99999999999999999999")});
  EXPECT_EQ(h->text, std::to_string(std::numeric_limits<std::int64_t>::min()));

  auto k = field();
  erase(*k);
  // Without a maximum the 30 digits stay in the field and are rejected only at submission.
  k->handle_events({typed("123456789012345678901234567890"), key(Key::RETURN)});
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(spoken_texts(), (Texts{"123456789012345678901234567890", "Invalid number"}));
}

// The callback's own error is its own: it is not mistaken for bad input.
TEST_F(NumberInputTest, CallbackErrorsReachTheCaller) {
  // Built directly because field() would replace the callback. std::stoll throws this same type
  // for unreadable text, so the test can tell whether the two cases are kept apart.
  NumberInput f({.default_value = 5,
                 .callback = [](std::int64_t) { throw std::invalid_argument("not allowed"); },
                 .text_input_service = service});
  testing::clear_spoken();
  EXPECT_THROW(f.handle_event(key(Key::RETURN)), std::invalid_argument);
  EXPECT_FALSE(f.running);
  EXPECT_TRUE(spoken_texts().empty());
}

TEST_F(NumberInputTest, CaretKeysAndComposition) {
  auto f = field({.default_value = 12});
  // The caret starts behind 12 and each move speaks the character now to its right: 2, 1, 1 again
  // at the left edge, then 2. SHIFT leaves no selection.
  f->handle_events({key(Key::LEFT, Modifiers::SHIFT), key(Key::LEFT), key(Key::LEFT), key(Key::RIGHT),
                    testing::editing("3")});
  EXPECT_FALSE(f->selection_anchor.has_value());
  EXPECT_EQ(f->composition, "3");
  EXPECT_EQ(spoken_texts(), (Texts{"2", "1", "1", "2"}));
}

}  // namespace
}  // namespace tessal::ui
