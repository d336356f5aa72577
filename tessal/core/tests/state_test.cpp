/*
 * Checks the process-wide state store and the base game state. The store tests go through a
 * fixture and look at absent keys, stored empty values, removal, key order and shared pointers.
 * The last test needs no store: it calls the base class's hooks and checks that the running flag
 * stays set.
 */
#include "tessal/core/state.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace tessal::core {
namespace {

// The tests share one store, so it is emptied on both sides of each: keys from earlier code cannot
// change a result, and none are left for later tests.
class StateStore : public ::testing::Test {
 protected:
  void SetUp() override { get_state_manager().clear_all_states(); }
  void TearDown() override { get_state_manager().clear_all_states(); }
  StateManager& store = StateManager::get_instance();
};

TEST_F(StateStore, OneInstanceSharedByAllCallers) {
  EXPECT_EQ(&store, &get_state_manager());
  store.set_state("user_data", std::string("alice"));
  EXPECT_EQ(get_state_manager().get_state_as<std::string>("user_data"), "alice");
  store.clear_all_states();
  EXPECT_EQ(&StateManager::get_instance(), &store);
  EXPECT_TRUE(store.get_all_keys().empty());
}

TEST_F(StateStore, AbsentKeysNoneAndDefaults) {
  EXPECT_FALSE(store.get_state("missing").has_value());
  // The value comes back as a std::any, so the cast must name the exact type stored; any other
  // type would throw std::bad_any_cast.
  EXPECT_EQ(std::any_cast<int>(store.get_state("missing", 7)), 7);
  EXPECT_FALSE(store.has_state("missing"));  // the default is not stored

  // An empty std::any still counts as stored. get_state() looks the same as for a missing key, and
  // only has_state() tells the two apart.
  store.set_state("none", std::any{});
  EXPECT_FALSE(store.get_state("none").has_value());
  EXPECT_TRUE(store.has_state("none"));
  EXPECT_EQ(store.get_state_as<int>("none"), std::nullopt);
}

TEST_F(StateStore, ClearReportsWhetherTheKeyWasPresent) {
  store.set_state("a", 1);
  EXPECT_FALSE(store.clear_state("b"));
  EXPECT_EQ(store.get_all_keys(), std::vector<std::string>{"a"});
  EXPECT_TRUE(store.clear_state("a"));
  EXPECT_FALSE(store.clear_state("a"));
}

TEST_F(StateStore, KeyOrderIsFirstStoreOrder) {
  store.set_state("a", 1);
  store.set_state("b", 2);
  store.set_state("c", 3);
  store.set_state("a", 10);  // replaced in place
  EXPECT_EQ(store.get_all_keys(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(store.get_state_as<int>("a"), 10);
  store.clear_state("b");
  store.set_state("b", 20);  // removed and stored again: goes to the end
  const auto snapshot = store.get_all_keys();
  EXPECT_EQ(snapshot, (std::vector<std::string>{"a", "c", "b"}));
  store.clear_all_states();
  EXPECT_EQ(snapshot.size(), 3u);  // a list taken earlier keeps the old keys
}

TEST_F(StateStore, SharedValuesStayShared) {
  auto reply = std::make_shared<std::string>("token");
  // The store copies the pointer, not the string, so the change made through reply shows up in the
  // stored value.
  store.set_state("reply", reply);
  *reply = "changed";
  EXPECT_EQ(*store.get_state_as<std::shared_ptr<std::string>>("reply").value(), "changed");
}

TEST(GameStateBase, HooksDoNothing) {
  GameState state;
  EXPECT_TRUE(state.running);
  state.enter();
  state.update();
  state.handle_event(platform::Event(platform::EventType::QUIT));
  state.exit();
  EXPECT_TRUE(state.running);
}

}  // namespace
}  // namespace tessal::core
