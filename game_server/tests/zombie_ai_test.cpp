// The zombie agent: creation, the tick's attack cycle, perception, movement,
// notices, stuck recovery, reach, flight and one death per zombie. Every
// timing runs on the fake clock with a seeded generator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/tests/support/log_capture.hpp"
#include "game_server/tests/support/zombie_world.hpp"

namespace game_server::testing {
namespace {

using gc::ZombieState;
using ::testing::HasSubstr;

// NaN compares false with everything, so a bare "less than zero" test would accept it; the refusal
// has to ask for finite values too.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Creation -------------------------------------------------------------------

TEST(ZombieAICreation, RefusesNonFiniteOrNegativeTuningNamingTheParameter) {
  // Each case spoils one field of an otherwise default tuning, so the refusal can only come from
  // that field and its message must name it.
  struct Case {
    const char* name;
    void (*spoil)(gc::ZombieTuning&);
  };
  const Case cases[] = {
      {"attack_distance", [](gc::ZombieTuning& p) { p.attack_distance = kNaN; }},
      {"perception_radius", [](gc::ZombieTuning& p) { p.perception_radius = kInf; }},
      {"speed", [](gc::ZombieTuning& p) { p.speed = -1.0; }},
      {"sprint_speed", [](gc::ZombieTuning& p) { p.sprint_speed = -kInf; }},
      {"sprint_threshold", [](gc::ZombieTuning& p) { p.sprint_threshold = kNaN; }},
      {"attack_cooldown", [](gc::ZombieTuning& p) { p.attack_cooldown = -0.5; }},
      {"health", [](gc::ZombieTuning& p) { p.health = -1; }},
      {"attack_damage", [](gc::ZombieTuning& p) { p.attack_damage = -10; }},
  };
  ZombieWorld world;
  for (const Case& c : cases) {
    gc::ZombieTuning p;
    c.spoil(p);
    auto zombie = world.record("z", Position{5, 0, 5});
    try {
      gc::create_zombie_ai(zombie, p, world.services);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.name));
    }
    // A refused creation must leave the record without an agent, not with a half-made one.
    EXPECT_EQ(gc::zombie_ai_of(*zombie), nullptr) << c.name;
  }
}

TEST(ZombieAICreation, AttachesReplacesAndTagsOnce) {
  ZombieWorld world;
  auto zombie = world.record("z", Position{5, 0, 5});
  // The first agent stays referenced to the end of the test, so the second can't be given its
  // address and the pointer comparison below really proves the replacement.
  auto first = gc::create_zombie_ai(zombie, {}, world.services);
  gc::ZombieTuning tougher;
  tougher.health = 250;
  auto second = gc::create_zombie_ai(zombie, tougher, world.services);
  EXPECT_EQ(gc::zombie_ai_of(*zombie), second.get());
  EXPECT_EQ(second->max_health, 250);
  EXPECT_EQ(second->zombie_state(), ZombieState::WANDERING);
  EXPECT_EQ(std::count(zombie->tags.begin(), zombie->tags.end(), "zombie"), 1);
  // The interval is held to a range, not to one value, and the time counted so far may not exceed
  // it, so a new agent doesn't start with an overdue perception.
  EXPECT_GE(second->perception_update_interval, 0.2);
  EXPECT_LE(second->perception_update_interval, 0.3);
  EXPECT_LE(second->time_since_perception_update, second->perception_update_interval);
}

// ---- The attack cycle -------------------------------------------------------------

