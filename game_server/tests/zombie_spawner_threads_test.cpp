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
#include "support/match_fixture.hpp"
#include "tessal/utils/threading_utils.hpp"

namespace game_server {
namespace {

using game_components::WalkableArea;
using tessal::maps::Position;
using testing::MatchWorld;
using testing::TestMap;

TEST(ZombieSpawnerThreads, DoorsWaveStartsAndKillsBesideTheLoop) {
  MatchWorld world;
  tessal::utils::ThreadRegistry threads;
  auto services = world.services();
  services.threads = &threads;
  auto map = std::make_shared<TestMap>(60.0, 40.0, services);
  map->id = std::int64_t{4};
  map->set_area_table({WalkableArea{"a", 1.0, 1.0, 30.0, 38.0}, WalkableArea{"b", 30.0, 1.0, 58.0, 38.0}});
  map->enabled_areas = {"a"};
  for (int x = 5; x <= 55; x += 10) map->add_window(x, 2, 60, x < 30 ? "a" : "b");
  map->initialize_ai_system("hard");
  std::vector<std::shared_ptr<testing::TestParticipant>> people;
  for (int i = 0; i < 4; ++i) {
    people.push_back(testing::join(*map, "p" + std::to_string(i), {8.0 + i * 5, 0.0, 20.0}));
  }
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

  {
    auto lock = map->lock();
    EXPECT_EQ(spawner->spawn_points.size(), 6u);
    map->players.clear();  // the last human leaves
  }
  const double until = tessal_core::system_clock().monotonic() + 10.0;
  while (map->enemy_loop_running() && tessal_core::system_clock().monotonic() < until) std::this_thread::yield();
  map->stop_enemy_loop();
  threads.shutdown();
  EXPECT_EQ(map->tick_errors(), 0);
}

}  // namespace
}  // namespace game_server
