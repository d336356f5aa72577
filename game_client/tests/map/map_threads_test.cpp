// Topics published from a worker while the main thread runs frames: every
// delivery is copied and run on the main thread, so the registry is never
// touched from two threads (ThreadSanitizer checks this in the tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "game_client/tests/map/support/map_fixture.hpp"

namespace game_client::testing {
namespace {

class MapThreadsTest : public MapTest {};

TEST_F(MapThreadsTest, WorkerTopicsDuringFramesRunOnTheMainThread) {
  create_local();
  constexpr int kMessages = 200;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < kMessages; ++i) {
      publish("create_object", Kwargs{{"data", Json{{"type", "standard"},
                                                    {"object", "zombie"},
                                                    {"name", "z" + std::to_string(i)},
                                                    {"position", {20.0 + i % 7, 0.0, 10.0}}}}});
      publish("move_zombies", Kwargs{{"data", Json{{"moves", {{{"name", "z" + std::to_string(i)}, {"position", {21.0, 0.0, 10.0}}}}}}}});
    }
    done = true;
  });
  while (!done) frame();
  worker.join();
  frame();
  EXPECT_EQ(game_map->get_entities_by_tag("enemy")->size(), static_cast<std::size_t>(kMessages));
  EXPECT_TRUE(sent_of("maps.ask_for_zombie").empty());
}

TEST_F(MapThreadsTest, AMapDestroyedWhileAWorkerPublishesRunsNothingLater) {
  // The worker keeps at most this many messages ahead of the frames. Unpaced,
  // a worker that posts faster than a frame handles them grows each frame's
  // batch without bound (gigabytes within the 20 frames on a slow build).
  constexpr int kAheadPerFrame = 50;
  std::atomic<bool> stop{false};
  std::atomic<int> published{0};
  std::atomic<int> allowed{kAheadPerFrame};
  std::thread worker([&] {
    while (!stop) {
      if (published.load() >= allowed.load()) {
        std::this_thread::yield();
        continue;
      }
      publish("move_zombies", Kwargs{{"data", Json{{"moves", {{{"name", "ghost"}, {"position", {1, 0, 1}}}}}}}});
      ++published;
    }
  });
  for (int i = 0; i < 20; ++i) {
    frame();
    allowed += kAheadPerFrame;
  }
  game_map.reset();
  // The worker goes on publishing after the map is gone.
  const int at_reset = published.load();
  allowed += kAheadPerFrame;
  while (published.load() < at_reset + kAheadPerFrame) std::this_thread::yield();
  stop = true;
  worker.join();
  sent.clear();
  queue.drain();
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace game_client::testing