TEST(ZombieAI, WandersPursuesAttacksOnceAndPursuesAgain) {
  ZombieWorld world;
  auto player = world.add_player("alice", {20, 0, 10});
  auto [zombie, ai] = world.add_zombie({10, 0, 10});
  // Holds changes of state only: a state kept for a hundred ticks appears once, which makes the
  // order below readable by index.
  std::vector<ZombieState> states{ai->zombie_state()};
  double attack_started = -1.0;
  // At most 480 ticks, 8 s of fake time; the loop leaves as soon as the fourth state is seen,
  // before a second attack can blur the count.
  for (int i = 0; i < 60 * 8; ++i) {
    world.tick();
    if (ai->zombie_state() != states.back()) {
      states.push_back(ai->zombie_state());
      if (states.back() == ZombieState::ATTACKING && attack_started < 0) {
        // Read after tick() has moved the clock, so this is the time of the tick that entered the
        // attack, whose own step already counts towards the hit.
        attack_started = world.clock.monotonic() - world.start;
      }
    }
    if (states.size() >= 4) break;
  }
  ASSERT_GE(states.size(), 4u);
  EXPECT_EQ(states[0], ZombieState::WANDERING);
  EXPECT_EQ(states[1], ZombieState::PURSUING);
  EXPECT_EQ(states[2], ZombieState::ATTACKING);
  EXPECT_EQ(states[3], ZombieState::PURSUING);
  ASSERT_EQ(world.count("server.zombie_attack"), 1u);
  const Topic* attack = nullptr;
  for (const auto& t : world.topics) {
    if (t.name == "server.zombie_attack") attack = &t;
  }
  // The hit lands on the first tick at or after 0.25 s into the attack (the
  // attack's first tick is the one that entered it).
  const double attack_time = attack->at - attack_started + ZombieWorld::kStep;
  // With 15 ticks to 0.25 s, the hit comes 14 ticks after the recorded start, and the added step
  // makes that 15/60 = 0.25. The upper bound allows one tick more, for sums of 1/60 that fall just
  // short.
  EXPECT_GE(attack_time, 0.25 - 1e-9);
  EXPECT_LT(attack_time, 0.25 + ZombieWorld::kStep + 1e-9);
  EXPECT_EQ(attack->kwargs.get_string("zombie"), zombie->name);
  EXPECT_EQ(attack->kwargs.get_string("player"), "alice");
  // 5 is the id ZombieWorld gives its map.
  EXPECT_EQ(attack->kwargs.get_int("_id"), 5);
  EXPECT_FALSE(ai->is_attacking);
  // The cooldown is still running, which fits the return to pursuit with the player in reach.
  EXPECT_GT(ai->current_cooldown, 0.0);
}

TEST(ZombieAI, PlayerTwoUnitsAwayButEightByRouteIsNotAttackable) {
  // A wall between them with its end 3 units off the line: 2 straight,
  // about 8 around the end.
  ZombieWorld world;
  world.wall(10, 7, 10, 13);
  auto player = world.add_player("alice", {11, 0, 10});
  auto [zombie, ai] = world.add_zombie({9, 0, 10});
  // The target is set by hand and no tick runs, so perception has no part in the answer.
  ai->target = player;
  EXPECT_FALSE(ai->can_attack_target(*player));
  const auto route = gc::RoutePlanner::search(world.map, zombie->position, player->position);
  ASSERT_FALSE(route.empty());
  double length = 0.0;
  for (std::size_t i = 1; i < route.size(); ++i) {
    length += std::hypot(route[i].x - route[i - 1].x, route[i].z - route[i - 1].z);
  }
  // The shortest way round the end at (10, 7) is twice the root of 1 + 9, about 6.32, so 6 is a
  // floor that holds whichever cells the planner picks.
  EXPECT_GT(length, 6.0);
}

TEST(ZombieAI, ReachAllowsFiveHundredthsBeyondAttackDistanceAlongTheRoute) {
  // Open ground: the route between points in different cells is made of
  // cell corners, so the reach test is on its length.
  struct Case {
    double attack_distance;
    bool attackable;
  };
  ZombieWorld world;
  auto player = world.add_player("alice", {14.5, 0, 10.5});
  auto [zombie, ai] = world.add_zombie({10.5, 0, 10.5});
  const auto route = gc::RoutePlanner::search(world.map, zombie->position, player->position);
  // A route of fewer than two points would sum to 0 and turn the distances tried below negative.
  ASSERT_GE(route.size(), 2u);
  double length = 0.0;
  for (std::size_t i = 1; i < route.size(); ++i) {
    length += std::hypot(route[i].x - route[i - 1].x, route[i].z - route[i - 1].z);
  }
  // The limits come from the measured route, not from the straight 4 units. For a route of 4.0, an
  // attack distance of 3.95 reaches it, 3.9499 doesn't and 4.0 does.
  for (const Case& c : {Case{length - 0.05, true}, Case{length - 0.0501, false}, Case{length, true}}) {
    ai->attack_distance = c.attack_distance;
    // Cooldown and attack flag are cleared for each case so that distance alone decides.
    ai->current_cooldown = 0.0;
    ai->is_attacking = false;
    EXPECT_EQ(ai->can_attack_target(*player), c.attackable) << c.attack_distance << " for route " << length;
  }
}

