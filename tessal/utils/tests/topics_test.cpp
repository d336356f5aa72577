#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessal/utils/kwargs.hpp"
#include "tessal/utils/topics.hpp"

namespace tessal::utils {
namespace {

struct Weapon : Object {
  std::string name = "pistol";
};

TEST(Kwargs, TypedAccessorsFallBackOnWrongKinds) {
  auto weapon = std::make_shared<Weapon>();
  Kwargs k{{"name", "zombie"}, {"x", 2.5}, {"count", 3}, {"whole", 4.0}, {"flag", Json::array()}, {"weapon", weapon}};
  EXPECT_EQ(k.get_string("name"), "zombie");
  EXPECT_EQ(k.get_string("x", "none"), "none");
  EXPECT_EQ(k.get_number("count"), 3.0);
  EXPECT_EQ(k.get_int("whole"), 4);
  EXPECT_EQ(k.get_int("x", -1), -1);
  // Unsigned integers beyond the signed range give the fallback, never a
  // wrapped negative number; those within it convert.
  Kwargs big{{"huge", Json(std::uint64_t{18446744073709551615u})},
             {"over", Json(std::uint64_t{9223372036854775808u})},
             {"top", Json(std::uint64_t{9223372036854775807u})}};
  EXPECT_EQ(big.get_int("huge", 7), 7);
  EXPECT_EQ(big.get_int("over", 7), 7);
  EXPECT_EQ(big.get_int("top", 7), 9223372036854775807);
  EXPECT_FALSE(k.get_bool("flag", true));
  EXPECT_TRUE(k.get_bool("weapon"));
  EXPECT_EQ(k.get_object<Weapon>("weapon"), weapon);
  EXPECT_EQ(k.get_object<Weapon>("name"), nullptr);
  EXPECT_EQ(k.get_number("missing", 7.0), 7.0);
  k.set("name", "other");  // keeps its position
  EXPECT_EQ(k.begin()->second.json(), "other");
  EXPECT_EQ(k.to_json().dump(), R"({"name":"other","x":2.5,"count":3,"whole":4.0,"flag":[]})");
}

TEST(TopicBus, DeliversInSubscriptionOrderWithArguments) {
  TopicBus bus;
  std::vector<std::string> seen;
  bus.subscribe("t", [&](const Kwargs& k) { seen.push_back("a" + k.get_string("v")); });
  bus.subscribe("t", [&](const Kwargs& k) { seen.push_back("b" + k.get_string("v")); });
  bus.subscribe("other", [&](const Kwargs&) { seen.push_back("x"); });
  bus.publish("t", {{"v", "1"}});
  bus.publish("nobody");
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1"}));
}

TEST(TopicBus, ListenersMayUnsubscribeDuringDelivery) {
  TopicBus bus;
  std::vector<int> calls;
  SubscriptionId second = 0;
  SubscriptionId first = bus.subscribe("t", [&](const Kwargs&) {
    calls.push_back(1);
    bus.unsubscribe(first);   // itself
    bus.unsubscribe(second);  // a later listener: must not be called any more
    bus.subscribe("t", [&](const Kwargs&) { calls.push_back(9); });  // only from the next message
  });
  second = bus.subscribe("t", [&](const Kwargs&) { calls.push_back(2); });
  bus.subscribe("t", [&](const Kwargs&) { calls.push_back(3); });
  bus.publish("t");
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  calls.clear();
  bus.publish("t");
  EXPECT_EQ(calls, (std::vector<int>{3, 9}));
  EXPECT_FALSE(bus.unsubscribe(first));
}

TEST(TopicBus, SubscriptionTokenUndoesOnDestructionAndMove) {
  TopicBus bus;
  int calls = 0;
  {
    Subscription a(bus, "t", [&](const Kwargs&) { ++calls; });
    Subscription b = std::move(a);
    EXPECT_FALSE(a.active());
    bus.publish("t");
  }
  bus.publish("t");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(bus.listener_count("t"), 0u);
}

TEST(TopicBus, RejectsEmptyTopicAndListenerAndPropagatesListenerErrors) {
  TopicBus bus;
  EXPECT_THROW(bus.subscribe("", [](const Kwargs&) {}), std::invalid_argument);
  EXPECT_THROW(bus.subscribe("t", Listener{}), std::invalid_argument);
  bus.subscribe("t", [](const Kwargs&) { throw std::runtime_error("boom"); });
  EXPECT_THROW(bus.publish("t"), std::runtime_error);
}

}  // namespace
}  // namespace tessal::utils
