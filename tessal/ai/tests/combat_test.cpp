#include "tessal/ai/combat.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tessal/ai/assembly.hpp"
#include "tessal/ai/sound.hpp"
#include "tessal/ai/tests/support/grid_world.hpp"

namespace tessal::ai {
namespace {

using testing::Agent;
using testing::GridMap;

struct PlayedSound {
  std::string name;
  Position position;
  std::string group;
};

class RecordingSounds final : public AttackSoundPlayer {
 public:
  void play3d(std::string_view sound, const Position& position, std::string_view group) override {
    played.push_back({std::string(sound), position, std::string(group)});
    if (fail_with_runtime_error) throw std::runtime_error("sound device lost");
    if (fail_with_logic_error) throw std::logic_error("bug");
  }
  std::vector<PlayedSound> played;
  bool fail_with_runtime_error = false;
  bool fail_with_logic_error = false;
};

// Installs an attack sound player for one test and removes it afterwards.
class ScopedSounds {
 public:
  explicit ScopedSounds(std::shared_ptr<AttackSoundPlayer> m) { set_attack_sound_player(std::move(m)); }
  ~ScopedSounds() { set_attack_sound_player(nullptr); }
};

class CombatTest : public ::testing::Test {
 protected:
  tessal_core::FakeClock clock;
  tessal_core::SeededRng rng{7};
  GridMap map{30, 20};
  std::shared_ptr<Agent> zombie =
      std::make_shared<Agent>("z", Position{3.5, 0, 10.5}, std::set<std::string>{"zombie"});
  std::shared_ptr<maps::LivingEntity> player = testing::make_living("p", {12.5, 0, 10.5}, {"player"}, 100);