TEST(ZombieAI, PointBlankSkipsTheHordeSlotButOneAndAHalfUnitsNeedsOne) {
  ZombieWorld world;
  gc::HordeSettings no_slots;
  // With no attack slots at all, a permission to attack can only come from the point-blank
  // exception.
  no_slots.max_attacking_zombies = 0;
  auto horde = gc::create_zombie_horde(no_slots, &world.rng);
  auto player = world.add_player("alice", {10.5, 0, 10.5});
  // This one stands 1.4 units from the player, the next one exactly 1.5. The exception is strict,
  // so 1.5 already needs a slot.
  auto [near_zombie, near_ai] = world.add_zombie({9.1, 0, 10.5});
  auto [edge_zombie, edge_ai] = world.add_zombie({9.0, 0, 10.5});
  ASSERT_TRUE(horde->add_zombie(*near_ai));
  ASSERT_TRUE(horde->add_zombie(*edge_ai));
  near_ai->target = player;
  edge_ai->target = player;
  EXPECT_TRUE(near_ai->can_attack());
  EXPECT_FALSE(edge_ai->can_attack());
}

// ---- Perception -------------------------------------------------------------------

TEST(ZombieAI, SeesAPlayerExactlyAtThePerceptionRadiusAndNotBeyond) {
  struct Case {
    double distance;
    bool perceived;
  };
  for (const Case& c : {Case{20.0, true}, Case{20.001, false}}) {
    // Each distance gets a fresh world, so no target or state carries over; the width of 80 leaves
    // room for a player at x = 30.001.
    ZombieWorld world(80, 40);
    auto player = world.add_player("alice", {10 + c.distance, 0, 10});
    auto [zombie, ai] = world.add_zombie({10, 0, 10});
    ai->time_since_perception_update = ai->perception_update_interval;  // perceive on the next tick
    world.tick();
    EXPECT_EQ(ai->target.get() == player, c.perceived) << c.distance;
    // Seeing the player and starting the pursuit happen in the same tick.
    EXPECT_EQ(ai->zombie_state() == ZombieState::PURSUING, c.perceived) << c.distance;
  }
}

TEST(ZombieAI, AKeptTargetIsDroppedOnlyWhenItDies) {
  ZombieWorld world(80, 40);
  // 40 units away, twice the default perception radius, so perception can't find this player again
  // and the target survives only by being kept.
  auto player = world.add_player("alice", {50, 0, 10});
  auto [zombie, ai] = world.add_zombie({10, 0, 10});
  ai->target = player;
  ai->change_state(ZombieState::PURSUING);
  // 20 ticks are 0.33 s, longer than the longest perception interval of 0.3 s, so at least one
  // perception falls within them.
  world.tick(20);  // perception runs; nobody within reach
  EXPECT_EQ(ai->target.get(), player);
  player->die();
  world.tick(20);
  EXPECT_EQ(ai->target.get(), nullptr);
  EXPECT_EQ(ai->zombie_state(), ZombieState::WANDERING);
}

TEST(ZombieAI, AGunshotEightyUnitsAwayBeatsAFootstepFiveAway) {
  ZombieWorld world(100, 20);
  auto shooter = world.add_player("shooter", {85, 0, 10});
  auto walker = world.add_player("walker", {10, 0, 10});
  auto [zombie, ai] = world.add_zombie({5, 0, 10});
  // Both sounds are emitted with the same two numbers, so the gunshot can win at 80 units against
  // 5 only through its type.
  world.map.emit_sound(Position{10, 0, 10}, "footstep", 1.0, 1.0, walker);
  world.map.emit_sound(Position{85, 0, 10}, "gunshot", 1.0, 1.0, shooter);
  const auto heard = ai->get_loudest_heard_stimulus();
  ASSERT_TRUE(heard.has_value());
  EXPECT_EQ(heard->sound_type, "gunshot");
  EXPECT_EQ(heard->source, shooter);
  // Perception: the walker is seen; the shooter, heard, is appended last;
  // the nearer walker is the target, and the shot is where to look.
  ai->time_since_perception_update = ai->perception_update_interval;
  world.tick();
  // The shooter is far outside the sight radius and gets into the list by being heard.
  ASSERT_EQ(ai->target_players.size(), 2u);
  EXPECT_EQ(ai->target_players.back(), shooter);
  EXPECT_EQ(ai->target.get(), walker);
  ASSERT_TRUE(ai->investigation_position.has_value());
  EXPECT_EQ(ai->investigation_position->x, 85.0);
}

// ---- Movement ------------------------------------------------------------------------

