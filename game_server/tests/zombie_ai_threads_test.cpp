// A player's hits reach a zombie from the network loop while the enemy loop
// ticks its agent; both hold the match's mutex. The zombie dies once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "game_server/game_components/players.hpp"
#include "game_server/tests/support/zombie_world.hpp"

namespace game_server::testing {
namespace {

TEST(ZombieAIThreads, HurtFromAnotherThreadWhileTheLoopTicksKillsOnce) {
  ZombieWorld world;
  auto shooter = world.add_player("alice", {20, 0, 10});
  auto [zombie, ai] = world.add_zombie({10, 0, 10});
  auto record = std::dynamic_pointer_cast<gc::Zombie>(zombie);
  ASSERT_TRUE(record);

  std::atomic<bool> done{false};
  std::thread loop([&] {
    for (int i = 0; i < 600 && !done; ++i) {
      auto lock = world.map.lock();
      world.tick();
      if (i == 300) ai->take_damage(1000);  // the factory's kill, racing the hits
    }
  });
  std::thread network([&] {
    for (int i = 0; i < 400; ++i) {
      auto lock = world.map.lock();
      record->hurt(3, *shooter, "m1911");
    }
  });
  network.join();
  done = true;
  loop.join();

  std::size_t kills = 0;
  for (const auto& t : world.topics) {
    if (t.name == "server.zombie_damaged" && t.kwargs.get_bool("killed")) ++kills;
  }
  EXPECT_EQ(kills, 1u);
  EXPECT_FALSE(record->is_alive);
  EXPECT_LE(shooter->killed_zombies, 1);
}

}  // namespace
}  // namespace game_server::testing
