/*
 * Drives the accessibility bridge through a fake adapter and fake text controls, with no real
 * assistive technology involved. The adapter state is shared between test and bridge: the test
 * plays the outside listener by calling on_action and setting active, then reads what the bridge
 * published. Trees are also built directly with build_update, which needs no adapter. Actions take
 * two steps, queued by on_action and carried out by apply_pending_actions, so the tests can change
 * the exposed control in between.
 */
#include "tessal/core/accessibility.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <system_error>

#include "tessal/core/tests/support/fake_accessibility.hpp"

namespace tessal::core {
namespace {

using tessal_test::FakeAdapterState;
using tessal_test::FakeTextControl;

// The reference points into the update's own node list, so the update must outlive its use; a
// temporary passed in lasts only to the end of the full expression.
const AccessibilityNode& node(const TreeUpdate& u, std::int64_t id) {
  for (const auto& [nid, n] : u.nodes) {
    if (nid == id) return n;
  }
  throw std::out_of_range("no node");
}

TEST(AccessibilityBridge, InertWithoutAdapterOrHandleOrWhenAttachingFails) {
  auto state = std::make_shared<FakeAdapterState>();
  AccessibilityBridge attached("Game", 7, tessal_test::fake_adapter_factory(state));
  EXPECT_TRUE(is_active());
  EXPECT_EQ(state->handle, 7u);

  // The first bridge is still alive and attached here, yet is_active turns false, because it
  // follows the bridge constructed last.
  AccessibilityBridge no_factory("Game", 7);
  EXPECT_FALSE(is_active()) << "reports the latest construction";
  EXPECT_FALSE(no_factory.attached());
  AccessibilityBridge no_handle("Game", std::nullopt, tessal_test::fake_adapter_factory(state));
  EXPECT_FALSE(no_handle.attached());
  // The factory's exception must not leave the constructor: the bridge ends up unattached, like
  // one without a factory.
  AccessibilityBridge failing("Game", 7, [](auto, auto, auto) -> std::unique_ptr<AccessibilityAdapter> {
    throw std::system_error(std::make_error_code(std::errc::permission_denied));
  });
  EXPECT_FALSE(failing.attached());
  EXPECT_FALSE(is_active());

  FakeTextControl control("abc");
  no_factory.set_input(&control);
  EXPECT_EQ(no_factory.input(), &control);
  no_factory.update();  // publishes nothing, fails nothing
}

TEST(AccessibilityBridge, TreeWithoutControlIsTheFocusedWindowAlone) {
  AccessibilityBridge bridge("Duskward");
  TreeUpdate u = bridge.build_update(true);
  EXPECT_EQ(u.focus, AccessibilityBridge::ROOT_ID);
  ASSERT_EQ(u.nodes.size(), 1u);
  EXPECT_EQ(u.nodes[0].second.role, AccessibilityRole::Window);
  EXPECT_EQ(u.nodes[0].second.label, "Duskward");
  EXPECT_TRUE(u.nodes[0].second.children.empty());
  EXPECT_EQ(u.tree_root, AccessibilityBridge::ROOT_ID);
  // Without the argument the update leaves tree_root empty; only an initial tree names its root.
  EXPECT_EQ(bridge.build_update().tree_root, std::nullopt);
}

TEST(AccessibilityBridge, ControlNodeSelectionNamesAndCodePointLengths) {
  struct Case {
    std::string text;
    std::int64_t position;
    std::optional<std::int64_t> anchor;
    std::int64_t want_anchor, want_focus;
  };
  // Positions are clamped to the text: in "abc" a caret at 5 becomes 3 and one at -2 becomes 0.
  // Without an anchor the selection collapses onto the caret. With caret 1 and anchor 10 the
  // anchor is clamped to 3 and stays behind the focus, so a backward selection keeps its
  // direction.
  const Case cases[] = {
      {"abc", 5, std::nullopt, 3, 3}, {"abc", -2, std::nullopt, 0, 0}, {"abc", 3, 1, 1, 3},
      {"abc", 1, 10, 3, 1},           {"", 0, std::nullopt, 0, 0},
  };
  AccessibilityBridge bridge("T");
  for (const auto& c : cases) {
    FakeTextControl control(c.text);
    control.state.position = c.position;
    control.state.selection_anchor = c.anchor;
    bridge.set_input(&control);
    TreeUpdate u = bridge.build_update();
    EXPECT_EQ(u.focus, AccessibilityBridge::INPUT_ID);
    const auto& input = node(u, AccessibilityBridge::INPUT_ID);
    EXPECT_EQ(input.role, AccessibilityRole::TextInput);
    EXPECT_EQ(input.value, c.text);
    EXPECT_EQ(input.text_selection->anchor.character_index, c.want_anchor) << c.text << " " << c.position;
    EXPECT_EQ(input.text_selection->focus.character_index, c.want_focus);
    EXPECT_EQ(input.text_selection->focus.node, AccessibilityBridge::TEXT_ID);
    EXPECT_EQ(input.children, std::vector<std::int64_t>{AccessibilityBridge::TEXT_ID});
    EXPECT_EQ(input.actions.size(), 4u);
    // The control dies at the end of this pass, so the bridge must let go of its pointer first.
    bridge.set_input(nullptr);
  }

  // a, e-acute, euro, an emoji outside the BMP: lengths 1 2 3 4; caret after the emoji is 4.
  FakeTextControl wide("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  wide.state.position = 4;
  bridge.set_input(&wide);
  TreeUpdate u = bridge.build_update();
  // Lengths are UTF-8 bytes per code point, ten bytes in all, while the caret counts code points,
  // so the end of the text is 4 and not 10.
  EXPECT_EQ(node(u, AccessibilityBridge::TEXT_ID).character_lengths, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(node(u, AccessibilityBridge::INPUT_ID).text_selection->focus.character_index, 4);
  EXPECT_EQ(node(u, AccessibilityBridge::INPUT_ID).label, "Text input");

  // Five bytes but four code points: the mask has one asterisk per code point, each one byte long,
  // so the caret at 2 needs no conversion and the text itself appears in neither node.
  FakeTextControl secret("p\xc3\xa4ss", true);
  secret.state.position = 2;
  secret.state.message = "Password";
  bridge.set_input(&secret);
  u = bridge.build_update();
  EXPECT_EQ(node(u, AccessibilityBridge::INPUT_ID).role, AccessibilityRole::PasswordInput);
  EXPECT_EQ(node(u, AccessibilityBridge::INPUT_ID).value, "****");
  EXPECT_EQ(node(u, AccessibilityBridge::TEXT_ID).value, "****");
  EXPECT_EQ(node(u, AccessibilityBridge::TEXT_ID).character_lengths, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(node(u, AccessibilityBridge::INPUT_ID).text_selection->focus.character_index, 2);
  EXPECT_EQ(node(u, AccessibilityBridge::INPUT_ID).label, "Password");
  // An explicit accessibility label wins over the message, which in turn wins over the default
  // "Text input".
  secret.state.accessibility_label = "Account password";
  EXPECT_EQ(node(bridge.build_update(), AccessibilityBridge::INPUT_ID).label, "Account password");
}

TEST(AccessibilityBridge, QueuesOnlyControlActionsAppliesInOrderAndDropsStaleOnes) {
  auto state = std::make_shared<FakeAdapterState>();
  AccessibilityBridge bridge("T", 1, tessal_test::fake_adapter_factory(state));
  FakeTextControl field("old");
  bridge.set_input(&field);
  // The first two requests name the window and the text node and are dropped. A request without a
  // target goes to the exposed control, as does one naming the input node, so two of the four
  // reach the field.
  state->on_action({AccessibilityBridge::ROOT_ID, AccessibilityAction::Focus, {}});
  state->on_action({AccessibilityBridge::TEXT_ID, AccessibilityAction::SetValue, std::string("x")});
  state->on_action({std::nullopt, AccessibilityAction::SetValue, std::string("new")});
  state->on_action({AccessibilityBridge::INPUT_ID, AccessibilityAction::SetValue, std::string("new")});
  // True means at least one action changed the control: "old" became "new", then the second
  // request set the same value again.
  EXPECT_TRUE(bridge.apply_pending_actions()) << "first changed, second did not";
  EXPECT_EQ(field.applied, (std::vector<std::string>{"SET_VALUE", "SET_VALUE"}));
  EXPECT_EQ(field.state.text, "new");
  EXPECT_FALSE(bridge.apply_pending_actions()) << "the queue was emptied";

  // Requested for one field, applied after the focus moved: dropped.
  FakeTextControl password("", true);
  // The request arrives while the name field is exposed and the switch comes before it is applied;
  // otherwise text meant for one field would land in a password.
  state->on_action({std::nullopt, AccessibilityAction::SetValue, std::string("meant for the name field")});
  bridge.set_input(&password);
  EXPECT_FALSE(bridge.apply_pending_actions());
  EXPECT_EQ(password.state.text, "");
  EXPECT_TRUE(password.applied.empty());

  // A new control at the address of a destroyed one is another control.
  {
    alignas(FakeTextControl) unsigned char storage[sizeof(FakeTextControl)];
    auto* first = new (storage) FakeTextControl("first");
    bridge.set_input(first);
    state->on_action({std::nullopt, AccessibilityAction::SetValue, std::string("for the first field")});
    first->~FakeTextControl();
    auto* second = new (storage) FakeTextControl("second");
    // Proves that the address really was reused, so comparing pointers alone could not tell the
    // second control from the first.
    ASSERT_EQ(static_cast<void*>(first), static_cast<void*>(second));
    bridge.set_input(second);
    EXPECT_FALSE(bridge.apply_pending_actions());
    EXPECT_EQ(second->state.text, "second");
    bridge.set_input(nullptr);
    second->~FakeTextControl();
  }

  // No control exposed: the queue is emptied and nothing applies later.
  state->on_action({std::nullopt, AccessibilityAction::SetValue, std::string("lost")});
  bridge.set_input(nullptr);
  EXPECT_FALSE(bridge.apply_pending_actions());
  // Exposing a field again must not revive the request that was discarded while there was no
  // control.
  bridge.set_input(&field);
  EXPECT_FALSE(bridge.apply_pending_actions());
  EXPECT_EQ(field.state.text, "new");
}

TEST(AccessibilityBridge, PublishesOnlyWhileListeningAndOnEveryChangeOfControl) {
  auto state = std::make_shared<FakeAdapterState>();
  AccessibilityBridge bridge("T", 1, tessal_test::fake_adapter_factory(state));
  FakeTextControl a("a");
  FakeTextControl b("b");
  bridge.set_input(&a);
  bridge.update();
  // Neither set_input nor update published anything, as the fake adapter is not active yet.
  EXPECT_TRUE(state->published.empty()) << "nobody listening";
  state->active = true;
  bridge.update();
  ASSERT_EQ(state->published.size(), 1u);
  // The tree root is sent with the first update that is published, not with the first call of
  // update.
  EXPECT_EQ(state->published[0].tree_root, AccessibilityBridge::ROOT_ID) << "first is the initial tree";
  bridge.set_input(&a);
  EXPECT_EQ(state->published.size(), 1u) << "same control: nothing published";
  // A change of control publishes at once, without a call to update: one tree for b and one for
  // the bare window, three in all with the initial tree.
  bridge.set_input(&b);
  bridge.set_input(nullptr);
  ASSERT_EQ(state->published.size(), 3u);
  EXPECT_EQ(node(state->published[1], AccessibilityBridge::INPUT_ID).value, "b");
  EXPECT_EQ(state->published[2].focus, AccessibilityBridge::ROOT_ID);
}

}  // namespace
}  // namespace tessal::core