TEST(ZombieAIMovement, ArrivesOnlyInsideOneStep) {
  struct Case {
    double distance;
    bool arrives;
  };
  // One tick's walk, about 0.0167 units. Arrival needs a distance strictly below it: a goal
  // exactly one step away is not reached in this call.
  const double step = 1.0 * ZombieWorld::kStep;  // walking speed, no target
  for (const Case& c : {Case{step * 0.999, true}, Case{step, false}, Case{0.0, true}}) {
    ZombieWorld world;
    auto [zombie, ai] = world.add_zombie({10, 0, 10});
    // The height of 0.7 tells arrival from a plain step, and the case of distance 0 shows that
    // height doesn't count towards the distance.
    const Position goal{10 + c.distance, 0.7, 10};
    EXPECT_EQ(ai->move_towards_position(goal, ZombieWorld::kStep), c.arrives) << c.distance;
    if (c.arrives) {
      EXPECT_EQ(zombie->position, goal);
    } else {
      // The zombie already stands on the goal's x here, yet the call answers false; arrival is
      // left to a later call.
      EXPECT_DOUBLE_EQ(zombie->position.x, 10 + step);
      EXPECT_EQ(zombie->position.y, 0.0);  // only arrival takes the goal's height
    }
  }
}

TEST(ZombieAIMovement, BlockedStepSlidesAlongXThenTakesTheBestEscape) {
  // The match map's occupancy grid blocks cells under walls: a wall across
  // the zombie's way north-east blocks the straight step and the z slide.
  ZombieWorld world;
  // Placed 0.005 short of z = 11, so that even one small step north crosses into the next row of
  // cells.
  auto [zombie, ai] = world.add_zombie({10.5, 0, 10.995});
  const Position start = zombie->position;
  world.wall(5, 11.02, 15, 11.02);
  const Position goal{12.5, 0, 14.0};
  // Checks the setup: a step along z ends at 11.0117, in a blocked cell. If the grid left it free,
  // the zombie would walk straight on and the slide would go untested.
  ASSERT_FALSE(world.map.is_valid_position({start.x, 0, start.z + 0.0167}));
  EXPECT_FALSE(ai->move_towards_position(goal, ZombieWorld::kStep));
  // The slide along x never overshoots and keeps z.
  EXPECT_GT(zombie->position.x, start.x);
  EXPECT_EQ(zombie->position.z, start.z);
}

TEST(ZombieAIMovement, OneNoticePerHalfSecondPlusTheTwoSecondRepeat) {
  ZombieWorld world;
  auto [zombie, ai] = world.add_zombie({10, 0, 10});
  // The notice limit is kept in wall time and the repeat in monotonic time, so each is started
  // from its own clock.
  ai->last_movement_notification_time = world.clock.wall();
  ai->last_movement_sync_time = world.clock.monotonic();
  // Moves every tick for 1.9 s: notices at 0.5, 1.0, 1.5 (no repeat yet).
  for (int i = 0; i < 114; ++i) {
    world.clock.advance(ZombieWorld::kStep);
    ai->move_towards_position({40, 0, 10}, ZombieWorld::kStep);
    ai->sync_position_if_due();
  }
  EXPECT_EQ(world.count("server.moved_object"), 3u);
  // This counter follows movement notices only; it stays at 3 below while the repeats still
  // publish topics.
  EXPECT_EQ(ai->movement_notifications, 3);
  // Standing still: only the repeat, every 2 s.
  world.topics.clear();
  // With the 114 ticks before, this ends at about 5.73 s, after the second repeat and before a
  // third is due.
  for (int i = 0; i < 60 * 4 - 10; ++i) {  // 3.83 s: repeats at 2.0 and 4.0 s from the start
    world.clock.advance(ZombieWorld::kStep);
    ai->sync_position_if_due();
  }
  EXPECT_EQ(world.count("server.moved_object"), 2u);
  EXPECT_EQ(ai->movement_notifications, 3);
  ASSERT_FALSE(world.topics.empty());
  EXPECT_EQ(world.topics.back().kwargs.get_object<tessal::maps::Entity>("obj"), zombie);
  EXPECT_EQ(world.topics.back().kwargs.get_int("_id"), 5);
}

// Truncation is not floor: -1.7 gives -1, not -2, and -0.5 shares cell 0 with 0.5. Height is
// dropped. Code that turns positions into cells must round the same way to agree with this at
// negative coordinates.
TEST(ZombieAIMovement, GridCellTruncatesTowardZero) {
  EXPECT_EQ(gc::ZombieAI::position_to_grid({2.9, 5.0, -1.7}), (gc::GridPosition{2, -1}));
  EXPECT_EQ(gc::ZombieAI::position_to_grid({-0.5, 0.0, 0.5}), (gc::GridPosition{0, 0}));
}

