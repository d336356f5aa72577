/*
 * Pins down the idle, patrol and search behaviours and the movement step they share, with exact
 * positions and draw counts. Most tests attach a component to the zombie, enter a state, then call
 * update with chosen time steps and look at state, position and the behaviour's own counters. The
 * clock is not advanced here, so remembered positions do not age and time passes only through the
 * argument of update.
 */
#include "tessal/ai/behaviors.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tessal/ai/assembly.hpp"
#include "tessal/ai/tests/support/grid_world.hpp"

namespace tessal::ai {
namespace {

using testing::Agent;
using testing::GridMap;
using testing::SelfMovingAgent;

// Counts draws and returns a fixed value.
class CountingRng final : public tessal_core::Rng {
 public:
  explicit CountingRng(double value) : value(value) {}
  double random() override {
    ++draws;
    return value;
  }
  // Tests rewrite this mid-run to steer the next decision.
  double value;
  int draws = 0;
};

class BehaviorTest : public ::testing::Test {
 protected:
  // The component gets pointers to clock and rng, and the entities point at the map. Declared
  // before the entities, all three are destroyed after them.
  tessal_core::FakeClock clock;
  CountingRng rng{0.9};
  GridMap map{40, 40};
  std::shared_ptr<Agent> zombie =
      std::make_shared<Agent>("z", Position{5.5, 0, 5.5}, std::set<std::string>{"zombie"});
  std::shared_ptr<maps::Entity> player =
      std::make_shared<maps::Entity>("p", Position{30.5, 0, 30.5}, std::set<std::string>{"player"});

  void SetUp() override {
    // The movement step refuses an entity without a map.
    zombie->map = &map;
    player->map = &map;
  }

