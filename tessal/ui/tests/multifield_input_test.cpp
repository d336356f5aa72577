#include <gtest/gtest.h>

#include <algorithm>

#include <stdexcept>

#include "tessal/core/accessibility.hpp"
#include "tessal/core/tests/support/fake_accessibility.hpp"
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

class MultiFieldTest : public testing::WidgetTest {
 protected:
  std::unique_ptr<MultiFieldInput> form(FormFields fields, std::string message = "New message") {
    return std::make_unique<MultiFieldInput>(
        MultiFieldInputOptions{.fields = std::move(fields),
                               .callback = [this](const FormValues& v) { submitted.push_back(v); },
                               .message = std::move(message),
                               .text_input_service = service});
  }
  std::vector<FormValues> submitted;
};

TEST_F(MultiFieldTest, FillsFieldsOneAfterTheOtherAndSubmitsThemTogether) {
  auto f = form({{"user", "To"}, {"message", "Message"}});
  EXPECT_EQ(testing::spoken(), (std::vector<testing::Spoken>{{"New message", false}, {"To", false}}));
  f->handle_events(
      {typed("b"), typed("o"), typed("b"), key(Key::TAB), typed("h"), typed("i"), key(Key::RETURN)});
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_EQ(submitted[0], (FormValues{{"user", "bob"}, {"message", "hi"}}));
  EXPECT_FALSE(f->running);
  EXPECT_EQ(service->stops, 1);
}

TEST_F(MultiFieldTest, TabWrapsAndRestoresEachFieldsTextAndCaret) {
  auto f = form({{"a", "First"}, {"b", "Second"}});
  f->handle_events(
      {typed("xyz"), key(Key::LEFT), key(Key::TAB), typed("q"), key(Key::TAB, Modifiers::SHIFT)});
  EXPECT_EQ(f->focused, "a");
  EXPECT_EQ(f->text, "xyz");
  EXPECT_EQ(f->position, 2);
  EXPECT_EQ(f->get("b"), "q");
  EXPECT_EQ(f->accessibility_label(), "First");
  const Texts said = spoken_texts();
  EXPECT_EQ(Texts(said.end() - 2, said.end()), (Texts{"q", "First"}));
}

TEST_F(MultiFieldTest, SelectionNeverCarriesIntoAnotherField) {
  auto f = form({{"a", "First"}, {"b", "Second"}});
  f->handle_events({typed("long text"), key(Key::A, Modifiers::CTRL), key(Key::TAB), typed("x")});
  EXPECT_EQ(f->text, "x");
  f->handle_events({key(Key::TAB)});
  EXPECT_EQ(f->text, "long text");
  EXPECT_FALSE(f->selection_anchor.has_value());
}

TEST_F(MultiFieldTest, SavedRecordTrailsTheBufferByOneEvent) {
  auto f = form({{"a", "First"}});
  f->handle_event(typed("x"));
  EXPECT_EQ(f->get("a"), "");
  f->handle_event(key(Key::LEFT));
  EXPECT_EQ(f->get("a"), "x");
  EXPECT_EQ(f->get("nope"), "");
  // One field: TAB re-speaks its label and reloads it unchanged.
  testing::clear_spoken();
  f->handle_event(key(Key::TAB));
  EXPECT_EQ(spoken_texts(), Texts{"First"});
  EXPECT_EQ(f->text, "x");
  EXPECT_EQ(f->position, 0);
}

TEST_F(MultiFieldTest, UnvisitedFieldsAreSubmittedEmpty) {
  auto f = form({{"a", "A"}, {"b", "B"}, {"c", "C"}});
  f->handle_events({typed("1"), key(Key::RETURN, Modifiers::CTRL)});
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_EQ(submitted[0], (FormValues{{"a", "1"}, {"b", ""}, {"c", ""}}));
}

TEST_F(MultiFieldTest, EscapeCancelsTheWholeForm) {
  auto f = form({{"a", "A"}});
  testing::clear_spoken();
  f->handle_events({typed("1"), key(Key::ESCAPE)});
  EXPECT_TRUE(submitted.empty());
  EXPECT_FALSE(f->running);
  EXPECT_EQ(spoken_texts(), (Texts{"1", "Cancelled"}));
}

TEST_F(MultiFieldTest, NoFields) {
  auto f = form({}, "");
  EXPECT_TRUE(spoken_texts().empty());
  EXPECT_EQ(f->accessibility_label(), "Text input");
  f->handle_events({key(Key::TAB), key(Key::RETURN)});
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_TRUE(submitted[0].empty());
  EXPECT_EQ(form({}, "Note")->accessibility_label(), "Note");
}

TEST_F(MultiFieldTest, AccessibilityActionsApplyToTheFocusedFieldAndSaveIt) {
  auto f = form({{"user", "To"}, {"message", "Message"}});
  f->handle_event(key(Key::TAB));
  EXPECT_TRUE(f->handle_accessibility_action(core::AccessibilityAction::SetValue, std::string("hello")));
  EXPECT_EQ(f->get("message"), "hello");
  EXPECT_EQ(f->get("user"), "");
  EXPECT_FALSE(f->handle_accessibility_action(core::AccessibilityAction::SetValue, std::string("hello")));

  core::AccessibilityBridge bridge("Duskward");
  bridge.set_input(f.get());
  EXPECT_EQ(bridge.build_update().nodes.at(1).second.label, "Message");
  bridge.handle_action({std::nullopt, core::AccessibilityAction::ReplaceSelectedText, std::string("!")});
  EXPECT_TRUE(bridge.apply_pending_actions());
  EXPECT_EQ(f->get("message"), "hello!");
}