// ---- Stuck recovery ------------------------------------------------------------------

TEST(ZombieAIStuck, CreepingPastTheThresholdIsProgressStandingIsStuckAfterThreeSeconds) {
  struct Case {
    double creep_per_tick;
    bool recovers;
  };
  // The creeping zombie gains about 0.00022 units a tick, 0.0398 over 180 ticks. Progress
  // therefore has to be summed over time; judged tick by tick, it would look like standing still.
  for (const Case& c : {Case{0.0, true}, Case{0.0199 / 180.0 * 2.0, false}}) {
    ZombieWorld world;
    auto [zombie, ai] = world.add_zombie({10, 0, 10});
    ai->change_state(ZombieState::PURSUING);
    auto* pursue = ai->behavior<gc::ZombiePursueBehavior>(ZombieState::PURSUING);
    int recoveries = 0;
    for (int i = 0; i < 180; ++i) {
      // A recovery shows itself by emptying the path, so the path is refilled before each call and
      // an empty one afterwards means that this call recovered.
      pursue->path = {zombie->position, {30, 0, 10}};
      zombie->position.x += c.creep_per_tick;
      ai->recover_if_stuck(ZombieWorld::kStep);
      if (pursue->path.empty()) ++recoveries;
    }
    // 180 ticks of 1/60 s sum to just under 3.0 s; the next one recovers.
    EXPECT_EQ(recoveries, 0);
    // Tick 181 takes the sum past 3 s: the standing zombie loses its path and the creeping one
    // keeps it.
    pursue->path = {zombie->position, {30, 0, 10}};
    ai->recover_if_stuck(ZombieWorld::kStep);
    EXPECT_EQ(pursue->path.empty(), c.recovers) << c.creep_per_tick;
  }
}

TEST(ZombieAIStuck, BoxedInZombieRecoversEveryThreeSecondsWarningOncePerTenSeconds) {
  ZombieWorld world;
  // A closed box of walls around one cell.
  world.wall(10, 10, 13, 10);
  world.wall(13, 10, 13, 13);
  world.wall(13, 13, 10, 13);
  world.wall(10, 13, 10, 10);
  auto player = world.add_player("alice", {30, 0, 30});
  LogCapture logs;
  auto [zombie, ai] = world.add_zombie({11.5, 0, 11.5});
  ai->target = player;
  ai->change_state(ZombieState::PURSUING);
  int recoveries = 0;
  auto* pursue = ai->behavior<gc::ZombiePursueBehavior>(ZombieState::PURSUING);
  // The pursuit itself is never ticked, so the zombie stays put and only the stuck timer advances.
  for (int i = 0; i < 60 * 21; ++i) {
    pursue->path = {zombie->position, {30, 0, 30}};
    pursue->current_path_time = 0.0;  // keep walking the fake route
    // tick() isn't used here, so the clock is moved by hand, in step with the time passed to the
    // agent; otherwise the ten seconds between warnings would not go by.
    world.clock.advance(ZombieWorld::kStep);
    ai->recover_if_stuck(ZombieWorld::kStep);
    if (pursue->path.empty()) ++recoveries;
  }
  // Each recovery takes 181 ticks, as the test above shows: six take 1086, and a seventh would
  // need 1267 of the 1260 run.
  EXPECT_EQ(recoveries, 6);  // at 3, 6, ..., 18 s
  // Recoveries at about 3, 6, 9, 12, 15 and 18 s; warnings at 3 and 15 s.
  EXPECT_EQ(logs->count("made no planar progress"), 2u);
}

// ---- Flight -----------------------------------------------------------------------------

TEST(ZombieAIInjured, FleesFiveSecondsAwayFromTheTargetThenPursues) {
  ZombieWorld world(80, 40);
  auto player = world.add_player("alice", {30, 0, 20});
  // The zombie stands 5 units from the player on the +x side and at the same z, so the flight has
  // no z part.
  auto [zombie, ai] = world.add_zombie({35, 0, 20});
  ai->target = player;
  ai->time_since_perception_update = -1000.0;  // no perception in this test
  ai->change_state(ZombieState::INJURED);
  // 299 ticks are 4.98 s and the two below make 5.02 s, so the five-second limit is bracketed with
  // a tick to spare for rounding.
  world.tick(299);
  EXPECT_EQ(ai->zombie_state(), ZombieState::INJURED);
  EXPECT_GT(zombie->position.x, 35.0 + 2.0);  // ran away along +x
  EXPECT_NEAR(zombie->position.z, 20.0, 1e-9);
  world.tick(2);
  EXPECT_EQ(ai->zombie_state(), ZombieState::PURSUING);
}

