// A retreat judged along the way (no member ever nearer a player than where
// it was sent), its point reached by a route (never a window's gap), and the
// wave's first zombie, which has lost nobody and is not led away.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_server/game_components/route_planner.hpp"
#include "game_server/tests/support/horde_world.hpp"

namespace game_server::testing::retreat_way_test {
namespace {

using gc::ZombieState;
using tessal::maps::EntityPtr;

constexpr double kDt = ZombieWorld::kStep;

// A battle map's shape: 61 x 41, its outer walls on the last grid lines.
void outer_walls(HordeWorld& hw) {
  hw.world.wall(0, 0, 60, 0);
  hw.world.wall(60, 0, 60, 40);
  hw.world.wall(60, 40, 0, 40);
  hw.world.wall(0, 40, 0, 0);
}

double ground(const Position& a, const Position& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// A depleted horde (three of ten) with the retreat as its only tactic.
struct RetreatScene {
  RetreatScene() : hw(61.0, 41.0) { outer_walls(hw); }
  // After the walls: the horde at `at`, the players at `player_points`.
  void start(const std::vector<Position>& at, const std::vector<Position>& player_points) {
    gc::HordeSettings settings;
    settings.max_size = 10;
    horde = hw.horde(settings);
    members = hw.members(*horde, at);
    int k = 0;
    for (const Position& p : player_points)
      players.push_back(hw.world.add_player("p" + std::to_string(++k), p));
    HordeWorld::perceive(members, players);
    manager.tactics.clear();
    manager.add_tactic(std::make_unique<gc::RetreatAndRegroup>());
  }
  const gc::RetreatAndRegroup& retreat() const {
    return dynamic_cast<const gc::RetreatAndRegroup&>(*manager.tactics.front());
  }
  void tick() {
    horde->update(kDt);
    manager.update(*horde, kDt);
    hw.world.tick();
  }
  HordeWorld hw;
  std::shared_ptr<gc::ZombieHorde> horde;
  std::vector<std::shared_ptr<gc::ZombieAI>> members;
  std::vector<EntityPtr> players;
  gc::TacticsManager manager;
};

// The horde stands in a pocket open toward the player: its way out to the
// retreat point leads toward him first (though never within his reach), then
// round the pocket and away. The retreat ends after 5 s, halfway: a member
// judged only at the point used to be sent and left nearer him than it
// began. Every tick, every member falling back is no nearer any player than
// where the retreat sent it; one that cannot get away so keeps hunting.
TEST(RetreatWay, NoMemberFallingBackIsEverNearerAPlayerThanWhereItWasSent) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 4>> walls;
    std::vector<Position> members;
    std::vector<Position> players;
    std::size_t least_sent;  // members that must fall back
  };
  const std::vector<Case> cases = {
      {"a pocket open toward the player",
       {{30, 15, 40, 15}, {30, 25, 40, 25}, {30, 15, 30, 25}},
       {{33, 0, 20}, {32, 0, 19}, {32, 0, 21}},
       {{52, 0, 20}},
       0},
      {"open ground, a second player off to the side",
       {},
       {{30, 0, 20}, {31, 0, 21}, {29, 0, 19}},
       {{43, 0, 20}, {24, 0, 33}},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RetreatScene scene;
    for (const auto& w : c.walls) scene.hw.world.wall(w[0], w[1], w[2], w[3]);
    scene.start(c.members, c.players);
    std::map<const gc::ZombieAI*, Position> sent_from;
    const int ticks = static_cast<int>(scene.retreat().regroup_duration / kDt) + 1;
    for (int tick = 0; tick < ticks; ++tick) {
      scene.tick();
      for (const auto& m : scene.members) {
        if (!scene.horde->retreats(*m) || m->zombie_state() != ZombieState::FOLLOWING_HORDE) continue;
        const Position at = m->entity()->get_position();
        const Position from = sent_from.try_emplace(m.get(), at).first->second;
        for (const auto& p : scene.players) {
          ASSERT_GE(ground(at, p->position), ground(from, p->position) - 1e-9)
              << "a member falling back came nearer " << p->name << " at tick " << tick;
        }
      }
    }
    EXPECT_GE(sent_from.size(), c.least_sent);
  }
}

// A horde backed against a wall whose window (its cell open, the only gap)
// lies straight away from the players: the place in the window's gap, and
// the one just beyond the wall, are positions the map allows, but no route
// reaches either. The retreat point used to be that place: no member could
// be sent and the horde never fell back. The point is one a route reaches,
// inside the walls, and members fall back to it.
TEST(RetreatWay, TheRetreatPointIsReachedByARouteNeverInAWindow) {
  RetreatScene scene;
  scene.hw.world.map.add_window(40, 40, 100, "outside");
  scene.start({{40.5, 0, 29}, {41.5, 0, 30}, {39.5, 0, 30}}, {{40.5, 0, 17}, {40.5, 0, 16}});
  bool sent = false;
  std::optional<Position> point;
  for (int tick = 0; tick < 60; ++tick) {
    scene.tick();
    if (!point && scene.retreat().retreat_position) point = scene.retreat().retreat_position;
    for (const auto& m : scene.members) sent = sent || scene.horde->retreats(*m);
  }
  ASSERT_TRUE(point) << "no retreat point";
  EXPECT_LT(point->z, 40.0) << "the point lies in the window's gap or beyond the wall";
  EXPECT_FALSE(
      gc::RoutePlanner::search(scene.hw.world.map, scene.members.front()->entity()->get_position(), *point)
          .empty())
      << "no route reaches (" << point->x << ", " << point->z << ")";
  EXPECT_TRUE(sent) << "no member fell back";
}

// A horde's depletion is a loss of members: one that has never had more than
// one member (a wave's first zombie, the first of a new horde) is not led
// away, one that had four and is down to one is.
TEST(RetreatWay, AHordeThatNeverHadASecondMemberIsNotDepleted) {
  struct Case {
    std::size_t had;  // members at the most
    std::size_t now;
    double score;
  };
  const std::vector<Case> cases = {{1, 1, 0.0}, {4, 1, 0.8}, {3, 3, 0.8}, {4, 4, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.had) + " then " + std::to_string(c.now));
    HordeWorld hw;
    gc::HordeSettings settings;
    settings.max_size = 10;
    auto horde = hw.horde(settings);
    std::vector<Position> at;
    for (std::size_t i = 0; i < c.had; ++i) at.push_back({50.0 + static_cast<double>(i), 0, 50});
    auto members = hw.members(*horde, at);
    for (std::size_t i = c.now; i < c.had; ++i) horde->remove_zombie(*members[i]);
    gc::RetreatAndRegroup retreat;
    EXPECT_DOUBLE_EQ(retreat.evaluate(*horde, horde->zombies, {}), c.score);
  }
}

// A wave's first zombie, alone in a horde made for ten, appears 14 units
// from a player standing still: with every tactic in play it heads for him
// from its first second and bites as soon as its speed allows (4 units at a
// walk, the last 7 at a sprint, the bite halfway through the attack: 7.75 s,
// and a second for its way round to the ring). Counted depleted, it used to
// walk away for the 5 s of a retreat first.
TEST(RetreatWay, AWavesFirstZombieHeadsForThePlayerAtOnce) {
  HordeWorld hw;
  gc::HordeSettings settings;
  settings.max_size = 10;
  auto horde = hw.horde(settings);
  auto player = hw.world.add_player("alice", {64, 0, 50});
  auto m = hw.members(*horde, {{50, 0, 50}});
  gc::TacticsManager manager;
  double least = ground(hw.records[0]->position, player->position);
  double farthest_back = 0.0;
  std::optional<double> bitten_at;
  for (int tick = 1; tick <= 60 * 12 && !bitten_at; ++tick) {
    horde->update(kDt);
    manager.update(*horde, kDt);
    hw.world.tick();
    const double d = ground(hw.records[0]->position, player->position);
    least = std::min(least, d);
    if (tick >= 60) farthest_back = std::max(farthest_back, d - least);
    if (hw.world.count("server.zombie_attack") > 0) bitten_at = tick * kDt;
  }
  EXPECT_LE(farthest_back, 0.5) << "it walked away";
  ASSERT_TRUE(bitten_at) << "no bite in 12 s";
  EXPECT_LE(*bitten_at, 9.5);
}

}  // namespace
}  // namespace game_server::testing::retreat_way_test
