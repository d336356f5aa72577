/*
 * Checks that a GameObject keeps a record of the subscriptions it makes on a TopicBus, and that
 * the records and the bus's listeners go away together. Handlers subscribed through the object are
 * called by bus.publish, and unsubscribe, cleanup or the object's destruction ends that. Each test
 * but the last makes its own bus before the objects that use it, so the bus outlives them and no
 * listener leaks between tests.
 */
#include "tessal/core/game.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace tessal::core {
namespace {

using platform::Event;
using platform::EventType;
using platform::Key;
using utils::Kwargs;
using utils::TopicBus;

// Keeps what handle_event receives, so a test can see that handle_events passes events on through
// the virtual call.
class RecordingObject : public GameObject {
 public:
  using GameObject::GameObject;
  void handle_event(const Event& event) override { seen.push_back(event); }
  std::vector<Event> seen;
};

TEST(GameObject, NewObjectIsRunningWithNothingRecorded) {
  TopicBus bus;
  GameObject object(bus);
  EXPECT_TRUE(object.running);
  EXPECT_TRUE(object.pubsub_subscriptions().empty());
  object.update();
  object.handle_event(Event(EventType::QUIT));
  EXPECT_TRUE(object.running);
}

TEST(GameObject, HandleEventsForwardsEachEventInOrder) {
  TopicBus bus;
  RecordingObject object(bus);
  object.handle_events({});
  EXPECT_TRUE(object.seen.empty());
  const EventBatch batch{Event(EventType::KEY_DOWN, {.key = Key::A}),
                         Event(EventType::TEXT_INPUT, {.text = "a"}),
                         Event(EventType::KEY_UP, {.key = Key::A})};
  object.handle_events(batch);
  EXPECT_EQ(object.seen, batch);
}

TEST(GameObject, SameHandlerTwiceIsRecordedTwiceAndUndoneTwice) {
  TopicBus bus;
  GameObject object(bus);
  int calls = 0;
  auto handler = [&](const Kwargs&) { ++calls; };
  object.subscribe("ping", handler);
  object.subscribe("ping", handler);
  ASSERT_EQ(object.pubsub_subscriptions().size(), 2u);
  bus.publish("ping");
  EXPECT_EQ(calls, 2);

  object.cleanup();
  EXPECT_TRUE(object.pubsub_subscriptions().empty());
  EXPECT_EQ(bus.listener_count("ping"), 0u);
  bus.publish("ping");
  EXPECT_EQ(calls, 2);
  object.cleanup();  // nothing left to undo
  EXPECT_EQ(bus.listener_count("ping"), 0u);
}

TEST(GameObject, UnsubscribeForgetsOnlyThatRecord) {
  TopicBus bus;
  GameObject object(bus);
  auto first = object.subscribe("a", [](const Kwargs&) {});
  auto second = object.subscribe("a", [](const Kwargs&) {});
  EXPECT_TRUE(object.unsubscribe(first));
  // A record is the topic with the id that subscribe returned, so two handlers on the same topic
  // stay distinguishable: removing first leaves exactly {"a", second}.
  EXPECT_EQ(object.pubsub_subscriptions(), (std::vector<TopicSubscription>{{"a", second}}));
  EXPECT_EQ(bus.listener_count("a"), 1u);

  // An id the object never recorded still goes to the bus; the records stay.
  auto foreign = bus.subscribe("a", [](const Kwargs&) {});
  EXPECT_TRUE(object.unsubscribe(foreign));
  EXPECT_FALSE(object.unsubscribe(foreign));
  EXPECT_EQ(object.pubsub_subscriptions().size(), 1u);
}

TEST(GameObject, RefusedSubscriptionIsNotRecorded) {
  TopicBus bus;
  GameObject object(bus);
  // An empty topic and a null handler are both refused by an exception, and neither may leave a
  // record for a subscription that was not made.
  EXPECT_THROW(object.subscribe("", [](const Kwargs&) {}), std::invalid_argument);
  EXPECT_THROW(object.subscribe("a", nullptr), std::invalid_argument);
  EXPECT_TRUE(object.pubsub_subscriptions().empty());
}

TEST(GameObject, SubscribingAfterCleanupRecordsAfresh) {
  TopicBus bus;
  GameObject object(bus);
  object.subscribe("old", [](const Kwargs&) {});
  object.cleanup();
  auto id = object.subscribe("new", [](const Kwargs&) {});
  EXPECT_EQ(object.pubsub_subscriptions(), (std::vector<TopicSubscription>{{"new", id}}));
  object.cleanup();
  EXPECT_EQ(bus.listener_count("new"), 0u);
}

TEST(GameObject, HandlerThatUnsubscribesDuringDeliveryDoesNotDisturbIt) {
  TopicBus bus;
  GameObject leaving(bus), staying(bus);
  std::vector<std::string> order;
  // Declared before the subscription because the handler captures it by reference: the id is known
  // only once subscribe returns, and publish runs the handler after that.
  utils::SubscriptionId self = 0;
  staying.subscribe("tick", [&](const Kwargs&) { order.push_back("before"); });
  self = leaving.subscribe("tick", [&](const Kwargs&) {
    order.push_back("leaving");
    leaving.unsubscribe(self);
  });
  leaving.subscribe("tick", [&](const Kwargs&) {
    order.push_back("cleanup");
    leaving.cleanup();  // drops the rest of its own handlers mid-delivery
  });
  // Subscribed after the cleanup handler, so its turn would come later in the same delivery. The
  // removal must take effect at once for it to be skipped, while "after", which belongs to the
  // other object, still runs.
  leaving.subscribe("tick", [&](const Kwargs&) { order.push_back("never"); });
  staying.subscribe("tick", [&](const Kwargs&) { order.push_back("after"); });

  bus.publish("tick");
  EXPECT_EQ(order, (std::vector<std::string>{"before", "leaving", "cleanup", "after"}));
  EXPECT_TRUE(leaving.pubsub_subscriptions().empty());
  bus.publish("tick");
  // Four entries from the first publish plus two from the second make six.
  EXPECT_EQ(order.size(), 6u);  // only "before" and "after" again
}

TEST(GameObject, DestroyedObjectIsNeverCalled) {
  TopicBus bus;
  int calls = 0;
  {
    GameObject object(bus);
    object.subscribe("t", [&](const Kwargs&) { ++calls; });
  }
  // The object went out of scope above, so its destructor has to have removed the listener without
  // an explicit cleanup.
  bus.publish("t");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(bus.listener_count("t"), 0u);
}

TEST(GameObject, TravelsByHandleInKeywordArguments) {
  TopicBus bus;
  auto scene = std::make_shared<GameObject>(bus);
  Kwargs kwargs{{"game_object", scene}};
  EXPECT_EQ(kwargs.get_object<GameObject>("game_object"), scene);
}

TEST(GameObject, UsesTheProcessWideBusByDefault) {
  int calls = 0;
  {
    // The inner block ends the object's life between the two publishes, so only the first is
    // counted and the shared bus keeps no listener from this test.
    GameObject object;
    object.subscribe("game-object-test", [&](const Kwargs&) { ++calls; });
    utils::publish("game-object-test");
  }
  utils::publish("game-object-test");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tessal::core
