// A crowd of the engine's standard chasers on a real 2D map of rooms, run on
// the fake clock: chasers and 4 players who stand still, on a 300 x 200 map
// with doorways between the rooms. The room walls run along cell centres in
// one layout and on whole-unit grid lines in the others; the last layouts add
// free walls at random angles.
//
// Chasers walk the straight lines between the cell corners of their paths.
// Where a path steps diagonally past a wall's end, that line comes closer to
// the wall than a body may stand, the move is refused and the chaser stays
// where it is until the next request hands it the same path: it is stuck for
// good although a route exists. On whole-unit lines a chaser standing
// validly half a unit from a wall is inside a cell the wall marks, and its
// route must leave that cell on the chaser's own side of the wall. Beside a
// slanted wall the next corner itself, or the line to it, lies within a
// body's radius of the wall. No chaser may stay in one place that long, and
// no chaser's step may cross a wall.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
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
// Ten updates a simulated second: the chasers' path requests (every 0.5 s)
// are what the test is about; finer steps only cost time under the sanitizers.
constexpr double kTick = 0.1;
// Staying within kStuckRadius of one spot this long with a route to the
// target counts as stuck: a chaser that dithers in place is as stuck as one
// that stands still.
constexpr double kStuckSeconds = 60.0;
constexpr double kStuckRadius = 1.0;
// Free walls are this long, and keep this far from every player so that the
// players stand where the layout puts them.
constexpr double kFreeWallMinLength = 2.0;
constexpr double kFreeWallMaxLength = 8.0;
constexpr double kFreeWallPlayerMargin = 2.0;

const Position kPlayers[] = {{15.5, 0, 20.5}, {285.5, 0, 180.5}, {145.5, 0, 100.5}, {45.5, 0, 170.5}};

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

double distance_to_segment(const Position& p, const Position& a, const Position& b) {
  const double dx = b.x - a.x, dz = b.z - a.z;
  const double t = std::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / (dx * dx + dz * dz), 0.0, 1.0);
  return std::hypot(a.x + t * dx - p.x, a.z + t * dz - p.z);
}

// Walls of random length, place and angle, inside the map and clear of the
// players.
void add_free_walls(maps::Map2D& map, int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> x(1.0, kWidth - 1.0), z(1.0, kHeight - 1.0);
  std::uniform_real_distribution<double> angle(0.0, std::numbers::pi);
  std::uniform_real_distribution<double> length(kFreeWallMinLength, kFreeWallMaxLength);
  for (int added = 0; added < count;) {
    const Position centre{x(rng), 0, z(rng)};
    const double a = angle(rng), half = length(rng) / 2.0;
    const Position start{centre.x - half * std::cos(a), 0, centre.z - half * std::sin(a)};
    const Position end{centre.x + half * std::cos(a), 0, centre.z + half * std::sin(a)};
    auto inside = [](const Position& p) {
      return p.x > 0.5 && p.x < kWidth - 0.5 && p.z > 0.5 && p.z < kHeight - 0.5;
    };
    if (!inside(start) || !inside(end)) continue;
    bool near_player = false;
    for (const Position& p : kPlayers)
      near_player |= distance_to_segment(p, start, end) < kFreeWallPlayerMargin;
    if (near_player) continue;
    map.add_wall(start, end);
    ++added;
  }
}

struct CrowdCase {
  const char* name;
  double offset;   // of every room wall line from the whole unit below it
  int free_walls;  // at random angles
  unsigned seed;   // of the free walls and of the chasers' places
  int chasers;
  double seconds;
};

class ChaseCrowd : public ::testing::TestWithParam<CrowdCase> {};

