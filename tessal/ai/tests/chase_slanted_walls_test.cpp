// One standard chaser beside one slanted wall on a real 2D map, on the fake
// clock. Each place is one where a chaser of the crowd simulation stood for
// good, moved by whole units (so the grid corners of its path stay the
// same). A body may not stand within half a unit of a wall, and the map's
// path is a list of grid corners: here the next corner lies within that
// distance of the wall, or the straight line to it passes the wall's end
// closer than that, or the way on rounds the wall's end, which the corners
// hug. The chaser must reach its target, and never cross the wall.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tessal/ai/assembly.hpp"
#include "tessal/ai/tests/support/grid_world.hpp"
#include "tessal/maps/map2d.hpp"

namespace tessal::ai {
namespace {

using testing::Agent;

struct SlantedCase {
  const char* what;
  Position wall_start;
  Position wall_end;
  Position chaser;
  Position target;
};

// Ten updates a simulated second, as in the crowd simulation.
constexpr double kSlantedTick = 0.1;

TEST(ChaseSlantedWalls, AChaserBesideASlantedWallReachesItsTargetWithoutCrossingIt) {
  const SlantedCase cases[] = {
      {"next corner within a body's radius of the wall",
       {9.650, 0, 4.806},
       {9.534, 0, 6.902},
       {10, 0, 4.4},
       {15.5, 0, 30.5}},
      {"the line to the next corner passes the wall's end",
       {10.521, 0, 5.644},
       {3.973, 0, 6.912},
       {11, 0, 5.4},
       {15.5, 0, 20.5}},
      {"the wall's end pokes into the line",
       {21.323, 0, 18.884},
       {24.935, 0, 20.902},
       {25.5192, 0, 21},
       {15.5, 0, 20.5}},
      {"the way on rounds the end, from its far side",
       {7.539, 0, 3.055},
       {16.995, 0, 14.976},
       {16.512, 0, 15.207},
       {30.5, 0, 5.5}},
  };
  for (const SlantedCase& c : cases) {
    SCOPED_TRACE(c.what);
    maps::Map2D map("slanted", 40, 40, 1.0, false, 10.0, true);
    map.add_wall(c.wall_start, c.wall_end);
    ASSERT_TRUE(map.is_valid_position(c.chaser));
    tessal_core::FakeClock clock;
    tessal_core::SeededRng rng{3};
    auto player = testing::make_living("p", c.target, {"player"}, 1'000'000);
    map.add_entity(player);
    auto body = std::make_shared<Agent>("z", c.chaser, std::set<std::string>{"zombie"});
    map.add_entity(body);
    auto ai = attach_ai_to_entity(body, AIConfig{}, AIContext{&clock, &rng});
    ai->sensors = SensorTable{};  // it knows where its player is
    ai->target = player;
    ai->change_state(AIState::CHASE);

    // 30 units at 2 units a second take 15 s; a minute is ample.
    bool crossed = false;
    double t = 0.0;
    for (; t < 60.0 && ai->state != AIState::ATTACK; t += kSlantedTick) {
      const Position before = body->position;
      clock.advance(kSlantedTick);
      ai->update(kSlantedTick);
      crossed |= !map.has_direct_path(before, body->position) || !map.is_valid_position(body->position);
    }
    EXPECT_EQ(ai->state, AIState::ATTACK) << "stopped at " << body->position.x << ";" << body->position.z;
    EXPECT_FALSE(crossed);
  }
}

}  // namespace
}  // namespace tessal::ai