// ---- Horde following ----------------------------------------------------------------------

// The break-off is the horde's own pursuit test (commit distance 10, strict),
// so the hunting order, which follows at 10, never disagrees with it.
TEST(ZombieAIFollow, BreaksOffInsideTheHordesCommitDistanceButNotInsideReach) {
  struct Case {
    double distance;
    ZombieState state;
  };
  // 10.0 is not inside the strict limit, so that zombie keeps following, and at 3.0 the follower
  // leaves the break-off to others. Only 9.99 lies between the two bounds.
  for (const Case& c : {Case{9.99, ZombieState::PURSUING}, Case{10.0, ZombieState::FOLLOWING_HORDE},
                        Case{3.0, ZombieState::FOLLOWING_HORDE}}) {
    ZombieWorld world(80, 40);
    auto horde = gc::create_zombie_horde({}, &world.rng);
    auto player = world.add_player("alice", {20 + c.distance, 0, 20});
    auto [zombie, ai] = world.add_zombie({20, 0, 20});
    ASSERT_TRUE(horde->add_zombie(*ai));
    ai->target = player;
    ai->change_state(ZombieState::FOLLOWING_HORDE);
    auto* follow = ai->behavior<gc::ZombieFollowHordeBehavior>(ZombieState::FOLLOWING_HORDE);
    // The behaviour is updated directly, not through tick(), so neither perception nor another
    // state's update can change the state first.
    follow->update(*zombie, player, ZombieWorld::kStep);
    EXPECT_EQ(ai->zombie_state(), c.state) << c.distance;
  }
}

// ---- One death per zombie ------------------------------------------------------------------

TEST(ZombieAIDeath, TakeDamageTwiceReportsOneKill) {
  ZombieWorld world;
  auto horde = gc::create_zombie_horde({}, &world.rng);
  auto [zombie, ai] = world.add_zombie({10, 0, 10});
  ASSERT_TRUE(horde->add_zombie(*ai));
  // 150 damage against 100 health: the result is clamped to 0, not left at -50.
  ai->take_damage(150);
  EXPECT_EQ(ai->health, 0);
  EXPECT_FALSE(zombie->active);
  EXPECT_FALSE(zombie->is_alive);
  EXPECT_FALSE(horde->is_member(*ai));
  ASSERT_TRUE(horde->add_zombie(*ai));  // were it told again, it would leave again
  ai->take_damage(10);
  // Still a member, so the second blow didn't report the death to the horde again.
  EXPECT_TRUE(horde->is_member(*ai));
  ASSERT_EQ(world.count("server.zombie_damaged"), 1u);
  EXPECT_TRUE(world.topics.front().kwargs.get_bool("killed"));
  // No weapon was passed to take_damage(), and the topic then carries this word.
  EXPECT_EQ(world.topics.front().kwargs.get_string("weapon"), "unknown");
}

TEST(ZombieAIDeath, AZombieKilledByTheOtherRoadIgnoresTakeDamage) {
  ZombieWorld world;
  auto [zombie, ai] = world.add_zombie({10, 0, 10});
  zombie->die();  // the record's death, as a player's hit kills it
  ai->take_damage(500);
  EXPECT_EQ(world.count("server.zombie_damaged"), 0u);
  // The agent keeps its own health number, which the record's death doesn't touch. Whether a
  // zombie is dead must be read from the record, not from this number.
  EXPECT_EQ(ai->health, 100);
}

TEST(ZombieAIDeath, InjuredChanceOnlyStrictlyBelowThirtyPercent) {
  ZombieWorld world;
  // 0.0 is the lowest possible draw, so a chance that is rolled at all succeeds, and a zombie left
  // uninjured shows that there was no roll to win.
  tessal_core::ScriptedRng always({0.0});
  // Has to come before add_zombie(), which hands these services to the new agent.
  world.services.context.rng = &always;
  auto [zombie, ai] = world.add_zombie({10, 0, 10});
  ai->take_damage(70);  // exactly 30 left
  EXPECT_EQ(ai->zombie_state(), ZombieState::WANDERING);
  // 29 of 100 is the first whole value below the limit, and the same draw of 0.0 now injures.
  ai->take_damage(1);
  EXPECT_EQ(ai->zombie_state(), ZombieState::INJURED);
}

}  // namespace
}  // namespace game_server::testing