  void SetUp() override {
    map.add_entity(zombie);
    map.add_entity(player);
  }
  std::shared_ptr<AIComponent> attach(AIConfig config = {}) {
    return attach_ai_to_entity(zombie, config, AIContext{&clock, &rng});
  }
  // Runs updates of dt until the predicate holds or `limit` updates passed;
  // returns how many ran.
  template <class Pred>
  int run_until(AIComponent& ai, double dt, int limit, Pred done) {
    for (int i = 1; i <= limit; ++i) {
      ai.update(dt);
      clock.advance(dt);
      if (done()) return i;
    }
    return -1;
  }
};

TEST_F(CombatTest, ChaserSeesFollowsThePathAroundAWallAndAttacksWithItsCooldown) {
  // A wall between them with a gap at the top: the player is out of sight
  // until the zombie has rounded the wall's end.
  map.add_wall(8, 0, 8, 15);
  auto ai = attach({.perception_radius = 30.0});
  ai->target = player;  // told by its owner (heard, for instance)
  double highest_z = zombie->position.z;
  bool crossed_wall_line_below_gap = false;
  const int steps = run_until(*ai, 0.1, 400, [&] {
    highest_z = std::max(highest_z, zombie->position.z);
    if (zombie->position.x >= 8.0 && zombie->position.x < 9.0 && zombie->position.z < 16.0)
      crossed_wall_line_below_gap = true;
    return ai->state == AIState::ATTACK;
  });
  ASSERT_GT(steps, 0);
  EXPECT_GE(highest_z, 15.0);  // went round through the gap
  EXPECT_FALSE(crossed_wall_line_below_gap);
  EXPECT_GT(map.path_requests, 1);
  EXPECT_LE(map.calculate_distance(zombie->position, player->position), 1.5);
  // It never stood inside the wall.
  EXPECT_TRUE(map.is_valid_position(zombie->position));

  // First strike at once, then one every cooldown plus one update: with a
  // cooldown of 1.0 and updates of 0.25, on updates 1, 6, 11.
  auto* attack = ai->behavior<AttackBehavior>(AIState::ATTACK);
  attack->attack_cooldown = 1.0;
  std::vector<int> strikes;
  for (int i = 1; i <= 12; ++i) {
    const int before = player->health;
    ai->update(0.25);
    if (player->health < before) strikes.push_back(i);
  }
  EXPECT_EQ(strikes, (std::vector<int>{1, 6, 11}));
  EXPECT_EQ(player->health, 70);
}

TEST_F(CombatTest, ChaseRequestsAPathAtOnceAndThenEveryRecalculationTime) {
  map.add_wall(8, 5, 8, 15);
  auto ai = attach();
  ai->sensors = SensorTable{};
  ai->target = player;
  ai->change_state(AIState::CHASE);
  std::vector<int> requests;
  for (int i = 1; i <= 7; ++i) {
    const int before = map.path_requests;
    ai->update(0.2);
    if (map.path_requests > before) requests.push_back(i);
  }
  EXPECT_EQ(requests, (std::vector<int>{1, 4, 7}));
}

TEST_F(CombatTest, ChaseWithoutAPathStandsAndAsksOnlyEveryRecalculationTime) {
  map.add_wall(10, 8, 14, 8);
  map.add_wall(10, 12, 14, 12);
  map.add_wall(10, 8, 10, 12);
  map.add_wall(14, 8, 14, 12);  // the player is walled in
  auto ai = attach();
  ai->sensors = SensorTable{};
  ai->target = player;
  ai->change_state(AIState::CHASE);
  // No route: asked on entering, then every 0.5 s, never every update.
  std::vector<int> requests;
  for (int i = 1; i <= 9; ++i) {
    const int before = map.path_requests;
    ai->update(0.125);
    if (map.path_requests > before) requests.push_back(i);
  }
  EXPECT_EQ(requests, (std::vector<int>{1, 5, 9}));
  EXPECT_EQ(zombie->moves, 0);
  const int asked = map.path_requests;

  // A path of a single position leads nowhere either.
  auto* chase = ai->behavior<ChaseBehavior>(AIState::CHASE);
  chase->path = {zombie->position};
  chase->current_path_time = -100.0;
  ai->update(0.1);
  EXPECT_EQ(map.path_requests, asked);
  EXPECT_EQ(zombie->moves, 0);
}

TEST_F(CombatTest, ChaseWaitsOnTheSecondPointUntilTheNextRequest) {
  auto ai = attach({.movement_speed = 10.0});
  ai->sensors = SensorTable{};
  ai->target = player;
  ai->change_state(AIState::CHASE);
  auto* chase = ai->behavior<ChaseBehavior>(AIState::CHASE);
  chase->path_recalculation_time = 100.0;
  ai->update(0.05);  // path [start, player]: half a unit towards the player
  ASSERT_EQ(chase->path.size(), 2u);
  chase->path = {zombie->position, Position{5.0, 0, 10.5}};  // a short hop
  for (int i = 0; i < 5; ++i) ai->update(0.05);
  EXPECT_EQ(zombie->position, (Position{5.0, 0, 10.5}));
  EXPECT_EQ(map.path_requests, 1);
}

TEST_F(CombatTest, LosingTheTargetSearchesWhileTheSightingIsRememberedElseIdles) {
  auto ai = attach();
  player->position = {6.5, 0, 10.5};
  ai->update(0.1);  // sees the player: target and memory
  ASSERT_EQ(ai->target, player);
  ai->update(0.1);
  EXPECT_EQ(ai->state, AIState::CHASE);
  ai->target = nullptr;
  player->position = {25.5, 0, 10.5};  // gone out of sight
  clock.advance(5.0);                  // the sighting is exactly 5.0 s old: still remembered
  ai->update(0.1);
  EXPECT_EQ(ai->state, AIState::SEARCH);

  ai->change_state(AIState::CHASE);
  clock.advance(0.01);
  ai->update(0.1);
  EXPECT_EQ(ai->state, AIState::IDLE);
}

TEST_F(CombatTest, WithoutAMapNothingIsChasedOrAttacked) {
  auto ai = attach();
  ai->sensors = SensorTable{};
  ai->target = player;
  player->position = {4.0, 0, 10.5};
  zombie->map = nullptr;
  ai->change_state(AIState::CHASE);
  ai->update(0.1);
  EXPECT_EQ(ai->state, AIState::CHASE);
  EXPECT_EQ(zombie->moves, 0);
  ai->change_state(AIState::ATTACK);
  ai->update(0.1);
  EXPECT_EQ(ai->state, AIState::CHASE);
  EXPECT_EQ(player->health, 100);
}

TEST_F(CombatTest, AttackReachIsInclusiveAndATargetOutOfReachIsChasedAgain) {
  auto ai = attach();
  ai->sensors = SensorTable{};
  ai->target = player;
  player->position = {5.0, 0, 10.5};  // exactly 1.5 away
  ai->change_state(AIState::CHASE);
  ai->update(0.1);
  EXPECT_EQ(ai->state, AIState::ATTACK);
  ai->update(0.1);
  EXPECT_EQ(player->health, 90);
  player->position = {5.1, 0, 10.5};
  ai->update(0.1);
  EXPECT_EQ(ai->state, AIState::CHASE);
  EXPECT_EQ(player->health, 90);

  // Re-entering strikes at once although the last cooldown was still running.
  player->position = {4.5, 0, 10.5};
  ai->update(0.1);
  ai->update(0.1);
  EXPECT_EQ(player->health, 80);

  ai->target = nullptr;
  ai->update(0.1);
  EXPECT_EQ(ai->state, AIState::IDLE);
}

TEST_F(CombatTest, AttackSoundPlaysAtTheAttackerAndNeverCostsTheDamage) {
  auto sounds = std::make_shared<RecordingSounds>();
  ScopedSounds installed(sounds);
  AttackBehavior attack({.attack_sound = "zombie_bite"});
  attack.perform_attack(*zombie, *player);
  ASSERT_EQ(sounds->played.size(), 1u);
  EXPECT_EQ(sounds->played[0].name, "zombie_bite");
  EXPECT_EQ(sounds->played[0].position, zombie->position);
  EXPECT_EQ(sounds->played[0].group, "environment");
  EXPECT_EQ(player->health, 90);

  sounds->fail_with_runtime_error = true;
  attack.perform_attack(*zombie, *player);
  EXPECT_EQ(player->health, 80);

  sounds->fail_with_runtime_error = false;
  sounds->fail_with_logic_error = true;  // a programming error is not swallowed
  EXPECT_THROW(attack.perform_attack(*zombie, *player), std::logic_error);
  sounds->fail_with_logic_error = false;

  const std::size_t played = sounds->played.size();
  for (std::optional<std::string> none : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    AttackBehavior silent({.attack_sound = none});
    silent.perform_attack(*zombie, *player);
  }
  EXPECT_EQ(sounds->played.size(), played);

  EXPECT_EQ(player->health, 60);  // the two silent attacks hurt too

  // A target that cannot take damage hears the attack all the same.
  maps::Entity statue("statue", {4.5, 0, 10.5}, {"player"});
  attack.perform_attack(*zombie, statue);
  EXPECT_EQ(sounds->played.size(), played + 1);
}

TEST_F(CombatTest, WithoutAnAttackSoundPlayerAttacksAreSilentButHurt) {
  set_attack_sound_player(nullptr);
  AttackBehavior attack({.damage = 25, .attack_sound = "zombie_bite"});
  attack.perform_attack(*zombie, *player);
  EXPECT_EQ(player->health, 75);
}

}  // namespace
}  // namespace tessal::ai
