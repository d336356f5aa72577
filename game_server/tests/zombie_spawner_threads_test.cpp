// The wave spawner while the real enemy loop ticks it: other threads open
// doors (new spawn points), start waves and reset rounds (the round timer)
// and kill zombies (shots and their relayed kill reports), none of them
// taking the match's mutex themselves: the spawner's operations do. Under
// ThreadSanitizer this shows the spawner serialises every access.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "game_server/game_components/zombie_factory.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "support/looped_match.hpp"

namespace game_server {
namespace {

using game_components::WalkableArea;

TEST(ZombieSpawnerThreads, DoorsWaveStartsAndKillsBesideTheLoop) {
  // Area b, east of x = 30, opens later: its windows spawn only then.
  testing::LoopedMatch match(testing::MatchStage{
      4, {WalkableArea{"a", 1.0, 1.0, 30.0, 38.0}, WalkableArea{"b", 30.0, 1.0, 58.0, 38.0}}, 2, 30.0, 8.0, 5.0});
  auto& world = match.world;
  auto& map = match.map;
  auto spawner = map->zombie_spawner;
  auto factory = map->zombie_factory;
  ASSERT_TRUE(spawner->start_wave(1));
  game_components::Map::start_enemy_loop(map);

  constexpr int kRounds = 300;
  std::vector<std::thread> workers;
  workers.emplace_back([&] {  // a door opens area b: its windows become spawn points
    for (int i = 0; i < kRounds; ++i) {
      if (i == kRounds / 2) {
        auto lock = map->lock();
        map->enabled_areas.push_back("b");
      }
      map->_setup_spawn_points();
    }
  });
  workers.emplace_back([&] {  // the round timer
    for (int i = 0; i < kRounds; ++i) {
      spawner->start_wave(1 + i % 5);
      if (i % 50 == 49) spawner->reset_round();
    }
  });
  workers.emplace_back([&] {  // kills reported by the server core's relay
    for (int i = 0; i < kRounds; ++i) {
      std::vector<std::shared_ptr<game_components::Zombie>> zombies;
      {
        auto lock = map->lock();
        zombies = factory->zombie_entities;
      }
      for (const auto& zombie : zombies) {
        factory->kill_zombie(*zombie);
        spawner->notify_zombie_killed(*zombie);
      }
      world.clock.advance(0.05);
    }
  });
  for (auto& w : workers) w.join();

  match.end_with_the_last_human_leaving([&] { EXPECT_EQ(spawner->spawn_points.size(), 6u); });
}

}  // namespace
}  // namespace game_server
