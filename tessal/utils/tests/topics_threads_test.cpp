#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tessal/utils/topics.hpp"

namespace tessal::utils {
namespace {

// Publishers on several threads while others subscribe and unsubscribe: no
// race, no call to a listener after its unsubscribe returned.
TEST(TopicBusThreads, ConcurrentPublishAndChurn) {
  TopicBus bus;
  std::atomic<long> delivered{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < 3; ++p) {
    threads.emplace_back([&] {
      while (!stop.load()) bus.publish("t", {{"n", 1}});
    });
  }
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto alive = std::make_shared<std::atomic<bool>>(true);
        auto id = bus.subscribe("t", [&delivered, alive](const Kwargs& k) {
          EXPECT_TRUE(alive->load());
          delivered += k.get_int("n");
        });
        bus.unsubscribe(id);
        alive->store(false);
      }
    });
  }
  threads[3].join();
  threads[4].join();
  stop = true;
  for (int p = 0; p < 3; ++p) threads[static_cast<std::size_t>(p)].join();
  EXPECT_EQ(bus.listener_count("t"), 0u);
}

}  // namespace
}  // namespace tessal::utils
