#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tessal/core/game.hpp"

namespace tessal::core {
namespace {

// A scene switch published on a worker cleans the outgoing scene up on that
// thread while the main thread still subscribes and publishes: the records
// and the bus stay consistent.
TEST(GameObjectThreads, SubscribeCleanupAndPublishFromSeveralThreads) {
  utils::TopicBus bus;
  GameObject scene(bus);
  std::atomic<int> delivered{0};
  std::atomic<bool> stop{false};

  std::thread publisher([&] {
    while (!stop.load()) bus.publish("tick");
  });
  std::thread switcher([&] {
    for (int i = 0; i < 200; ++i) scene.cleanup();
  });
  for (int i = 0; i < 2000; ++i) {
    auto id = scene.subscribe("tick", [&](const utils::Kwargs&) { ++delivered; });
    if (i % 3 == 0) scene.unsubscribe(id);
  }
  switcher.join();
  scene.cleanup();
  stop = true;
  publisher.join();

  EXPECT_TRUE(scene.pubsub_subscriptions().empty());
  EXPECT_EQ(bus.listener_count("tick"), 0u);
  const int before = delivered.load();
  bus.publish("tick");
  EXPECT_EQ(delivered.load(), before);
}

}  // namespace
}  // namespace tessal::core
