// Where a hunting member changes its mind: its commitment to pursue when its
// target changes hands or drops in and out of sight, and where a member that
// may not strike yet waits (only where it could bite).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/game_components/zombie_tactics.hpp"
#include "game_server/tests/support/horde_world.hpp"

namespace game_server::testing::hunt_lines_test {
namespace {

using gc::ZombieState;
using tessal::maps::EntityPtr;

constexpr double kDt = ZombieWorld::kStep;

// A member that stands still (no speed): the test moves it by hand.
gc::ZombieTuning standing() {
  gc::ZombieTuning still;
  still.speed = 0.0;
  still.sprint_speed = 0.0;
  return still;
}

// Runs the horde and its member for `ticks`, calling `each` before every
// tick; the number of times the member's state changed.
template <class Each>
int state_changes(HordeWorld& hw, gc::ZombieHorde& horde, const gc::ZombieAI& member, int ticks, Each each) {
  int changes = 0;
  ZombieState last = member.zombie_state();
  for (int tick = 0; tick < ticks; ++tick) {
    each(tick);
    horde.update(kDt);
    hw.world.tick();
    if (member.zombie_state() != last) {
      ++changes;
      last = member.zombie_state();
    }
  }
  return changes;
}

// A member committed to pursuit at the commit line whose target changes
// hands between two players standing together (its perception picks the one,
// the horde's targeting the other, as when one is seen through a door and
// the other is the nearer) keeps pursuing. Each change of target used to end
// its commitment: at 10.0 from the one and 10.85 from the other it was sent
// to follow, pursued back in and was sent again, for the rest of a match.
// A new target beyond the release distance still ends it.
TEST(HuntLines, ACommitmentToPursueSurvivesAChangeOfTargetWithinTheHorde) {
  struct Case {
    const char* name;
    Position other;  // the second player
    ZombieState kept;
  };
  const std::vector<Case> cases = {
      {"the other player 10.85 away", {100, 0, 104.16}, ZombieState::PURSUING},
      {"the other player beyond the release distance", {100, 0, 125}, ZombieState::FOLLOWING_HORDE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HordeWorld hw;
    auto horde = hw.horde();
    auto near_one = hw.world.add_player("alice", {100, 0, 100});
    auto other = hw.world.add_player("bob", c.other);
    auto m = hw.members(*horde, {{90.1, 0, 100}}, standing());
    // A second, in the far side of the room, perceives both.
    auto far = hw.members(*horde, {{140, 0, 100}}, standing());
    m[0]->target = near_one;
    state_changes(hw, *horde, *m[0], 60, [](int) {});
    ASSERT_EQ(m[0]->zombie_state(), ZombieState::PURSUING);
    // Now just beyond the commit line from the nearer player.
    hw.world.map.update_entity_position(hw.records[0], {89.98, 0, 100});
    const int changes = state_changes(hw, *horde, *m[0], 60 * 20, [&](int tick) {
      far[0]->target_players = {near_one, other};
      if (tick % 15 == 0) m[0]->target = tick % 30 == 0 ? EntityPtr(other) : EntityPtr(near_one);
    });
    EXPECT_EQ(m[0]->zombie_state(), c.kept);
    if (c.kept == ZombieState::PURSUING) {
      EXPECT_EQ(changes, 0);
    }
  }
}

// A member after a player at the edge of its perception (the player drops in
// and out of sight as either of them shifts a little) keeps pursuing: out of
// sight the horde wanders and sends it after its target, in sight the horde
// hunts and its pursuit holds. It used to be sent to its formation spot each
// time the horde saw the player and after the player each time it lost him,
// four times a second.
TEST(HuntLines, AMemberAtTheEdgeOfPerceptionKeepsPursuing) {
  HordeWorld hw;
  auto horde = hw.horde();
  auto player = hw.world.add_player("alice", {100, 0, 100});
  auto m = hw.members(*horde, {{80.5, 0, 100}}, standing());
  m[0]->target = player;
  const double radius = m[0]->perception_radius;
  const auto in_and_out_of_sight = [&](int tick) {
    if (tick % 15 == 0) {
      const double distance = tick % 30 == 0 ? radius - 0.1 : radius + 0.1;
      hw.world.map.update_entity_position(hw.records[0], {100 - distance, 0, 100});
    }
  };
  // Its first second: it looks at once and gives chase, the horde sees the
  // player and takes it in, then loses him and sends it after him.
  state_changes(hw, *horde, *m[0], 60, in_and_out_of_sight);
  const int changes = state_changes(hw, *horde, *m[0], 60 * 20, in_and_out_of_sight);
  EXPECT_LE(changes, 1) << "now " << gc::zombie_state_text(m[0]->zombie_state());
  EXPECT_EQ(m[0]->zombie_state(), ZombieState::PURSUING);
}

// A member in straight reach of its player that may not strike yet waits on
// its ring spot only when it could bite from there by the attack's own rule
// (the route, not the straight line): its one spot lies 2.25 east of the
// player, behind the end of a wall beside him (a corridor's mouth), 2.25 away
// in a straight line but nearly 4 by the route round the wall's end. It used
// to walk round that end (never leaving reach) to the spot and wait there for
// good: ready again, it could never strike. Now it waits at the player and
// bites as soon as it is ready.
TEST(HuntLines, AMemberWaitsOnlyWhereItCouldBite) {
  HordeWorld hw;
  hw.world.wall(51.2, 40, 51.2, 50.8);
  auto horde = hw.horde();
  auto player = hw.world.add_player("alice", {50, 0, 50});
  auto m = hw.members(*horde, {{48, 0, 50}});
  HordeWorld::perceive(m, {player});
  for (int tick = 0; tick < 60 * 4; ++tick) {
    m[0]->current_cooldown = 10.0;  // not ready to strike for four seconds
    horde->update(kDt);
    hw.world.tick();
  }
  const auto bites_before = hw.world.count("server.zombie_attack");
  m[0]->current_cooldown = 0.0;
  std::optional<int> bitten_at;
  for (int tick = 0; tick < 60 * 3 && !bitten_at; ++tick) {
    horde->update(kDt);
    hw.world.tick();
    if (hw.world.count("server.zombie_attack") > bites_before) bitten_at = tick;
  }
  const Position at = hw.records[0]->position;
  ASSERT_TRUE(bitten_at) << "no bite; it waits at (" << at.x << ", " << at.z << ") in "
                         << gc::zombie_state_text(m[0]->zombie_state());
  EXPECT_LE(*bitten_at, 60);
}

}  // namespace
}  // namespace game_server::testing::hunt_lines_test