// The screen reader edits the field it was shown; the player presses TAB in
// the same frame, before the loop applies the queued edit.
TEST_F(MultiFieldTest, AQueuedAccessibilityEditLandsInTheFieldItWasMeantFor) {
  using core::AccessibilityAction;
  using core::AccessibilityBridge;
  auto adapter = std::make_shared<tessal_test::FakeAdapterState>();
  adapter->active = true;
  {
    AccessibilityBridge bridge("Duskward", 1, tessal_test::fake_adapter_factory(adapter));
    auto f = form({{"user", "To"}, {"password", "Password"}});
    f->handle_events({typed("x")});
    bridge.set_input(f.get());  // the reader is shown the form, "To" focused
    adapter->on_action({std::nullopt, AccessibilityAction::SetValue, std::string("bob")});
    f->handle_event(key(Key::TAB));
    // Arriving after the TAB, but the reader still sees "To": meant for it too.
    adapter->on_action({std::nullopt, AccessibilityAction::ReplaceSelectedText, std::string("by")});
    EXPECT_TRUE(bridge.apply_pending_actions());
    EXPECT_EQ(f->focused, "password");
    EXPECT_EQ(f->text, "") << "nothing typed for another field reaches the password";
    EXPECT_EQ(f->get("password"), "");
    EXPECT_EQ(f->get("user"), "bobby");
    bridge.update();  // now the reader is shown the password field
    adapter->on_action({std::nullopt, AccessibilityAction::SetValue, std::string("secret")});
    f->handle_event(key(Key::TAB));
    EXPECT_TRUE(bridge.apply_pending_actions());
    EXPECT_EQ(f->focused, "user");
    EXPECT_EQ(f->text, "bobby");
    f->handle_event(key(Key::RETURN));
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0], (FormValues{{"user", "bobby"}, {"password", "secret"}}));
    bridge.set_input(nullptr);
  }
  // Later speech is not silenced by the attached adapter of this test.
  AccessibilityBridge inert("Duskward");
  EXPECT_FALSE(core::is_active());
}

// Each field is a node of its own: a value the reader sends to a field it was
// shown before the focus moved reaches that field, even after the tree has
// shown the next one, and never the focused field.
TEST_F(MultiFieldTest, EachFieldHasItsOwnNodeAndAValueForAnEarlierOneStaysThere) {
  using core::AccessibilityAction;
  using core::AccessibilityBridge;
  auto adapter = std::make_shared<tessal_test::FakeAdapterState>();
  adapter->active = true;
  {
    AccessibilityBridge bridge("Duskward", 1, tessal_test::fake_adapter_factory(adapter));
    auto f = form({{"user", "To"}, {"password", "Password"}});
    bridge.set_input(f.get());
    ASSERT_FALSE(adapter->published.empty());
    const std::int64_t user_node = adapter->published.back().focus;
    f->handle_event(key(Key::TAB));
    bridge.update();  // the reader is shown the password field now
    const std::int64_t password_node = adapter->published.back().focus;
    EXPECT_NE(user_node, password_node) << "two fields share one node";
    // The root lists the focused field's node, whose text run is its own.
    const auto& nodes = adapter->published.back().nodes;
    const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return n.first == password_node; });
    ASSERT_NE(node, nodes.end());
    EXPECT_EQ(nodes.front().second.children, std::vector<std::int64_t>{password_node});
    ASSERT_EQ(node->second.children.size(), 1u);
    EXPECT_NE(node->second.children[0], user_node);
    // Sent to the "To" field as the reader saw it, arriving after the change.
    adapter->on_action({user_node, AccessibilityAction::SetValue, std::string("bob")});
    EXPECT_TRUE(bridge.apply_pending_actions());
    EXPECT_EQ(f->focused, "password");
    EXPECT_EQ(f->text, "") << "a value for the name field reached the password";
    EXPECT_EQ(f->get("user"), "bob");
    // The focused field's own node is applied to it; a node that is no
    // field's is dropped.
    adapter->on_action({password_node, AccessibilityAction::SetValue, std::string("secret")});
    adapter->on_action({password_node + 100, AccessibilityAction::SetValue, std::string("lost")});
    EXPECT_TRUE(bridge.apply_pending_actions());
    EXPECT_EQ(f->text, "secret");
    bridge.set_input(nullptr);
  }
  AccessibilityBridge inert("Duskward");
  EXPECT_FALSE(core::is_active());
}

TEST_F(MultiFieldTest, CallbackErrorsReachTheCallerAfterTheFormCloses) {
  MultiFieldInput f({.fields = {{"a", "A"}},
                     .callback = [](const FormValues&) { throw std::runtime_error("send failed"); },
                     .message = {},
                     .text_input_service = service});
  EXPECT_THROW(f.handle_event(key(Key::RETURN)), std::runtime_error);
  EXPECT_FALSE(f.running);
}

}  // namespace
}  // namespace tessal::ui
