// A crowd of the engine's standard chasers on a real 2D map of rooms, run on
// the fake clock: 100 chasers and 4 players who stand still, on a 300 x 200
// map with doorways between the rooms, for 300 simulated seconds. The walls
// run along cell centres in one layout and on whole-unit grid lines in the
// other.
//
// Chasers walk the straight lines between the cell corners of their paths.
// Where a path steps diagonally past a wall's end, that line comes closer to
// the wall than a body may stand, the move is refused and the chaser stays
// where it is until the next request hands it the same path: it is stuck for
// good although a route exists. On whole-unit lines a chaser standing
// validly half a unit from a wall is inside a cell the wall marks, and its
// route must leave that cell on the chaser's own side of the wall. No chaser
// may stand still that long, and no chaser's step may cross a wall.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tessal/ai/assembly.hpp"
#include "tessal/ai/combat.hpp"
#include "tessal/ai/tests/support/grid_world.hpp"
#include "tessal/maps/map2d.hpp"

namespace tessal::ai {
namespace {

using testing::Agent;

constexpr double kWidth = 300.0;
constexpr double kHeight = 200.0;
constexpr int kChasers = 100;
constexpr double kSeconds = 300.0;
// Ten updates a simulated second: the chasers' path requests (every 0.5 s)
// are what the test is about; finer steps only cost time under the sanitizers.
constexpr double kTick = 0.1;
// Standing still this long with a route to the target counts as stuck.
constexpr double kStuckSeconds = 60.0;

// Rooms 30 wide and 40 deep: walls along x = 30k + offset and z = 40k +
// offset, each with a doorway three cells wide in the middle of every room
// side.
void build_rooms(maps::Map2D& map, double offset) {
  for (double x = 30.0 + offset; x < kWidth; x += 30.0) {
    for (double z0 = offset; z0 < kHeight; z0 += 40.0) {
      map.add_wall({x, 0, z0}, {x, 0, z0 + 18.0});
      map.add_wall({x, 0, z0 + 22.0}, {x, 0, std::min(z0 + 40.0, kHeight - 0.5)});
    }
  }
  for (double z = 40.0 + offset; z < kHeight; z += 40.0) {
    for (double x0 = offset; x0 < kWidth; x0 += 30.0) {
      map.add_wall({x0, 0, z}, {x0 + 13.0, 0, z});
      map.add_wall({x0 + 17.0, 0, z}, {std::min(x0 + 30.0, kWidth - 0.5), 0, z});
    }
  }
}

struct WallLayout {
  const char* name;
  double offset;  // of every wall line from the whole unit below it
};

class ChaseCrowd : public ::testing::TestWithParam<WallLayout> {};

TEST_P(ChaseCrowd, HundredChasersNeverStickAndNeverCrossAWall) {
  maps::Map2D map("rooms", kWidth, kHeight, 1.0, false, 10.0, true);
  build_rooms(map, GetParam().offset);
  tessal_core::FakeClock clock;
  tessal_core::SeededRng rng{11};

  std::vector<std::shared_ptr<maps::LivingEntity>> players;
  for (const Position& p : {Position{15.5, 0, 20.5}, Position{285.5, 0, 180.5}, Position{145.5, 0, 100.5},
                            Position{45.5, 0, 170.5}}) {
    players.push_back(testing::make_living("p", p, {"player"}, 1'000'000'000));
    map.add_entity(players.back());
  }

  struct Chaser {
    std::shared_ptr<Agent> body;
    std::shared_ptr<AIComponent> ai;
    std::shared_ptr<maps::LivingEntity> target;
    Position last;
    double still_since = 0.0;
  };
  std::vector<Chaser> chasers;
  std::mt19937 place(5);
  std::uniform_int_distribution<int> cx(0, static_cast<int>(kWidth) - 1), cz(0, static_cast<int>(kHeight) - 1);
  while (static_cast<int>(chasers.size()) < kChasers) {
    const Position at{cx(place) + 0.5, 0, cz(place) + 0.5};
    if (!map.is_valid_position(at)) continue;
    auto body = std::make_shared<Agent>("z" + std::to_string(chasers.size()), at, std::set<std::string>{"zombie"});
    map.add_entity(body);
    auto ai = attach_ai_to_entity(body, AIConfig{}, AIContext{&clock, &rng});
    ai->sensors = SensorTable{};  // they know where their player is
    std::shared_ptr<maps::LivingEntity> target = players[0];
    for (const auto& p : players) {
      if (map.calculate_distance(at, p->position) < map.calculate_distance(at, target->position)) target = p;
    }
    ai->target = target;
    ai->change_state(AIState::CHASE);
    chasers.push_back(Chaser{body, ai, target, at, 0.0});
  }

  int crossings = 0;
  int stuck = 0;
  std::size_t requests_without_route = 0;
  for (double now = 0.0; now < kSeconds; now += kTick) {
    clock.advance(kTick);
    for (Chaser& c : chasers) {
      if (c.still_since < 0.0) continue;  // already counted as stuck
      c.ai->update(kTick);
      const Position here = c.body->position;
      if (here != c.last && !map.has_direct_path(c.last, here)) ++crossings;
      const bool arrived = c.ai->state == AIState::ATTACK ||
                           map.calculate_distance(here, c.target->position) <= 1.5;
      if (here != c.last || arrived) {
        c.still_since = now;
      } else if (now - c.still_since >= kStuckSeconds) {
        if (!map.find_path(here, c.target->position).empty()) {
          ++stuck;
          c.still_since = -1.0;
        } else {
          ++requests_without_route;
        }
      }
      c.last = here;
    }
  }
  EXPECT_EQ(crossings, 0);
  EXPECT_EQ(stuck, 0) << "of " << kChasers << " chasers";
  // Every chaser has a route on this map.
  EXPECT_EQ(requests_without_route, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChaseCrowd,
                         ::testing::Values(WallLayout{"CellCentres", 0.5}, WallLayout{"WholeUnitLines", 0.0}),
                         [](const ::testing::TestParamInfo<WallLayout>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tessal::ai
