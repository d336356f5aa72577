// Purchases against the match's other writers: handlers on several threads
// spend one player's points while the enemy loop ticks and timers run. The
// points are checked and taken under the match's mutex, so they never go
// below zero and every accepted purchase is paid exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/action_fixture.hpp"

namespace game_server::testing {
namespace {

class SpendThreads : public ActionFixture {};

TEST_F(SpendThreads, ConcurrentSpendsNeverGoBelowZero) {
  Seat ann = sign_in("ann");
  Seat bob = sign_in("bob");
  auto map = running_match({&ann, &bob});
  ASSERT_TRUE(map && ann.record());
  place(map, ann, {4.0, 0.0, 20.0});  // at the m14's wall
  const auto box = map->box_location;
  place(map, bob, {box.x + 1.0, 0.0, box.z});
  {
    auto lock = map->lock();
    ann.record()->points = 5250;
    map->power_on = true;
    map->firesale = true;  // spins accepted back to back
  }
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> lowest{5250};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        contents::maps::weapon_from_wall(*ann.channel, Json{{"action", "maps.weapon_from_wall"}, {"weapon", "m14"}});
        contents::maps::get_points(*ann.channel, Json::object());
      }
    });
  }
  // The loop's ticks, the box's spins and a reader of the points.
  threads.emplace_back([&] {
    while (!stop) {
      map->run_tick();
      contents::maps::use_box(*bob.channel, Json::object());
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      auto lock = map->lock();
      lowest = std::min<std::int64_t>(lowest, ann.record()->points);
    }
  });
  for (int t = 0; t < 4; ++t) threads[static_cast<std::size_t>(t)].join();
  stop = true;
  for (std::size_t t = 4; t < threads.size(); ++t) threads[t].join();
  auto lock = map->lock();
  EXPECT_EQ(ann.record()->points, 250);  // ten purchases of 500, no more
  EXPECT_GE(lowest.load(), 0);
  EXPECT_GE(bob.record()->points, 0);
}

}  // namespace
}  // namespace game_server::testing
