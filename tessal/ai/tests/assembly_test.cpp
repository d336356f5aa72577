/*
 * Checks how a standard AI component is put together, linked to an entity and refused when its
 * numbers are bad. Each test builds a component from defaults, named options or positional
 * arguments, then reads the sensors and behaviours back through their concrete types. Two ways of
 * building are compared: attach_ai_to_entity also sets the entity's reference, while
 * create_standard_ai leaves that step to the caller. The last test shows why the link matters,
 * since behaviours cannot change the state without it.
 */
#include "tessal/ai/assembly.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tessal/ai/behaviors.hpp"
#include "tessal/ai/combat.hpp"
#include "tessal/ai/sensors.hpp"
#include "tessal/ai/tests/support/grid_world.hpp"

namespace tessal::ai {
namespace {

using testing::Agent;
using testing::OpenMap;

// Members are built in order and destroyed in reverse, so the map outlives the fixture's own
// handle on the zombie. GoogleTest makes a new fixture for each test, so no component carries over
// from one to the next.
class AssemblyTest : public ::testing::Test {
 protected:
  OpenMap map;
  std::shared_ptr<Agent> zombie = std::make_shared<Agent>("z", Position{}, std::set<std::string>{"zombie"});
  void SetUp() override { map.add_entity(zombie); }
};

TEST_F(AssemblyTest, AttachWithoutOptionsGivesTheDefaultsAndLinksTheEntity) {
  auto ai = attach_ai_to_entity(zombie);
  EXPECT_EQ(zombie->ai(), ai.get());
  EXPECT_EQ(ai->state, AIState::IDLE);
  EXPECT_EQ(ai->perception_radius, 10.0);
  EXPECT_EQ(dynamic_cast<VisionSensor*>(ai->sensors.find("vision"))->perception_radius, 10.0);
  EXPECT_NE(dynamic_cast<HearingSensor*>(ai->sensors.find("hearing")), nullptr);
  EXPECT_EQ(ai->behaviors.size(), 5u);
  // Together with the size of 5 above, this fixes the exact set: of the ten states, these five
  // have no behaviour and the other five do.
  for (AIState s : {AIState::ALERT, AIState::FLEE, AIState::STUNNED, AIState::DEAD, AIState::CUSTOM}) {
    EXPECT_FALSE(ai->behaviors.contains(s));
  }
  auto* patrol = ai->behavior<PatrolBehavior>(AIState::PATROL);
  auto* chase = ai->behavior<ChaseBehavior>(AIState::CHASE);
  auto* attack = ai->behavior<AttackBehavior>(AIState::ATTACK);
  auto* search = ai->behavior<SearchBehavior>(AIState::SEARCH);
  // A fatal assertion, because the lines below dereference these pointers; a missing behaviour or
  // a wrong type ends the test here instead of crashing it.
  ASSERT_TRUE(patrol && chase && attack && search && ai->behavior<IdleBehavior>(AIState::IDLE));
  EXPECT_TRUE(patrol->waypoints.empty());
  EXPECT_EQ(patrol->movement_speed, 2.0);
  EXPECT_EQ(chase->movement_speed, 2.0);
  EXPECT_EQ(chase->attack_distance, 1.5);
  EXPECT_EQ(attack->attack_distance, 1.5);
  EXPECT_EQ(attack->damage, 10);
  EXPECT_EQ(attack->attack_cooldown, 1.0);
  EXPECT_FALSE(attack->attack_sound.has_value());
  EXPECT_EQ(search->movement_speed, 2.0);
  EXPECT_EQ(search->search_duration, 5.0);
}

TEST_F(AssemblyTest, OptionsChangeOnlyWhatTheyName) {
  auto ai = attach_ai_to_entity(zombie, AIConfig{.damage = 33});
  EXPECT_EQ(ai->behavior<AttackBehavior>(AIState::ATTACK)->damage, 33);
  EXPECT_EQ(ai->behavior<AttackBehavior>(AIState::ATTACK)->attack_cooldown, 1.0);
  EXPECT_EQ(ai->behavior<ChaseBehavior>(AIState::CHASE)->movement_speed, 2.0);

  const std::vector<Position> route{{1, 0, 1}, {2, 0, 2}};
  auto custom = create_standard_ai(zombie, 4.0, 2.5, 3.0, 7, 0.5, "bite", route);
  EXPECT_EQ(dynamic_cast<VisionSensor*>(custom->sensors.find("vision"))->perception_radius, 4.0);
  // One distance argument feeds two behaviours: the 2.5 must reach both the chase and the attack.
  EXPECT_EQ(custom->behavior<ChaseBehavior>(AIState::CHASE)->attack_distance, 2.5);
  EXPECT_EQ(custom->behavior<AttackBehavior>(AIState::ATTACK)->attack_distance, 2.5);
  EXPECT_EQ(custom->behavior<AttackBehavior>(AIState::ATTACK)->attack_sound, "bite");
  EXPECT_EQ(custom->behavior<PatrolBehavior>(AIState::PATROL)->waypoints, route);
  EXPECT_EQ(custom->behavior<SearchBehavior>(AIState::SEARCH)->movement_speed, 3.0);
  // create_standard_ai leaves the entity's reference alone.
  EXPECT_EQ(zombie->ai(), ai.get());
}

TEST_F(AssemblyTest, ComponentsShareNothingAndReattachingReplaces) {
  auto first = attach_ai_to_entity(zombie);
  // Watches the component without owning it, so it can tell when the last owner has gone.
  std::weak_ptr<AIComponent> weak_first = first;
  auto second = attach_ai_to_entity(zombie);
  EXPECT_EQ(zombie->ai(), second.get());
  EXPECT_NE(first->sensors.find("vision"), second->sensors.find("vision"));
  EXPECT_NE(first->behaviors.at(AIState::IDLE), second->behaviors.at(AIState::IDLE));
  EXPECT_NE(&first->memory, &second->memory);
  first->behavior<PatrolBehavior>(AIState::PATROL)->waypoints.push_back({1, 0, 1});
  EXPECT_TRUE(second->behavior<PatrolBehavior>(AIState::PATROL)->waypoints.empty());
  // Gives up the test's own handle, so it must follow every use of first; a component still alive
  // after this would be held by someone else.
  first.reset();
  EXPECT_TRUE(weak_first.expired());  // the entity dropped the earlier component
}

TEST_F(AssemblyTest, BadNumbersAreRefusedWithTheirName) {
  struct Case {
    AIConfig config;
    const char* message;
  };
  // One bad field per case, so the message can only come from that field. NaN compares false with
  // everything and infinity is not negative, so a bare check for values below zero would let both
  // through.
  const Case cases[] = {
      {{.perception_radius = std::nan("")}, "perception_radius must be a finite number >= 0"},
      {{.attack_distance = -1.0}, "attack_distance must be a finite number >= 0"},
      {{.movement_speed = INFINITY}, "movement_speed must be a finite number >= 0"},
      {{.damage = -5}, "damage must be >= 0"},
      {{.attack_cooldown = -0.5}, "attack_cooldown must be a finite number >= 0"},
  };
  for (const Case& c : cases) {
    try {
      attach_ai_to_entity(zombie, c.config);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // None of the five refused calls may leave a component linked to the entity.
  EXPECT_EQ(zombie->ai(), nullptr);
}

TEST_F(AssemblyTest, AnEntityThatCannotCarryAComponentIsRefused) {
  auto wall = std::make_shared<maps::Entity>("w", Position{}, std::set<std::string>{"obstacle"});
  try {
    attach_ai_to_entity(wall);
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "entity cannot carry an AI component");
  }
  // Building one without attaching works for any entity.
  EXPECT_NE(create_standard_ai(wall), nullptr);
}

TEST_F(AssemblyTest, BehavioursReachTheComponentOnlyOnceAttached) {
  auto player = std::make_shared<maps::Entity>("p", Position{5, 0, 0}, std::set<std::string>{"player"});
  map.add_entity(player);
  auto ai = create_standard_ai(zombie);
  // Sensing works from the entity the component was built with, so the target is found at distance
  // 5, within the default radius of 10, even while unlinked.
  ai->update(0.1);  // sees the player, but the idle behaviour cannot find its component
  EXPECT_EQ(ai->target, player);
  EXPECT_EQ(ai->state, AIState::IDLE);
  zombie->set_ai(ai);
  ai->update(0.1);
  EXPECT_EQ(ai->state, AIState::CHASE);
}

}  // namespace
}  // namespace tessal::ai
