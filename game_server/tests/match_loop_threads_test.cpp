// The real enemy loop with stand-in zombies while other threads do what the
// network loop, the round timer and the delayed-call service do to a match:
// move players, hurt zombies, add single zombies, start waves and close
// revive windows. Under ThreadSanitizer this shows that the match's mutex
// serialises every access and that nothing deadlocks.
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
using tessal::maps::Position;
using testing::MatchWorld;
using testing::TestMap;

TEST(MatchLoopThreads, LoopBesideHandlersTimersAndDelayedCalls) {
  testing::LoopedMatch match(testing::MatchStage{5, {WalkableArea{"a", 1.0, 1.0, 58.0, 38.0}}});
  auto& world = match.world;
  auto& threads = match.threads;
  auto& map = match.map;
  auto& people = match.people;
  testing::join(*map, "bot", {30.0, 0.0, 30.0}, /*bot=*/true);
  {
    auto lock = map->lock();
    map->zombie_spawner->start_wave(1);
  }
  world.timers.start(&threads);
  game_components::Map::start_enemy_loop(map);

  constexpr int kRounds = 300;
  std::atomic<int> hits{0};
  std::vector<std::thread> workers;
  workers.emplace_back([&] {  // players moving (the network loop)
    for (int i = 0; i < kRounds; ++i) {
      auto lock = map->lock();
      for (auto& p : people) {
        auto record = p->player;
        Position next = record->position;
        next.x = 5.0 + std::fmod(next.x + 0.5, 50.0);
        if (map->is_valid_player_position(next)) map->update_entity_position(record, next);
        map->emit_sound(next, "footstep", 1.0, 0.5, record);
      }
    }
  });
  workers.emplace_back([&] {  // shots
    for (int i = 0; i < kRounds; ++i) {
      auto lock = map->lock();
      auto shooter = people[static_cast<std::size_t>(i) % people.size()]->player;
      for (const auto& zombie : map->zombie_factory->zombie_entities) {
        if (zombie->hurt(35, *shooter, "m16") != game_components::HurtResult::refused) ++hits;
      }
    }
  });
  workers.emplace_back([&] {  // admin zombies and the round check
    for (int i = 0; i < kRounds; ++i) {
      auto lock = map->lock();
      map->add_zombie();
      if (map->zombie_spawner->current_wave == 0) map->zombie_spawner->start_wave(++map->round);
      map->check_objects();
    }
  });
  workers.emplace_back([&] {  // downs and revives; the windows close on the service thread
    for (int i = 0; i < kRounds; ++i) {
      {
        auto lock = map->lock();
        auto record = people[static_cast<std::size_t>(i) % people.size()]->player;
        if (record->is_alive) record->die();
        record->revive(true);
      }
      world.clock.advance(0.5);
    }
  });
  for (auto& w : workers) w.join();

  match.end_with_the_last_human_leaving([&] {
    EXPECT_GT(map->zombie_factory->zombie_ais.size() + static_cast<std::size_t>(hits.load()), 0u);
  });
}

TEST(MatchLoopThreads, StoppingFromAnotherThreadJoinsTheLoop) {
  MatchWorld world;
  tessal::utils::ThreadRegistry threads;
  auto services = world.services();
  services.threads = &threads;
  auto map = std::make_shared<TestMap>(60.0, 40.0, services);
  testing::join(*map, "ana", {10.0, 0.0, 10.0});
  game_components::Map::start_enemy_loop(map);
  game_components::Map::start_enemy_loop(map);  // already running: nothing more
  EXPECT_TRUE(map->enemy_loop_running());
  map->stop_enemy_loop();
  EXPECT_FALSE(map->enemy_loop_running());
  threads.shutdown();
}

}  // namespace
}  // namespace game_server
