// The retreat: where its point lies (on the map, walkable, away from the
// players, pulled in from walls on the map's last grid lines), which members
// fall back to it (never past the players, never ending nearer them), its
// cycle and its scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_server/tests/support/horde_world.hpp"

namespace game_server::testing::retreat_test {
namespace {

using gc::ZombieState;
using tessal::maps::EntityPtr;
using Scene = HordeScene;

constexpr double kDt = ZombieWorld::kStep;

// The retreat point is a place on the map a member may walk to, farther from
// the players than the horde is: 30 units straight away from the players'
// centre where that works, else searched off that line. A point off the map
// used to be handed out as it stood, and the members were sent to the
// players instead.
TEST(Tactics, RetreatPointIsWalkableOnTheMapAndAwayFromThePlayers) {
  struct Case {
    const char* name;
    Position centre;
    std::vector<Position> players;
    std::optional<Position> straight;  // the expected point when the straight one serves
  };
  const std::vector<Case> cases = {
      {"open ground", {50, 2, 50}, {{60, 0, 50}, {60, 5, 50}}, Position{20, 2, 50}},
      {"backed against the west edge", {3, 2, 50}, {{13, 0, 50}}, std::nullopt},
      {"backed into a corner", {2, 0, 2}, {{12, 0, 4}}, std::nullopt},
      {"the players all round", {50, 1, 50}, {{50, 0, 45}, {50, 0, 55}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HordeWorld hw;
    auto horde = hw.horde();
    auto m = hw.members(*horde, {c.centre});
    horde->center_position = c.centre;
    gc::HordePlayers players;
    int k = 0;
    for (const Position& p : c.players) players.push_back(hw.world.add_player("p" + std::to_string(++k), p));
    gc::RetreatAndRegroup retreat;
    const Position point = retreat.find_retreat_position(*horde, horde->zombies, players);
    EXPECT_EQ(point.y, c.centre.y);
    if (c.straight) {
      EXPECT_NEAR(point.x, c.straight->x, 1e-12);
      EXPECT_NEAR(point.z, c.straight->z, 1e-12);
    }
    EXPECT_TRUE(hw.world.map.is_valid_player_position(point)) << point.x << "," << point.z;
    auto nearest = [&](const Position& at) {
      double best = 1e9;
      for (const auto& p : players)
        best = std::min(best, std::hypot(at.x - p->position.x, at.z - p->position.z));
      return best;
    };
    EXPECT_GE(nearest(point), nearest(c.centre) + gc::RetreatAndRegroup::kLeastRetreatGain)
        << point.x << "," << point.z;
  }
}

// A battle map's shape: 61 x 41 with its outer walls on the last grid lines
// (x 60 and z 40), as the battle maps are authored.
void outer_walls(HordeWorld& hw) {
  hw.world.wall(0, 0, 60, 0);
  hw.world.wall(60, 0, 60, 40);
  hw.world.wall(60, 40, 0, 40);
  hw.world.wall(0, 40, 0, 0);
}

// A depleted horde (3 of 10) retreats wherever it stands: a member falls
// back only when its way passes no player within its reach and comes
// nowhere nearer one than it began (backed against a wall, the way out runs
// along the wall, and only the members for whom that leads away from every
// player go); the others keep hunting, and one within the pursuit test's
// reach of its target comes on. The horde used to take every
// member back whatever lay on the way (through the players, out of corners),
// or, near the north or east wall, to its own centre (its points were
// clamped onto the wall lines), and held even a member 9 units from its
// player, which walked away for the whole retreat.
TEST(Tactics, RetreatingMembersNeverPassNorEndNearerThePlayers) {
  struct Case {
    const char* name;
    std::vector<Position> members;
    std::vector<Position> players;
    std::vector<std::array<double, 4>> walls;  // inner walls
    std::size_t least_retreating;              // members that must fall back
    bool comes_on;                             // the first member ends nearer its player
  };
  const std::vector<Case> cases = {
      {"open ground", {{30, 0, 20}, {31, 0, 21}, {29, 0, 19}}, {{43, 0, 20}, {44, 0, 22}}, {}, 3, false},
      {"backed against the east wall",
       {{57, 0, 18}, {57, 0, 22}, {56, 0, 20}},
       {{45, 0, 20}, {44, 0, 22}},
       {},
       1,
       false},
      {"backed against the north wall",
       {{30, 0, 37}, {32, 0, 37}, {31, 0, 38}},
       {{30, 0, 25}, {32, 0, 24}},
       {},
       1,
       false},
      {"backed against the west wall",
       {{3, 0, 18}, {3, 0, 22}, {4, 0, 20}},
       {{15, 0, 20}, {16, 0, 22}},
       {},
       2,
       false},
      {"backed against the south wall",
       {{30, 0, 3}, {32, 0, 3}, {31, 0, 2}},
       {{30, 0, 15}, {32, 0, 16}},
       {},
       1,
       false},
      {"the north-east corner",
       {{57, 0, 37}, {56, 0, 36}, {58, 0, 35}},
       {{46, 0, 28}, {47, 0, 26}},
       {},
       0,
       false},
      {"the south-west corner", {{3, 0, 3}, {4, 0, 2}, {2, 0, 4}}, {{14, 0, 10}, {12, 0, 12}}, {}, 0, false},
      {"the north-west corner",
       {{3, 0, 37}, {2, 0, 36}, {4, 0, 38}},
       {{14, 0, 30}, {12, 0, 28}},
       {},
       0,
       false},
      {"the south-east corner",
       {{57, 0, 3}, {56, 0, 2}, {58, 0, 4}},
       {{46, 0, 10}, {48, 0, 12}},
       {},
       0,
       false},
      {"surrounded",
       {{30, 0, 20}, {31, 0, 20}, {30, 0, 21}},
       {{18, 0, 20}, {43, 0, 20}, {30, 0, 8}, {30, 0, 33}},
       {},
       0,
       false},
      {"across a wall",
       {{30, 0, 10}, {30, 0, 12}, {31, 0, 11}},
       {{42, 0, 10}, {42, 0, 12}},
       {{36, 0, 36, 30}},
       3,
       false},
      {"a lone member 9 units off", {{30, 0, 20}}, {{39, 0, 20}}, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HordeWorld hw(61.0, 41.0);
    outer_walls(hw);
    for (const auto& w : c.walls) hw.world.wall(w[0], w[1], w[2], w[3]);
    gc::HordeSettings settings;
    settings.max_size = 10;
    auto horde = hw.horde(settings);
    auto members = hw.members(*horde, c.members);
    std::vector<EntityPtr> players;
    int k = 0;
    for (const Position& p : c.players) players.push_back(hw.world.add_player("p" + std::to_string(++k), p));
    HordeWorld::perceive(members, players);
    gc::TacticsManager manager;
    manager.tactics.clear();
    manager.add_tactic(std::make_unique<gc::RetreatAndRegroup>());
    auto nearest = [&](const gc::ZombieAI& m) {
      const Position at = m.entity()->get_position();
      double best = 1e9;
      for (const auto& p : players)
        best = std::min(best, std::hypot(at.x - p->position.x, at.z - p->position.z));
      return best;
    };
    const double first_start = nearest(*members[0]);
    std::map<const gc::ZombieAI*, double> began;
    std::map<const gc::ZombieAI*, double> ended;
    const int ticks = static_cast<int>(gc::RetreatAndRegroup{}.regroup_duration / kDt) + 1;
    for (int tick = 0; tick < ticks; ++tick) {
      horde->update(kDt);
      std::map<const gc::ZombieAI*, double> before;
      for (const auto& m : members) before[m.get()] = nearest(*m);
      manager.update(*horde, kDt);
      hw.world.tick();
      for (const auto& m : members) {
        // Falling back: sent, and following (one that broke off pursues).
        if (!horde->retreats(*m) || m->zombie_state() != ZombieState::FOLLOWING_HORDE) continue;
        began.try_emplace(m.get(), before[m.get()]);
        ended[m.get()] = nearest(*m);
        ASSERT_GT(ended[m.get()], m->attack_distance) << "a retreating member passed a player, tick " << tick;
      }
    }
    EXPECT_GE(began.size(), c.least_retreating);
    for (const auto& [member, from] : began) {
      EXPECT_GE(ended[member], from - 1e-9) << "a retreating member ended nearer a player";
    }
    if (c.comes_on) {
      EXPECT_TRUE(began.empty());
      EXPECT_LT(nearest(*members[0]), first_start - 2.0) << "it walked away instead of coming on";
    }
  }
}

TEST(Tactics, RetreatRunsItsCycleReadyRetreatingSpentReady) {
  gc::HordeSettings settings;
  settings.max_size = 10;
  Scene scene(3, {{70, 0, 50}}, settings);
  gc::RetreatAndRegroup retreat;
  auto& zombies = scene.horde->zombies;
  EXPECT_DOUBLE_EQ(retreat.evaluate(*scene.horde, zombies, scene.players), 0.8);  // depleted: 3 of 10
  scene.members[1]->change_state(ZombieState::ATTACKING);
  int applied = 0;
  while (!retreat.has_retreated_since_recovery) {
    retreat.apply(*scene.horde, zombies, scene.players, kDt);
    ++applied;
    EXPECT_EQ(scene.horde->formation, gc::HordeFormation::CLUSTER);
    EXPECT_EQ(scene.members[0]->zombie_state(), ZombieState::FOLLOWING_HORDE);
    EXPECT_EQ(scene.members[1]->zombie_state(), ZombieState::ATTACKING);
    if (applied == 1) {
      EXPECT_DOUBLE_EQ(retreat.evaluate(*scene.horde, zombies, scene.players), 0.9);
    }
    ASSERT_LE(applied, 400);
  }
  EXPECT_EQ(applied, 301);
  EXPECT_FALSE(retreat.retreat_position);
  EXPECT_DOUBLE_EQ(retreat.evaluate(*scene.horde, zombies, scene.players), 0.0);  // spent while weak
  const auto target = scene.horde->target_position;
  retreat.apply(*scene.horde, zombies, scene.players, kDt);
  EXPECT_FALSE(retreat.is_retreating);
  EXPECT_EQ(scene.horde->target_position, target);
  scene.hw.members(*scene.horde, {{60, 0, 60}});  // four of ten, unhurt: strong again
  EXPECT_DOUBLE_EQ(retreat.evaluate(*scene.horde, zombies, scene.players), 0.0);
  EXPECT_FALSE(retreat.has_retreated_since_recovery);
}

TEST(Tactics, RetreatScoresDepletedAndWeakenedHordes) {
  struct Case {
    std::size_t members;
    std::int64_t health;  // of 100, each
    double score;
  };
  const std::vector<Case> cases = {{3, 100, 0.8}, {4, 100, 0.0}, {4, 40, 0.0}, {4, 39, 0.7}, {3, 10, 0.8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members * 1000 + static_cast<std::size_t>(c.health));
    Scene scene(c.members);
    for (const auto& m : scene.members) m->health = c.health;
    gc::RetreatAndRegroup retreat;
    EXPECT_DOUBLE_EQ(retreat.evaluate(*scene.horde, scene.horde->zombies, scene.players), c.score);
  }
}

}  // namespace
}  // namespace game_server::testing::retreat_test
