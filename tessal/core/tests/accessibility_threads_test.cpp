// Actions requested on the adapter's own thread while the main loop drains them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tessal/core/accessibility.hpp"
#include "tessal/core/tests/support/fake_accessibility.hpp"

namespace tessal::core {
namespace {

// SetValue carries the loop index as text, so 2000 actions must leave 2000 entries in applied and
// "1999" in the field. A lost or repeated action breaks the count, and a late one that overtakes
// the last breaks the text.
TEST(AccessibilityBridgeThreads, ActionsFromTheAdapterThreadAreAppliedOnTheMainThreadOnce) {
  auto state = std::make_shared<tessal_test::FakeAdapterState>();
  AccessibilityBridge bridge("T", 1, tessal_test::fake_adapter_factory(state));
  tessal_test::FakeTextControl field("");
  bridge.set_input(&field);
  constexpr int kActions = 2000;
  std::atomic<bool> done{false};
  std::thread adapter([&] {
    for (int i = 0; i < kActions; ++i) {
      state->on_action({std::nullopt, AccessibilityAction::SetValue, std::to_string(i)});
    }
    done = true;
  });
  while (!done.load()) bridge.apply_pending_actions();
  adapter.join();
  // The loop can see done before it has drained the last actions. After the join no more can
  // arrive, so one more drain takes the rest.
  bridge.apply_pending_actions();
  EXPECT_EQ(field.applied.size(), static_cast<std::size_t>(kActions));
  EXPECT_EQ(field.state.text, std::to_string(kActions - 1)) << "applied in arrival order";
}

}  // namespace
}  // namespace tessal::core
