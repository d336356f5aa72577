// The match's route planner: the per-tick search budget, the waiting queue
// (oldest first, one entry per zombie), questions refused once the budget is
// spent, and the bypass of ends pressed against a wall.
#include <gtest/gtest.h>

#include <cmath>

#include "game_server/game_components/route_planner.hpp"
#include "game_server/tests/support/zombie_world.hpp"

namespace game_server::testing {
namespace {

using gc::ZombieState;

// Each fresh search counts 0.5 ms: four fit the 2 ms budget.
constexpr double kSearchCost = 0.0005;

// A map with rooms, so that searches are real grid searches.
void build_rooms(ZombieWorld& world) {
  for (double x = 10; x < 120; x += 20) {
    world.wall(x, 0, x, 30);   // inner walls with a gap at the top
    world.wall(x + 10, 10, x + 10, 60);  // and one at the bottom
  }
}

TEST(RoutePlanner, NinetySixZombiesToldToPlanInOneTickAllGetRoutesOldestFirst) {
  ZombieWorld world(130, 60);
  build_rooms(world);
  auto planner = std::make_shared<gc::RoutePlanner>(world.map, world.clock,
                                                    std::make_shared<gc::FixedCostMeter>(kSearchCost));
  world.services.planner = planner;
  std::vector<std::shared_ptr<gc::Player>> players;
  for (int i = 0; i < 4; ++i) players.push_back(world.add_player("p" + std::to_string(i), {125, 0, 5.0 + 15 * i}));

  std::vector<std::shared_ptr<gc::ZombieAI>> zombies;
  for (int i = 0; i < 96; ++i) {
    auto [zombie, ai] = world.add_zombie({2.0 + (i % 8) * 0.9, 0, 2.0 + (i / 8) * 4.5});
    ai->target = players[i % 4];
    ai->time_since_perception_update = -1e9;  // only the pursuit asks for routes here
    ai->change_state(ZombieState::PURSUING);
    zombies.push_back(ai);
  }

  // Every tick, in zombie order: each one's first pursuit tick asks for a route.
  std::vector<int> served_on_tick(96, -1);
  for (int tick = 0; tick < 40; ++tick) {
    world.tick();
    const auto stats = planner->stats();
    EXPECT_LE(stats.tick_spent, gc::RoutePlanner::kTickBudgetSeconds + kSearchCost + 1e-12) << "tick " << tick;
    EXPECT_LE(stats.queue_size, 96u);
    for (int i = 0; i < 96; ++i) {
      auto* pursue = zombies[i]->behavior<gc::ZombiePursueBehavior>(ZombieState::PURSUING);
      if (served_on_tick[i] < 0 && !pursue->path.empty()) served_on_tick[i] = tick;
    }
  }
  for (int i = 0; i < 96; ++i) {
    EXPECT_GE(served_on_tick[i], 0) << "zombie " << i << " never got a route";
    // Nobody gave up while waiting: no target dropped, no fall back to wandering.
    EXPECT_EQ(zombies[i]->target.get(), players[i % 4]) << i;
    EXPECT_EQ(zombies[i]->zombie_state(), ZombieState::PURSUING) << i;
    // Served in arrival order: nobody is served before an earlier asker.
    if (i > 0) {
      EXPECT_GE(served_on_tick[i], served_on_tick[i - 1]) << i;
    }
  }
  const auto stats = planner->stats();
  EXPECT_GT(stats.deferred, 0u);
  EXPECT_LE(stats.max_tick_spent, gc::RoutePlanner::kTickBudgetSeconds + kSearchCost + 1e-12);
  EXPECT_LE(stats.max_queue_size, 96u);
  EXPECT_LE(world.map.path_cache().size(), world.map.path_cache().capacity());
}

TEST(RoutePlanner, CacheHitsAreFreeAndQuestionsAreRefusedOnceTheBudgetIsSpent) {
  ZombieWorld world(130, 60);
  build_rooms(world);
  gc::RoutePlanner planner(world.map, world.clock, std::make_shared<gc::FixedCostMeter>(0.003));
  planner.begin_tick();
  const Position a{2, 0, 2};
  const Position b{125, 0, 50};
  auto first = planner.ask(a, b);  // one search spends the whole budget
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->empty());
  EXPECT_EQ(planner.stats().searches, 1u);
  EXPECT_TRUE(planner.ask(a, b).has_value());  // cached: still answered
  EXPECT_EQ(planner.stats().cache_hits, 1u);
  EXPECT_FALSE(planner.ask({3, 0, 3}, b).has_value());  // fresh: "no" this tick
  EXPECT_EQ(planner.stats().refused_questions, 1u);
  int requester = 0;
  EXPECT_FALSE(planner.request(&requester, {3, 0, 3}, b).has_value());  // waits
  EXPECT_TRUE(planner.is_waiting(&requester));
  EXPECT_FALSE(planner.request(&requester, {3.5, 0, 3}, b).has_value());  // still one entry
  EXPECT_EQ(planner.stats().queue_size, 1u);
  world.clock.advance(ZombieWorld::kStep);  // the next tick serves it
  auto served = planner.request(&requester, {3.6, 0, 3}, b);
  ASSERT_TRUE(served.has_value());
  EXPECT_FALSE(served->empty());
  // Searched from where it asked last while waiting (its cell's corner).
  EXPECT_LT(std::hypot(served->front().x - 3.5, served->front().z - 3.0), 1.0);
  EXPECT_EQ(planner.stats().queue_size, 0u);
  EXPECT_EQ(planner.stats().uncollected, 0u);
}

TEST(RoutePlanner, ForgetDropsAWaitingRequest) {
  ZombieWorld world(130, 60);
  build_rooms(world);  // so that the requests need grid searches
  gc::RoutePlanner planner(world.map, world.clock, std::make_shared<gc::FixedCostMeter>(0.01));
  int a = 0;
  int b = 0;
  planner.begin_tick();
  ASSERT_TRUE(planner.request(&a, {2, 0, 2}, {50, 0, 50}).has_value());
  ASSERT_FALSE(planner.request(&b, {2, 0, 3}, {50, 0, 50}).has_value());
  planner.forget(&b);
  EXPECT_EQ(planner.stats().queue_size, 0u);
}

TEST(RoutePlanner, AnEndPressedAgainstAWallIsReachedThroughTheNearestFreeCell) {
  ZombieWorld world;
  world.wall(20, 5, 20, 30);
  // The player stands against the wall's east face, in a cell the wall marks.
  const Position player{20.2, 0, 15.5};
  ASSERT_TRUE(world.map.native_map()->cell_blocked(20, 15));
  const Position zombie{10.5, 0, 15.5};
  const auto route = gc::RoutePlanner::search(world.map, zombie, player);
  ASSERT_GE(route.size(), 2u);
  EXPECT_EQ(route.back(), player);
  const Position via = route[route.size() - 2];
  EXPECT_LE(std::hypot(via.x - player.x, via.z - player.z), gc::RoutePlanner::kBypassRadius);
  EXPECT_TRUE(world.map.has_direct_path(via, player));
  EXPECT_GT(via.x, 20.0);  // on the player's side of the wall
  // Without the bypass the grid finds nothing.
  EXPECT_TRUE(world.map.find_path(zombie, player).empty());
}

}  // namespace
}  // namespace game_server::testing
