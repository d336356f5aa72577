// The horde core: membership and leader, attack slots, target gathering and
// the orders the zombie agent relies on.
#include <gtest/gtest.h>

#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/game_components/zombie_tactics.hpp"
#include "game_server/tests/support/zombie_world.hpp"

namespace game_server::testing {
namespace {

using gc::ZombieState;

TEST(ZombieHorde, FullHordeRefusesAndTheHealthiestEarliestMemberLeads) {
  ZombieWorld world;
  gc::HordeSettings settings;
  settings.max_size = 2;
  auto horde = gc::create_zombie_horde(settings, &world.rng);
  EXPECT_EQ(horde->id.size(), 8u);
  auto [z1, a1] = world.add_zombie({5, 0, 5});
  auto [z2, a2] = world.add_zombie({6, 0, 5});
  auto [z3, a3] = world.add_zombie({7, 0, 5});
  ASSERT_TRUE(horde->add_zombie(*a1));
  ASSERT_TRUE(horde->add_zombie(*a2));
  EXPECT_FALSE(horde->add_zombie(*a3));
  EXPECT_EQ(a3->horde, nullptr);
  EXPECT_EQ(horde->leader, a1.get());  // equal health: the first to join
  EXPECT_TRUE(gc::zombie_index_is_leader(*horde, 0));
  EXPECT_FALSE(gc::zombie_index_is_leader(*horde, 2));
  horde->remove_zombie(*a1);
  EXPECT_EQ(a1->horde, nullptr);
  EXPECT_EQ(horde->leader, a2.get());
}

TEST(ZombieHorde, OneSlotIsHeldUntilTheAttackEndsAndAHordeUpdateCleansIt) {
  ZombieWorld world;
  auto horde = gc::create_zombie_horde({}, &world.rng);
  auto [z1, a1] = world.add_zombie({5, 0, 5});
  auto [z2, a2] = world.add_zombie({6, 0, 5});
  ASSERT_TRUE(horde->add_zombie(*a1));
  ASSERT_TRUE(horde->add_zombie(*a2));
  EXPECT_TRUE(horde->can_zombie_attack(*a1));
  a1->is_attacking = true;
  EXPECT_FALSE(horde->can_zombie_attack(*a2));
  horde->update(ZombieWorld::kStep);
  EXPECT_FALSE(horde->can_zombie_attack(*a2));  // still attacking
  a1->is_attacking = false;
  horde->update(ZombieWorld::kStep);
  EXPECT_TRUE(horde->can_zombie_attack(*a2));
}

TEST(ZombieHorde, AMemberThatGoesAwayLeavesItsHorde) {
  ZombieWorld world;
  auto horde = gc::create_zombie_horde({}, &world.rng);
  {
    auto zombie = world.record("gone", {5, 0, 5});
    auto agent = gc::create_zombie_ai(zombie, {}, world.services);
    ASSERT_TRUE(horde->add_zombie(*agent));
    ASSERT_TRUE(horde->can_zombie_attack(*agent));
  }
  EXPECT_TRUE(horde->zombies.empty());
  EXPECT_TRUE(horde->currently_attacking.empty());
  EXPECT_EQ(horde->leader, nullptr);
}

TEST(ZombieHorde, GathersEachLivingPlayerOnceAndKeepsAPerceivedPrimaryTarget) {
  ZombieWorld world;
  auto horde = gc::create_zombie_horde({}, &world.rng);
  auto near = world.add_player("near", {6, 0, 6});
  auto far = world.add_player("far", {30, 0, 30});
  auto down = world.add_player("down", {7, 0, 7});
  down->die();
  auto [z1, a1] = world.add_zombie({5, 0, 5});
  auto [z2, a2] = world.add_zombie({6, 0, 5});
  ASSERT_TRUE(horde->add_zombie(*a1));
  ASSERT_TRUE(horde->add_zombie(*a2));
  a1->target_players = {far, down};
  a2->target_players = {near, far};
  horde->update(ZombieWorld::kStep);
  ASSERT_EQ(horde->target_players.size(), 2u);
  EXPECT_EQ(horde->target_players[0], far);
  EXPECT_EQ(horde->target_players[1], near);
  EXPECT_EQ(horde->primary_target, near);  // nearest to the centre
  EXPECT_EQ(horde->mode, gc::HordeMode::HUNTING);
  // Sticks while perceived, even when another comes nearer.
  world.map.update_entity_position(far, {5.5, 0, 5});
  horde->update(ZombieWorld::kStep);
  EXPECT_EQ(horde->primary_target, near);
  a1->target_players.clear();
  a2->target_players.clear();
  horde->update(ZombieWorld::kStep);
  EXPECT_EQ(horde->primary_target, nullptr);
  EXPECT_EQ(horde->mode, gc::HordeMode::WANDERING);
}

TEST(ZombieHorde, WanderingOrderPursuesWithATargetAndTheManagerAppliesNothing) {
  ZombieWorld world;
  auto horde = gc::create_zombie_horde({}, &world.rng);
  auto player = world.add_player("alice", {15, 0, 5});
  auto [zombie, ai] = world.add_zombie({5, 0, 5});
  ASSERT_TRUE(horde->add_zombie(*ai));
  auto manager = gc::create_tactics_manager();
  manager->update(*horde, ZombieWorld::kStep);
  horde->apply_tactics(*ai, ZombieWorld::kStep);
  EXPECT_EQ(ai->zombie_state(), ZombieState::WANDERING);
  ai->target = player;
  horde->apply_tactics(*ai, ZombieWorld::kStep);
  EXPECT_EQ(ai->zombie_state(), ZombieState::PURSUING);
}

}  // namespace
}  // namespace game_server::testing