  std::shared_ptr<AIComponent> attach(AIConfig config = {}) {
    // The context takes the address of rng, so a value set after attaching still reaches the
    // behaviours.
    return attach_ai_to_entity(zombie, config, AIContext{&clock, &rng});
  }
};

// ---- Movement step ----------------------------------------------------------------

TEST_F(BehaviorTest, MovementStep) {
  struct Case {
    Position from;
    Position to;
    double speed;
    Position expected;
    bool arrived;
  };
  // The speed is the distance for this one call. Arrival needs a distance strictly below it: 0.9 <
  // 1.0 arrives, 1.0 < 1.0 does not, and 0 < 0 does not, even on the target itself.
  const Case cases[] = {
      {{0.5, 0, 0.5}, {10.5, 0, 0.5}, 1.0, {1.5, 0, 0.5}, false},
      {{9.5, 0, 0.5}, {10.4, 0, 0.5}, 1.0, {10.4, 0, 0.5}, true},   // closer than a step: lands
      {{9.5, 0, 0.5}, {10.5, 0, 0.5}, 1.0, {10.5, 0, 0.5}, false},  // exactly a step: lands, no arrival yet
      {{10.5, 0, 0.5}, {10.5, 0, 0.5}, 1.0, {10.5, 0, 0.5}, true},  // already there
      {{1.5, 0, 1.5}, {1.5, 10, 1.5}, 2.0, {1.5, 2, 1.5}, false},   // straight up
      {{1.5, 0, 1.5}, {5.5, 0, 1.5}, 0.0, {1.5, 0, 1.5}, false},    // dt 0: never arrives
      {{1.5, 0, 1.5}, {1.5, 0, 1.5}, 0.0, {1.5, 0, 1.5}, false},
  };
  for (const Case& c : cases) {
    zombie->position = c.from;
    EXPECT_EQ(move_towards(*zombie, c.to, c.speed), c.arrived);
    EXPECT_EQ(zombie->position, c.expected) << c.from.x << " -> " << c.to.x;
  }
}

TEST_F(BehaviorTest, MovementStepRefusedByTheMapOrWithoutAMap) {
  // Fills the column of cells at x = 3 over the whole depth. A step of 1.0 from 2.5 would end at
  // 3.5, inside it.
  map.add_wall(3, 0, 3, 39);
  zombie->position = {2.5, 0, 5.5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(move_towards(*zombie, {8.5, 0, 5.5}, 1.0));
    EXPECT_EQ(zombie->position, (Position{2.5, 0, 5.5}));
  }
  zombie->map = nullptr;
  // Only 0.1 away, so with a map this call would count as an arrival.
  EXPECT_FALSE(move_towards(*zombie, {2.5, 0, 5.6}, 1.0));
  EXPECT_EQ(zombie->moves, 0);

  // An entity that moves itself is asked instead.
  SelfMovingAgent walker("w", {1.5, 0, 1.5}, {});
  walker.map = &map;
  int asked = 0;
  // The target is about 2.1 away, more than one step, so the true result below can only come from
  // this function and not from the distance rule.
  walker.mover = [&](const Position&, double speed) {
    ++asked;
    return speed > 0.5;
  };
  EXPECT_TRUE(move_towards(walker, {0, 0, 0}, 1.0));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(walker.moves, 0);
}

// ---- Idle --------------------------------------------------------------------------

TEST_F(BehaviorTest, IdleDecidesEveryIdleTimeAndPatrolsOnALowDraw) {
  auto ai = attach({.waypoints = std::vector<Position>{{9.5, 0, 5.5}}});
  ai->update(1.0);
  ai->update(1.0);
  EXPECT_EQ(rng.draws, 0);
  ai->update(1.0);  // third update: the first decision (0.9: stay)
  EXPECT_EQ(rng.draws, 1);
  EXPECT_EQ(ai->state, AIState::IDLE);
  EXPECT_EQ(ai->behavior<IdleBehavior>(AIState::IDLE)->current_time, 0.0);
  // The low draw has no effect until the idle time is full again: 2.5 is still below 3.0.
  rng.value = 0.29;
  ai->update(2.5);
  EXPECT_EQ(ai->state, AIState::IDLE);
  ai->update(2.5);  // 5.0 >= 3.0: decides, the extra 2.0 is dropped
  EXPECT_EQ(ai->state, AIState::PATROL);
  EXPECT_EQ(ai->behavior<IdleBehavior>(AIState::IDLE)->current_time, 0.0);
}

TEST_F(BehaviorTest, IdleWithoutPatrolNeverLeavesButStillDraws) {
  auto ai = attach();
  ai->behaviors.erase(AIState::PATROL);
  // The lowest draw would choose patrol, so only the erased behaviour keeps the zombie idle.
  rng.value = 0.0;
  for (int i = 0; i < 9; ++i) ai->update(1.0);
  EXPECT_EQ(ai->state, AIState::IDLE);
  // Nine updates of 1.0 fill three idle times of 3.0, with one draw each.
  EXPECT_EQ(rng.draws, 3);
}

TEST_F(BehaviorTest, IdleWithATargetChasesEvenAfterDecidingToPatrol) {
  auto ai = attach({.waypoints = std::vector<Position>{{9.5, 0, 5.5}}});
  rng.value = 0.1;
  ai->sensors = SensorTable{};  // no sensors: the owner sets the target
  ai->target = player;
  // 2.9 + 0.2 passes 3.0, so the decision to patrol and the check for a target fall into the same
  // update, and the target must win.
  ai->behavior<IdleBehavior>(AIState::IDLE)->current_time = 2.9;
  ai->update(0.2);
  EXPECT_EQ(rng.draws, 1);
  EXPECT_EQ(ai->state, AIState::CHASE);
}

// ---- Patrol ------------------------------------------------------------------------

TEST_F(BehaviorTest, PatrolWalksWaitsAndLoops) {
  auto ai = attach({.movement_speed = 2.0, .waypoints = std::vector<Position>{{7.5, 0, 5.5}, {5.5, 0, 5.5}}});
  ai->change_state(AIState::PATROL);
  auto* patrol = ai->behavior<PatrolBehavior>(AIState::PATROL);
  ai->update(0.5);  // 1 unit
  EXPECT_EQ(zombie->position, (Position{6.5, 0, 5.5}));
  ai->update(0.5);  // exactly on the waypoint, not yet arrived
  ai->update(0.5);  // arrives (distance 0)
  EXPECT_EQ(patrol->current_waypoint, 1u);
  EXPECT_EQ(patrol->current_wait, 1.0);
  // The wait of 1.0 is used up by two updates of 0.5. The update that brings it to zero does not
  // walk yet.
  ai->update(0.5);
  ai->update(0.5);  // stands still for two updates
  EXPECT_EQ(zombie->position, (Position{7.5, 0, 5.5}));
  ai->update(0.5);  // and walks in the third
  EXPECT_EQ(zombie->position, (Position{6.5, 0, 5.5}));

  // Leaving and coming back resumes the same waypoint without a pause.
  patrol->current_wait = 0.7;
  // Entering patrol clears the wait but keeps the waypoint index.
  ai->change_state(AIState::IDLE);
  ai->change_state(AIState::PATROL);
  EXPECT_EQ(patrol->current_waypoint, 1u);
  EXPECT_EQ(patrol->current_wait, 0.0);
}

TEST_F(BehaviorTest, PatrolWithoutWaypointsGoesIdleAndSurvivesAShrunkenRoute) {
  auto ai = attach();
  ai->change_state(AIState::PATROL);
  ai->update(0.1);
  EXPECT_EQ(ai->state, AIState::IDLE);

  auto* patrol = ai->behavior<PatrolBehavior>(AIState::PATROL);
  patrol->waypoints = {{5.5, 0, 9.5}};
  // The index must be brought into range before it is used. With a single waypoint, wrapping round
  // and restarting at 0 give the same result, so this test does not tell them apart.
  patrol->current_waypoint = 4;  // left over from a longer route
  ai->change_state(AIState::PATROL);
  ai->update(0.5);
  EXPECT_EQ(zombie->position, (Position{5.5, 0, 6.5}));
}

// ---- Search ------------------------------------------------------------------------

TEST_F(BehaviorTest, SearchSpiralsOutFromTheLastSeenPosition) {
  auto ai = attach();
  // Must be stored before the state change, because the search points are built on entering.
  ai->memory.store("last_seen_position", {{"position", Position{20.5, 1.0, 20.5}}}, 5.0);
  ai->change_state(AIState::SEARCH);
  auto* search = ai->behavior<SearchBehavior>(AIState::SEARCH);
  ASSERT_EQ(search->search_points.size(), 9u);
  EXPECT_EQ(search->search_points[0], (Position{20.5, 1.0, 20.5}));
  // The first spiral point has radius 3.0 / 8 = 0.375, and the offsets are 0.375 * cos(2.5) and
  // 0.375 * sin(2.5), with the angle in radians.
  EXPECT_NEAR(search->search_points[1].x - 20.5, -0.30042885583010015, 1e-12);
  EXPECT_NEAR(search->search_points[1].z - 20.5, 0.22442705403898372, 1e-12);
  EXPECT_EQ(search->search_points[1].y, 1.0);
  // The radius grows by 0.375 a point, up to 3.0 at the eighth; the height stays that of the
  // centre.
  for (int i = 1; i <= 8; ++i) {
    const Position& p = search->search_points[i];
    EXPECT_NEAR(std::hypot(p.x - 20.5, p.z - 20.5), 3.0 * i / 8, 1e-12);
  }
  EXPECT_EQ(search->remaining_time, 5.0);
}

TEST_F(BehaviorTest, SearchLeavesOutPointsTheMapRefuses) {
  map.add_wall(21, 0, 39, 39);  // everything east of the centre's cell
  auto ai = attach();
  ai->memory.store("last_seen_position", {{"position", Position{20.5, 0, 20.5}}}, 5.0);
  ai->change_state(AIState::SEARCH);
  auto* search = ai->behavior<SearchBehavior>(AIState::SEARCH);
  EXPECT_LT(search->search_points.size(), 9u);
  EXPECT_EQ(search->search_points[0], (Position{20.5, 0, 20.5}));
  for (const Position& p : search->search_points) EXPECT_LT(p.x, 21.0);
}

TEST_F(BehaviorTest, SearchWithoutMemoryStandsStillThenGoesIdle) {
  auto ai = attach();
  ai->change_state(AIState::SEARCH);
  // Four updates leave 1.0 of the 5.0 seconds. Reaching exactly zero ends the search.
  for (int i = 0; i < 4; ++i) {
    ai->update(1.0);
    EXPECT_EQ(ai->state, AIState::SEARCH);
  }
  ai->update(1.0);  // 5.0 s used up
  EXPECT_EQ(ai->state, AIState::IDLE);
  EXPECT_EQ(zombie->moves, 0);
}

TEST_F(BehaviorTest, SearchIndexNeverRunsPastTheEndOfAShorterSearch) {
  auto ai = attach();
  auto* search = ai->behavior<SearchBehavior>(AIState::SEARCH);
  ai->memory.store("last_seen_position", {{"position", Position{10.5, 0, 10.5}}}, 5.0);
  ai->change_state(AIState::SEARCH);
  search->current_point = 7;  // deep into a full spiral
  ai->change_state(AIState::IDLE);
  EXPECT_TRUE(search->search_points.empty());  // leaving empties the points

  // The next search is boxed in: fewer points than the index.
  map.add_wall(0, 0, 39, 2);
  map.add_wall(0, 0, 2, 39);
  map.add_wall(0, 4, 39, 39);
  map.add_wall(4, 0, 39, 39);
  zombie->position = {3.2, 0, 3.2};
  ai->memory.store("last_seen_position", {{"position", Position{3.5, 0, 3.5}}}, 5.0);
  ai->change_state(AIState::SEARCH);
  // With at most seven points the old index 7 is out of range. With eight it would still be valid
  // and the test would prove nothing.
  ASSERT_LE(search->search_points.size(), 7u);
  ai->update(0.5);
  EXPECT_EQ(zombie->position, (Position{3.5, 0, 3.5}));  // restarted at the centre
  EXPECT_LT(search->current_point, search->search_points.size());
}

TEST_F(BehaviorTest, SearchEndsWhileWalkingAndAnyTargetStartsAChase) {
  auto ai = attach();
  // 25 units away at 2 units a second: the 5.0 seconds run out on the way, on the tenth update of
  // 0.5.
  ai->memory.store("last_seen_position", {{"position", Position{30.5, 0, 5.5}}}, 5.0);
  ai->change_state(AIState::SEARCH);
  for (int i = 0; i < 9; ++i) ai->update(0.5);
  EXPECT_EQ(ai->state, AIState::SEARCH);
  EXPECT_GT(zombie->position.x, 5.5);
  ai->update(0.5);
  EXPECT_EQ(ai->state, AIState::IDLE);

  ai->change_state(AIState::SEARCH);
  ai->target = player;
  ai->update(0.1);
  EXPECT_EQ(ai->state, AIState::CHASE);
}

TEST_F(BehaviorTest, BehavioursOfAnEntityWithoutAComponentDoNothing) {
  // These are built directly and never attached, so the zombie has no component for them to find.
  // Each call must return before it touches a timer or moves the body.
  IdleBehavior idle;
  PatrolBehavior patrol({.waypoints = {{9.5, 0, 5.5}}});
  SearchBehavior search;
  idle.update(*zombie, player, 1.0);
  patrol.update(*zombie, nullptr, 1.0);
  search.update(*zombie, nullptr, 1.0);
  search.on_enter(*zombie, nullptr, AIState::IDLE);
  EXPECT_EQ(idle.current_time, 0.0);
  EXPECT_EQ(search.remaining_time, 5.0);
  EXPECT_EQ(zombie->moves, 0);
}

}  // namespace
}  // namespace tessal::ai
