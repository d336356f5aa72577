// The companion bot's agent on Velvet Reel: construction, the weapon cycle,
// points per hit, weapon choice, perception picks, follow/back-off/regroup
// distances, the revive reach, movement (step, snap, slides, a target in a
// wall, notices) and the path around a wall.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "game_server/game_components/bot_channel.hpp"
#include "support/mate_world.hpp"
#include "tessal/utils/topics.hpp"

namespace game_server {
namespace mate_ai_test {
namespace {

using game_components::MateCombatBehavior;
using game_components::MateState;
using testing::ground;
using testing::MateWorld;
using tessal::maps::Position;

constexpr double kTick = 1.0 / 60.0;

TEST(MateAgent, AccuracyIsClampedAndTheTablesAreCopied) {
  MateWorld w;
  struct Case {
    double given, kept;
  } cases[] = {{0.9, 0.7}, {-0.2, 0.0}, {0.5, 0.5}, {0.7, 0.7}};
  for (const auto& c : cases) {
    auto bot = w.bot({5, 0, 5}, c.given);
    EXPECT_DOUBLE_EQ(MateWorld::agent(bot).accuracy, c.kept) << c.given;
    auto lock = w.map->lock();
    w.map->players.pop_back();
    w.map->remove_entity(*bot);
  }
  auto bot = w.bot({5, 0, 5});
  auto& agent = MateWorld::agent(bot);
  EXPECT_EQ(agent.weapons_clip_ammo.at("m1911"), 8);
  EXPECT_EQ(agent.weapons_total_ammo.at("m1911"), 40);
  agent.weapons_clip_ammo["m1911"] = 0;
  EXPECT_EQ(game_components::WEAPON_CLIP_SIZES().at("m1911"), 8);
  EXPECT_EQ(agent.state, MateState::FOLLOWING_LEADER);
  EXPECT_TRUE(bot->is_bot);
}

TEST(MateAgent, BotChannelDropsSendsAndStartsMuted) {
  game_components::BotChannel channel("Mate", MapId{std::int64_t{3}}, nullptr, {});
  EXPECT_EQ(channel.nickname(), "Mate");
  EXPECT_EQ(channel.map_id(), MapId{std::int64_t{3}});
  EXPECT_TRUE(channel.is_muted);
  EXPECT_FALSE(channel.radio_enabled);
  EXPECT_EQ(channel.chat_channel(), "english");
  EXPECT_EQ(channel.killed_zombies + channel.downed_times + channel.revived_others + channel.played_times, 0);
  EXPECT_FALSE(channel.player);
  channel.send_data(0, tessal::utils::Json{{"action", "x"}});
  channel.send_wire(1, "{}", false);
  channel.disconnect();  // no match: nothing to leave, nothing raised
}

// The m1911's whole cycle on the agent's own tables: 8 shots, a reload that
// ends on the 91st tick, 40 shots in all, then the 180 s search that brings
// back 8 and 40. No leader and a zombie out of threat range, so the agent's
// own behaviours stay idle while its timers run.
TEST(MateAgent, TheM1911CyclesThroughReloadsAndTheSearch) {
  MateWorld w;
  auto bot = w.bot({10, 0, 20}, 0.0);
  auto zombie = w.zombie("zombie_1", {17, 0, 20}, 1000000);
  auto& agent = MateWorld::agent(bot);
  auto lock = w.map->lock();
  int shots = 0;
  int ticks_since_reload = -1;
  bool checked_reload = false;
  for (int tick = 0; tick < 60 * 60 && shots < 40; ++tick) {
    const auto before = agent.weapons_clip_ammo["m1911"];
    const bool reloading = agent.weapons_reload_cooldown.count("m1911") > 0;
    agent.shoot_at(zombie, "m1911");
    if (agent.weapons_clip_ammo["m1911"] < before) {
      ++shots;
      const double wait = agent.weapons_cooldown["m1911"];
      EXPECT_GE(wait, 0.3 + 0.1);  // the m1911's use interval plus the reaction time
      EXPECT_LE(wait, 0.3 + 0.4);
    }
    if (!reloading && agent.weapons_reload_cooldown.count("m1911") > 0) {
      EXPECT_EQ(shots % 8, 0) << "a reload starts only on an empty magazine";
      EXPECT_DOUBLE_EQ(agent.weapons_reload_cooldown["m1911"], 1.5);
      ticks_since_reload = 0;
    }
    agent.update(kTick);
    if (ticks_since_reload >= 0) {
      ++ticks_since_reload;
      if (agent.weapons_reload_cooldown.count("m1911") == 0) {
        if (!checked_reload) {
          EXPECT_EQ(ticks_since_reload, 91);
          EXPECT_EQ(agent.weapons_clip_ammo["m1911"], 8);
          EXPECT_EQ(agent.weapons_total_ammo["m1911"], 32);
          checked_reload = true;
        }
        ticks_since_reload = -1;
      }
    }
  }
  ASSERT_EQ(shots, 40);
  EXPECT_TRUE(checked_reload);
  EXPECT_EQ(agent.weapons_total_ammo["m1911"], 0);
  // Let the last wait run out, then the empty magazine and empty total start the search.
  for (int i = 0; i < 60; ++i) agent.update(kTick);
  agent.shoot_at(zombie, "m1911");
  ASSERT_DOUBLE_EQ(agent.weapons_out_of_ammo_cooldown["m1911"], 180.0);
  int ticks = 0;
  while (agent.weapons_out_of_ammo_cooldown.count("m1911") > 0 && ticks < 20000) {
    agent.shoot_at(zombie, "m1911");
    EXPECT_EQ(agent.weapons_clip_ammo["m1911"], 0) << "nothing fires while searching";
    agent.update(kTick);
    ++ticks;
  }
  EXPECT_NEAR(ticks, 10800, 1);
  EXPECT_EQ(agent.weapons_clip_ammo["m1911"], 8);
  EXPECT_EQ(agent.weapons_total_ammo["m1911"], 40);
}

TEST(MateAgent, TheKnifeRefillsAtOnceAndNeverReloads) {
  MateWorld w;
  auto bot = w.bot({10, 0, 20}, 0.0);
  auto zombie = w.zombie("zombie_1", {11, 0, 20}, 1000000);
  auto& agent = MateWorld::agent(bot);
  auto lock = w.map->lock();
  agent.shoot_at(zombie, "knife");
  EXPECT_EQ(agent.weapons_clip_ammo["knife"], 0);
  EXPECT_DOUBLE_EQ(agent.weapons_cooldown["knife"], 0.29);  // its use interval, no reaction time for a blade
  agent.shoot_at(zombie, "knife");
  EXPECT_EQ(agent.weapons_clip_ammo["knife"], 1);
  EXPECT_EQ(agent.weapons_reload_cooldown.count("knife"), 0u);
}

// Points per hit: the damage, doubled under double points, the zombie's whole
// health under insta-kill, and no kill bonus (a kill pays its damage only).
TEST(MateAgent, PointsPerHit) {
  struct Case {
    bool double_points, instakill;
    int health;
    std::int64_t points;
    bool killed;
  } cases[] = {
      {false, false, 1000, 30, false},  // every draw 0.0: the m1911's least damage
      {true, false, 1000, 60, false},
      {false, true, 100, 100, true},
      {true, true, 100, 200, true},
      {false, false, 30, 30, true},  // the kill pays the damage, nothing more
  };
  for (const auto& c : cases) {
    tessal_core::ScriptedRng rng;
    MateWorld w(&rng);
    auto bot = w.bot({10, 0, 20}, 0.5);
    auto zombie = w.zombie("zombie_1", {12, 0, 20}, c.health);
    rng.push(0.0);  // from here every draw is 0.0: a hit (roll 0.0) with the least damage
    auto lock = w.map->lock();
    w.map->dowblepoints = c.double_points;
    w.map->instakill = c.instakill;
    const auto before = bot->points;
    MateWorld::agent(bot).shoot_at(zombie, "m1911");
    EXPECT_EQ(bot->points - before, c.points) << c.double_points << c.instakill;
    EXPECT_EQ(!zombie->is_alive, c.killed);
    EXPECT_EQ(bot->killed_zombies, c.killed ? 1 : 0);
  }
}

// The bot's kills reach the round's statistics like a human's.
TEST(MateAgent, KillsAreListedWhenTheRoundFinishes) {
  tessal_core::ScriptedRng rng;
  MateWorld w(&rng);
  w.human("ana", {8, 0, 20});
  auto bot = w.bot({10, 0, 20}, 0.5);
  auto zombie = w.zombie("zombie_1", {12, 0, 20}, 10);
  rng.push(0.0);
  testing::TopicRecorder rounds(w.world.bus, {"server.finish-round"});
  auto lock = w.map->lock();
  MateWorld::agent(bot).shoot_at(zombie, "m1911");
  ASSERT_FALSE(zombie->is_alive);
  w.map->finish_round();
  ASSERT_EQ(rounds.count("server.finish-round"), 1u);
  EXPECT_EQ(rounds.of("server.finish-round")[0].get_string("stats"), "\nana: 0\nMate (AI): 1");
}

TEST(MateAgent, KnifeOrGun) {
  MateWorld w;
  auto bot = w.bot({10, 0, 20});
  auto& agent = MateWorld::agent(bot);
  struct Case {
    std::vector<std::string> weapons;
    double distance;
    bool reloading;
    const char* chosen;
  } cases[] = {
      {{"knife", "m1911"}, 2.0, false, "knife"},   {{"knife", "m1911"}, 2.5, false, "knife"},
      {{"knife", "m1911"}, 3.0, false, "m1911"},   {{"knife", "m1911"}, 6.0, true, "knife"},
      {{"m1911"}, 6.0, true, "m1911"},             {{"sword"}, 3.0, false, "knife"},
      {{"knife", "m1911", "ak47"}, 3.0, false, "ak47"}, {{"m1911", "m14", "cz75"}, 1.0, false, "cz75"},
  };
  for (const auto& c : cases) {
    bot->weapons = c.weapons;
    agent.weapons_reload_cooldown.clear();
    if (c.reloading) agent.weapons_reload_cooldown["m1911"] = 1.0;
    EXPECT_EQ(MateCombatBehavior::choose_weapon(*bot, agent, c.distance), c.chosen) << c.distance;
  }
}

// Who the look around picks: the first living human leads, the first downed
// human nobody revives is the one to revive, and the enemy is the nearest
// seen zombie within 6 of the bot or of the leader.
TEST(MateAgent, PerceptionPicks) {
  {
    MateWorld w;
    auto bot = w.bot({10, 0, 20});
    auto a = w.human("a", {12, 0, 20});
    auto b = w.human("b", {14, 0, 20});
    auto c = w.human("c", {16, 0, 20});
    auto lock = w.map->lock();
    a->die();
    a->is_reviving = true;
    c->die();
    MateWorld::agent(bot)._update_perception();
    EXPECT_EQ(MateWorld::agent(bot).leader, b);
    EXPECT_EQ(MateWorld::agent(bot).downed_player, c);
  }
  struct Zed {
    Position at;
    bool dead = false;
  };
  struct Case {
    const char* what;
    Position bot, leader;
    std::vector<Zed> zombies;
    std::optional<std::size_t> enemy;
  } cases[] = {
      {"nearer of 4 and 5", {10, 0, 20}, {10, 0, 37}, {{{10, 0, 25}}, {{14, 0, 20}}}, 1},
      {"8 from the bot, 5 from the leader", {10, 0, 20}, {10, 0, 33}, {{{10, 0, 28}}}, 0},
      {"8 from the bot, 9 from the leader", {10, 0, 20}, {10, 0, 37}, {{{10, 0, 28}}}, std::nullopt},
      {"12 from the bot is never seen", {10, 0, 20}, {10, 0, 33}, {{{10, 0, 32}}}, std::nullopt},
      {"a dead zombie is never chosen", {10, 0, 20}, {10, 0, 37}, {{{12, 0, 20}, true}, {{14, 0, 20}}}, 1},
      {"behind a wall", {17, 0, 15}, {10, 0, 37}, {{{22, 0, 15}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    MateWorld w;
    auto bot = w.bot(c.bot);
    w.human("lead", c.leader);
    std::vector<std::shared_ptr<game_components::Zombie>> zombies;
    for (const auto& z : c.zombies) {
      zombies.push_back(w.zombie("zombie_" + std::to_string(zombies.size()), z.at));
      if (z.dead) zombies.back()->is_alive = false;
    }
    auto lock = w.map->lock();
    auto& agent = MateWorld::agent(bot);
    agent._update_perception();
    if (c.enemy) {
      EXPECT_EQ(agent.enemy.lock(), zombies[*c.enemy]) << c.what;
    } else {
      EXPECT_FALSE(agent.enemy.lock()) << c.what;
    }
  }
}

// Follow distances with the leader at (10, 0, 20) and the bot `d` east of it:
// +1 the bot walks away (to 6.0), -1 it walks to the leader, 0 it stays.
TEST(MateAgent, FollowBackOffAndRegroupDistances) {
  struct Case {
    bool standing;
    double d;
    int direction;
  } cases[] = {
      {true, 4.9, +1}, {true, 5.0, 0},  {true, 6.0, 0},  {true, 7.0, 0}, {true, 7.1, -1},
      {true, 0.0, +1},  // on the leader's spot: backs off along +x
      {false, 3.5, 0}, {false, 3.6, -1}, {false, 4.9, -1},
  };
  for (const auto& c : cases) {
    MateWorld w;
    const Position leader{10, 0, 20};
    auto bot = w.bot({leader.x + c.d, 0, leader.z});
    auto human = w.human("lead", leader);
    auto lock = w.map->lock();
    auto& agent = MateWorld::agent(bot);
    agent.leader = human;
    if (c.standing) {
      agent._follow_behavior._last_leader_pos = leader;
      agent._follow_behavior._stationary_time = 1.5;
    }
    const double x = bot->position.x;
    agent._follow_behavior.update(*bot, kTick);
    const double moved = bot->position.x - x;
    if (c.direction == 0) {
      EXPECT_EQ(moved, 0.0) << c.standing << " " << c.d;
    } else {
      EXPECT_NEAR(moved, c.direction * 3.5 * kTick, 1e-9) << c.standing << " " << c.d;
    }
    EXPECT_DOUBLE_EQ(bot->position.z, leader.z);
  }
}

TEST(MateAgent, ReviveReach) {
  for (const double d : {3.5, 3.51}) {
    MateWorld w;
    auto human = w.human("down", {10, 0, 20});
    auto bot = w.bot({10 + d, 0, 20});
    auto lock = w.map->lock();
    human->die();
    auto& agent = MateWorld::agent(bot);
    agent.downed_player = human;
    agent.state = MateState::REVIVING;
    agent._revive_behavior.update(*bot, kTick);
    if (d <= 3.5) {
      EXPECT_TRUE(human->is_alive);
      EXPECT_DOUBLE_EQ(bot->position.x, 10 + d);
    } else {
      EXPECT_FALSE(human->is_alive);
      EXPECT_LT(bot->position.x, 10 + d);
    }
    // Back on their feet: the next revive tick hands control back.
    human->revive(true);
    agent._revive_behavior.update(*bot, kTick);
    EXPECT_FALSE(agent.downed_player);
    EXPECT_EQ(agent.state, MateState::FOLLOWING_LEADER);
  }
}

TEST(MateAgent, StepsSnapsOnlyOntoValidTargetsAndNeverEntersAWall) {
  MateWorld w;
  auto bot = w.bot({5, 0, 5});
  auto& agent = MateWorld::agent(bot);
  auto lock = w.map->lock();
  EXPECT_FALSE(agent.move_towards_position({15, 0, 5}, kTick));
  EXPECT_NEAR(bot->position.x, 5 + 3.5 / 60.0, 1e-12);
  const Position near{bot->position.x + 0.05, 0, 5};
  EXPECT_TRUE(agent.move_towards_position(near, kTick));
  EXPECT_EQ(bot->position, near);

  // A target in the foyer's east wall, closer than one step: refused as a
  // place to stand; the bot ends on a valid spot short of it.
  const Position in_wall{20, 0, 15};
  ASSERT_FALSE(w.map->is_valid_position(in_wall));
  const auto start = w.map->get_closest_valid_position({19, 0, 15});
  ASSERT_TRUE(start);
  w.map->update_entity_position(bot, *start);
  EXPECT_FALSE(agent.move_towards_position(in_wall, 1.0));
  EXPECT_NE(bot->position, in_wall);
  EXPECT_TRUE(w.map->is_valid_position(bot->position));
}

TEST(MateAgent, ACornerStopsTheBotDeadWithoutANotice) {
  MateWorld w;
  const auto start = w.map->get_closest_valid_position({1, 0, 1});
  ASSERT_TRUE(start);
  auto bot = w.bot(*start);
  auto& agent = MateWorld::agent(bot);
  testing::TopicRecorder moves(w.world.bus, {"server.moved_object"});
  auto lock = w.map->lock();
  for (int i = 0; i < 120; ++i) {
    agent.move_towards_position({-5, 0, -5}, kTick);
    ASSERT_TRUE(w.map->is_valid_position(bot->position));
  }
  const Position stuck = bot->position;
  w.world.clock.advance(1.0);
  moves.clear();
  EXPECT_FALSE(agent.move_towards_position({-5, 0, -5}, kTick));
  EXPECT_EQ(bot->position, stuck);
  EXPECT_EQ(moves.count("server.moved_object"), 0u);
}

TEST(MateAgent, MovementNoticesAreThrottled) {
  MateWorld w;
  auto bot = w.bot({5, 0, 5});
  auto& agent = MateWorld::agent(bot);
  testing::TopicRecorder moves(w.world.bus, {"server.moved_object"});
  auto lock = w.map->lock();
  agent.move_towards_position({15, 0, 5}, kTick);
  EXPECT_EQ(moves.count("server.moved_object"), 1u);
  w.world.clock.advance(0.1);
  agent.move_towards_position({15, 0, 5}, kTick);
  EXPECT_EQ(moves.count("server.moved_object"), 1u);
  w.world.clock.advance(0.17);
  agent.move_towards_position({15, 0, 5}, kTick);
  ASSERT_EQ(moves.count("server.moved_object"), 2u);
  const auto last = moves.of("server.moved_object").back();
  EXPECT_EQ(last.get_object<game_components::Player>("obj"), bot);
  EXPECT_EQ(last.get_json("_id"), 2);
}

// A target behind a wall: the bot walks the path through the open door,
// every step valid and clear of walls, and arrives.
TEST(MateAgent, WalksAroundAWallThroughTheDoor) {
  MateWorld w;
  w.open_doors_to("screen_one");
  auto bot = w.bot({15, 0, 15});
  auto& agent = MateWorld::agent(bot);
  const Position target{25, 0, 15};
  auto lock = w.map->lock();
  ASSERT_FALSE(w.map->has_direct_path(bot->position, target));
  bool arrived = false;
  for (int tick = 0; tick < 60 * 20 && !arrived; ++tick) {
    const Position before = bot->position;
    arrived = agent.move_towards_position(target, kTick);
    ASSERT_TRUE(w.map->is_valid_position(bot->position)) << tick;
    ASSERT_TRUE(w.map->has_direct_path(before, bot->position)) << tick;
    w.world.clock.advance(kTick);
  }
  EXPECT_TRUE(arrived);
  EXPECT_LT(ground(bot->position, target), 1e-9) << bot->position.x << "," << bot->position.z;
}

// A downed teammate never moves, so nothing but the bot itself can tell it
// that the route it holds has gone bad. Here the route runs into the foyer's
// east wall (as one whose leg cuts a wall end's blocked cell does): the bot
// slides along the wall until it can go no farther, stands for 2 s, plans
// again and goes through the door, and the revive comes well inside 15 s.
TEST(MateAgent, ABotHeldByItsRouteOnTheWayToARevivePlansAgain) {
  MateWorld w;
  w.open_doors_to("screen_one");
  auto lock = w.map->lock();
  auto human = w.human("down", {25, 0, 10});
  auto bot = w.bot({15, 0, 20});
  human->die();
  auto& agent = MateWorld::agent(bot);
  agent.downed_player = human;
  agent.state = MateState::REVIVING;
  const Position through_the_wall{25, 0, 22};
  ASSERT_FALSE(w.map->has_direct_path(bot->position, through_the_wall));
  agent.path = {through_the_wall, human->position};
  agent.path_target = human->position;
  agent.next_replan = 0.0;  // free to plan: only a reason is missing
  double revived_after = -1.0;
  for (int tick = 1; tick <= 60 * 15; ++tick) {
    agent._revive_behavior.update(*bot, kTick);
    w.world.clock.advance(kTick);
    ASSERT_TRUE(w.map->is_valid_position(bot->position)) << tick;
    if (human->is_alive) {
      revived_after = tick * kTick;
      break;
    }
  }
  EXPECT_GT(revived_after, 0.0) << "the bot stopped at " << bot->position.x << "," << bot->position.z;
}

// A blocked cell that no wall segment covers (as a wall's end marks one)
// lies on the straight way to a downed teammate. The grid route goes round
// it, but its smoothing tests only wall segments, so its one leg runs
// straight through the cell, where every step is refused: the leg must be
// split at a free cell beside it, or the bot stands there for good, planning
// the same leg again and again.
TEST(MateAgent, ALegThroughABlockedCellIsSplitAroundIt) {
  MateWorld w;
  auto lock = w.map->lock();
  const Position from{4.5, 0, 20.5};
  const Position down_at{16.5, 0, 20.5};
  for (double x = from.x; x <= down_at.x; x += 0.25) ASSERT_TRUE(w.map->is_valid_position({x, 0, 20.5})) << x;
  auto block = std::make_shared<tessal::maps::Entity>("block", Position{10.5, 0, 20.5},
                                                      std::set<std::string>{"obstacle"});
  w.map->add_entity(block);
  ASSERT_FALSE(w.map->is_valid_position({10.5, 0, 20.5}));
  ASSERT_TRUE(w.map->has_direct_path(from, down_at));
  auto human = w.human("down", down_at);
  auto bot = w.bot(from);
  human->die();
  auto& agent = MateWorld::agent(bot);
  agent.downed_player = human;
  agent.state = MateState::REVIVING;
  double revived_after = -1.0;
  for (int tick = 1; tick <= 60 * 15; ++tick) {
    agent._revive_behavior.update(*bot, kTick);
    w.world.clock.advance(kTick);
    ASSERT_TRUE(w.map->is_valid_position(bot->position)) << tick;
    if (human->is_alive) {
      revived_after = tick * kTick;
      break;
    }
  }
  EXPECT_GT(revived_after, 0.0) << "the bot stopped at " << bot->position.x << "," << bot->position.z;
  EXPECT_LT(revived_after, 15.0);
}

}  // namespace
}  // namespace mate_ai_test
}  // namespace game_server