TEST_P(ChaseCrowd, ChasersNeverStickAndNeverCrossAWall) {
  const CrowdCase& layout = GetParam();
  maps::Map2D map("rooms", kWidth, kHeight, 1.0, false, 10.0, true);
  build_rooms(map, layout.offset);
  add_free_walls(map, layout.free_walls, layout.seed);
  tessal_core::FakeClock clock;
  tessal_core::SeededRng rng{11};

  std::vector<std::shared_ptr<maps::LivingEntity>> players;
  for (const Position& p : kPlayers) {
    players.push_back(testing::make_living("p", p, {"player"}, 1'000'000'000));
    map.add_entity(players.back());
  }

  struct Chaser {
    std::shared_ptr<Agent> body;
    std::shared_ptr<AIComponent> ai;
    std::shared_ptr<maps::LivingEntity> target;
    Position last;
    Position spot;  // where the current stay began
    double spot_since = 0.0;
    bool counted = false;
  };
  std::vector<Chaser> chasers;
  std::mt19937 place(5 + layout.seed);
  std::uniform_int_distribution<int> cx(0, static_cast<int>(kWidth) - 1),
      cz(0, static_cast<int>(kHeight) - 1);
  while (static_cast<int>(chasers.size()) < layout.chasers) {
    const Position at{cx(place) + 0.5, 0, cz(place) + 0.5};
    if (!map.is_valid_position(at)) continue;
    std::shared_ptr<maps::LivingEntity> target = players[0];
    for (const auto& p : players) {
      if (map.calculate_distance(at, p->position) < map.calculate_distance(at, target->position)) target = p;
    }
    // Free walls may close a pocket off: nobody is placed where no route
    // leads to the target.
    if (map.find_path(at, target->position).empty()) continue;
    auto body =
        std::make_shared<Agent>("z" + std::to_string(chasers.size()), at, std::set<std::string>{"zombie"});
    map.add_entity(body);
    auto ai = attach_ai_to_entity(body, AIConfig{}, AIContext{&clock, &rng});
    ai->sensors = SensorTable{};  // they know where their player is
    ai->target = target;
    ai->change_state(AIState::CHASE);
    chasers.push_back(Chaser{body, ai, target, at, at, 0.0, false});
  }

  int crossings = 0;
  int stuck = 0;
  int without_route = 0;
  std::ostringstream report;
  for (double now = 0.0; now < layout.seconds; now += kTick) {
    clock.advance(kTick);
    for (Chaser& c : chasers) {
      c.ai->update(kTick);
      const Position here = c.body->position;
      if (here != c.last && !map.has_direct_path(c.last, here)) {
        ++crossings;
        report << " crossed " << c.last.x << ";" << c.last.z << " -> " << here.x << ";" << here.z;
      }
      c.last = here;
      const bool arrived =
          c.ai->state == AIState::ATTACK || map.calculate_distance(here, c.target->position) <= 1.5;
      if (arrived || map.calculate_distance(here, c.spot) > kStuckRadius) {
        c.spot = here;
        c.spot_since = now;
      } else if (!c.counted && now - c.spot_since >= kStuckSeconds) {
        c.counted = true;
        if (map.find_path(here, c.target->position).empty()) {
          ++without_route;
        } else {
          ++stuck;
          report << " " << c.body->name << "@" << here.x << ";" << here.z << "(since " << c.spot_since << ")";
        }
      }
    }
  }
  EXPECT_EQ(crossings, 0) << report.str();
  EXPECT_EQ(stuck, 0) << "of " << layout.chasers << " chasers:" << report.str();
  // Every chaser has a route on these maps.
  EXPECT_EQ(without_route, 0);
}

// The angled layout at the size CI affords: every chaser that gets stuck
// beside a slanted wall does so within seconds.
INSTANTIATE_TEST_SUITE_P(Layouts, ChaseCrowd,
                         ::testing::Values(CrowdCase{"CellCentres", 0.5, 0, 0, 100, 300.0},
                                           CrowdCase{"WholeUnitLines", 0.0, 0, 0, 100, 300.0},
                                           CrowdCase{"AngledWalls", 0.0, 150, 1, 40, 120.0}),
                         [](const ::testing::TestParamInfo<CrowdCase>& info) {
                           return std::string(info.param.name);
                         });

// The full figure, run by hand (--gtest_also_run_disabled_tests): 100
// chasers for 300 s among 150 free walls, two seeds.
INSTANTIATE_TEST_SUITE_P(DISABLED_ByHand, ChaseCrowd,
                         ::testing::Values(CrowdCase{"AngledWallsSeed1", 0.0, 150, 1, 100, 300.0},
                                           CrowdCase{"AngledWallsSeed2", 0.0, 150, 2, 100, 300.0}),
                         [](const ::testing::TestParamInfo<CrowdCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tessal::ai
