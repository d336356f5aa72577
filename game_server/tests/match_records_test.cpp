// The player and zombie records on test time: going down and reviving, the
// revive window and the health perk as delayed calls, the shared voice-line
// cooldown and kill lines, the hits a zombie takes and refuses, facing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game_server/game_components/players.hpp"
#include "game_server/game_components/zombie_agent.hpp"
#include "support/log_capture.hpp"
#include "support/match_fixture.hpp"

namespace game_server {
namespace {

using game_components::HurtResult;
using game_components::Player;
using tessal::maps::Position;
using game_components::Zombie;
using testing::MatchWorld;
using testing::TestMap;
using testing::TopicRecorder;

// Replaces the game-over rule with a plain counter, so a test can tell how often the end of a
// revive window asks for it, and no real verdict or notice gets in the way.
class CountingMap : public TestMap {
 public:
  using TestMap::TestMap;
  void check_game_over() override { ++game_over_tests; }
  int game_over_tests = 0;
};

// Member order matters: world is built first because map takes its services and topics takes its
// bus, and it is destroyed last. gtest builds a fresh fixture for each test, so clock, timers and
// recorded topics start anew.
struct Records : ::testing::Test {
  MatchWorld world;
  // Shared ownership lets the helpers hand out records tied to this map, while zombies take the
  // raw pointer from get() and so rely on the fixture keeping the map alive.
  std::shared_ptr<CountingMap> map = std::make_shared<CountingMap>(60.0, 40.0, world.services());
  TopicRecorder topics{world.bus,
                       {"server.player_killed", "server.player_alive", "server.dialog", "server.zombie_damaged"}};

  // Hands back just the record. The channel made by join lives on through the map, which is why a
  // test that wants the record freed has to clear the map's players as well as its own pointer.
  std::shared_ptr<Player> player(const std::string& name = "ana", Position at = {10.0, 0.0, 10.0}) {
    auto channel = testing::join(*map, name, at);
    return channel->player;
  }
  // The position is set before add_entity, so the map takes in a zombie that already stands at its
  // place. The record refers to the map by raw pointer.
  std::shared_ptr<Zombie> zombie(int health = 60, Position at = {12.0, 0.0, 10.0}) {
    auto z = std::make_shared<Zombie>(health, 0.8, map->id, map.get());
    z->name = "zombie_" + std::to_string(map->next_zombie_number());
    z->position = at;
    map->add_entity(z);
    return z;
  }
  // Reduces the recorded dialog notices to their line names in publishing order, so a test can
  // compare the whole sequence and notice an extra line as well as a missing one.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& kw : topics.of("server.dialog")) out.push_back(kw.get_string("dlg"));
    return out;
  }
};

TEST_F(Records, ANewRecordHasItsStartingLoadoutAndOwnTables) {
  Player a;
  Player b;
  EXPECT_EQ(a.health, 60);
  EXPECT_EQ(a.max_health, 60);
  EXPECT_EQ(a.base_health, 60);
  EXPECT_EQ(a.gender, "male");
  EXPECT_EQ(a.weapons, (std::vector<std::string>{"knife", "m1911"}));
  EXPECT_EQ(a.weapon_states.at("m1911"), (game_components::AmmoState{8, 80}));
  EXPECT_TRUE(a.has_tag("player"));
  EXPECT_TRUE(a.has_tag("damageable"));
  EXPECT_EQ(a.name_, "");
  // Changing a's weapon list and ammunition must leave b as it was; a table shared between records
  // would show up here as three weapons or a magazine of 1.
  a.weapons.push_back("m14");
  a.weapon_states["m1911"].magazine = 1;
  EXPECT_EQ(b.weapons.size(), 2u);
  EXPECT_EQ(b.weapon_states.at("m1911").magazine, 8);
}

TEST_F(Records, StatusAndGridMoves) {
  // Coordinates are cut toward zero: -0.9 becomes 0 and 5.99 becomes 5. Rounding down would have
  // given "-1, 5".
  auto p = player("ana", {-0.9, 0.0, 5.99});
  EXPECT_EQ(p->get_player_status(), (std::pair<std::string, bool>{"0, 5", true}));
  p->position = {12.7, 0.0, 3.2};
  EXPECT_EQ(p->get_player_status().first, "12, 3");
  // A step covers one unit and "up" raises z, so 3.2 becomes 4.2.
  EXPECT_TRUE(p->move("up"));
  EXPECT_DOUBLE_EQ(p->position.z, 4.2);
  EXPECT_TRUE(p->move("sideways"));  // the unchanged position is tested and accepted
  p->position = {0.5, 0.0, 0.5};
  EXPECT_FALSE(p->move("left"));  // off the map
  EXPECT_DOUBLE_EQ(p->position.x, 0.5);
  // A downed player is refused a step that would otherwise stay on the map.
  p->die();
  EXPECT_FALSE(p->move("right"));
  // This record never joined a map, so there is nothing to test a step against and the move is
  // refused.
  Player loose;
  EXPECT_FALSE(loose.move("up"));
}

TEST_F(Records, FacingIsDegreesWrappedOnEveryWrite) {
  Player p;
  // The result lies in [0, 360). 725.5 loses two turns and gives 5.5, and -10 gains one and gives
  // 350. The case -1e-20 is the trap: adding 360 to it rounds to exactly 360.0 in a double, so the
  // wrap has to turn that into 0.
  const struct {
    double in;
    double out;
  } cases[] = {{0.0, 0.0}, {90.0, 90.0}, {360.0, 0.0}, {-10.0, 350.0}, {725.5, 5.5}, {-720.0, 0.0}, {-1e-20, 0.0}};
  for (const auto& c : cases) {
    p.set_facing_theta(c.in);
    EXPECT_DOUBLE_EQ(p.facing_theta(), c.out) << c.in;
    EXPECT_GE(p.facing_theta(), 0.0);
    EXPECT_LT(p.facing_theta(), 360.0);
  }
  // A finite value goes in first, so that the two writes after it can be seen to change nothing:
  // NaN and infinity have no angle to wrap to and are dropped.
  p.set_facing_theta(45.0);
  p.set_facing_theta(std::numeric_limits<double>::quiet_NaN());
  p.set_facing_theta(std::numeric_limits<double>::infinity());
  EXPECT_EQ(p.facing_theta(), 45.0);
  p.reset();
  EXPECT_EQ(p.facing_theta(), 0.0);
}

TEST_F(Records, DieThenReviveAt29And30Seconds) {
  auto p = player();
  p->dialog_("hello");  // the cooldown runs, and "revive_down" still plays
  p->die();
  EXPECT_FALSE(p->is_alive);
  EXPECT_TRUE(p->has_tag("dead"));
  EXPECT_EQ(p->downed_times, 1);
  ASSERT_EQ(topics.count("server.player_killed"), 1u);
  EXPECT_EQ(topics.of("server.player_killed")[0].get_string("player"), "ana");
  EXPECT_EQ(lines(), (std::vector<std::string>{"hello", "revive_down"}));

  // At 29 s the unforced revive is turned down without a notice; the same call succeeds once the
  // full 30 s have passed, so the limit itself is included.
  world.advance(29.0);
  p->revive();
  EXPECT_FALSE(p->is_alive);
  EXPECT_EQ(topics.count("server.player_alive"), 0u);

  world.advance(1.0);
  // The perk and the extra weapon are given while down, so that the checks below can show the
  // revive taking both away.
  p->perk_revive = true;
  p->weapons.push_back("m14");
  p->revive();
  EXPECT_TRUE(p->is_alive);
  EXPECT_FALSE(p->has_tag("dead"));
  EXPECT_TRUE(p->is_reviving);
  EXPECT_FALSE(p->perk_revive);
  EXPECT_EQ(p->weapons, (std::vector<std::string>{"knife", "m1911"}));
  EXPECT_EQ(p->health, p->base_health);
  EXPECT_EQ(topics.count("server.player_alive"), 1u);
  EXPECT_EQ(lines().back(), "revive_up");
}

TEST_F(Records, ReviveWindowRestartsAndItsEndRunsTheGameOverTest) {
  auto p = player();
  p->die();
  // Passing true skips the 30 s wait, since no time has passed since die().
  p->revive(true);
  EXPECT_TRUE(p->is_reviving);
  world.advance(6.0);
  p->die();
  p->revive(true);  // a new window: the first one's end is cancelled
  // The first window would end at 10 s and the second, opened at 6 s, ends at 16 s. This step
  // reaches 11 s, past the first end, and the next two reach 15.99 s and 16 s.
  world.advance(5.0);
  EXPECT_TRUE(p->is_reviving) << "the first window's end must not close the second";
  // Neither die() nor revive() on the record asks for the game-over test; the count rises when the
  // window ends.
  EXPECT_EQ(map->game_over_tests, 0);
  world.advance(4.99);
  EXPECT_TRUE(p->is_reviving);
  world.advance(0.01);
  EXPECT_FALSE(p->is_reviving);
  EXPECT_EQ(map->game_over_tests, 1);
  // Nothing is left waiting: the second call has run and the first was cancelled rather than left
  // in the queue.
  EXPECT_EQ(world.timers.pending(), 0u);
}

TEST_F(Records, ARecordGoneBeforeItsWindowEndsIsLeftAlone) {
  auto p = player();
  p->revive(true);
  // The record is held through its channel in players, by the map's entities and by p. All three
  // have to let go before the window's end falls due.
  map->players.clear();
  map->remove_entity(*p);
  p.reset();
  world.advance(10.0);  // must not touch the freed record
  EXPECT_EQ(map->game_over_tests, 0);
}

TEST_F(Records, IronbrewAfterThirtySecondsOnlyForALivingOwner) {
  auto p = player();
  p->perk_ironbrw = true;
  p->enable_ironbrew();
  // The delay is 30 s: nothing has changed at 29.9 s, and at 30.0 s both the maximum and the
  // current health go to 100.
  world.advance(29.9);
  EXPECT_EQ(p->max_health, 60);
  world.advance(0.1);
  EXPECT_EQ(p->max_health, 100);
  EXPECT_EQ(p->health, 100);

  auto q = player("bo");
  q->perk_ironbrw = true;
  q->enable_ironbrew();
  world.advance(10.0);
  q->die();
  // 10 s and 20 s make the 30 s, so the call comes due while the owner is down and must leave the
  // maximum at 60.
  world.advance(20.0);
  EXPECT_EQ(q->max_health, 60);

  auto r = player("cy");
  r->perk_ironbrw = true;
  r->enable_ironbrew();
  // The forced revive comes at 5 s and the delayed call at 30 s. The owner is alive by then, so it
  // is the lost perk that keeps the maximum at 60.
  world.advance(5.0);
  r->revive(true);  // the perk is lost with the reset
  world.advance(25.0);
  EXPECT_EQ(r->max_health, 60);
}

TEST_F(Records, VoiceLinesShareOneCooldown) {
  auto p = player();
  p->dialog_("a");
  // Both lines at 10 s are refused, and a refusal doesn't restart the cooldown: had it done so,
  // "e" at 16 s would be just 6 s after "b" and be refused too.
  world.advance(10.0);
  p->dialog_("b");
  p->interactive("c");
  world.advance(5.0);
  p->dialog_("d");  // exactly 15 s: still inside
  world.advance(1.0);
  p->interactive("e");
  // "e" has just restarted the cooldown, yet "f" plays at the same moment because the second
  // argument overrides it.
  p->dialog_("f", true);
  EXPECT_EQ(lines(), (std::vector<std::string>{"a", "e", "f"}));
  EXPECT_EQ(p->dialog, "f");
}

TEST_F(Records, KillLines) {
  // A line comes at 5 and 10 kills, not at 4 or 6. A recent hit wins over the rest, even at health
  // 10. After that, health 30 gives kill_close, while 31 leaves the choice to the weapon: knife
  // and sword give kill_knife, and m1911 gives kill_headshot.
  const struct {
    std::int64_t kills;
    std::string weapon;
    int health;
    bool recently_hit;
    std::string line;  // empty: none
  } cases[] = {
      {5, "knife", 31, false, "kill_knife"},   {5, "knife", 30, false, "kill_close"},
      {5, "sword", 80, false, "kill_knife"},   {5, "m1911", 60, false, "kill_headshot"},
      {5, "corvane", 10, true, "kill_damaged"}, {10, "knife", 60, true, "kill_damaged"},
      {4, "m1911", 60, false, ""},             {6, "m1911", 60, false, ""},
  };
  for (const auto& c : cases) {
    topics.clear();
    // A new player for each case means that no earlier voice line of its own can hold this one
    // back.
    auto p = player("p" + std::to_string(c.kills) + c.weapon);
    world.advance(20.0);
    p->killed_zombies = c.kills;
    p->health = c.health;
    // A hit 14.9 s ago still counts as recent, whereas a last attack at 0.0 does not.
    p->last_attack = c.recently_hit ? world.clock.monotonic() - 14.9 : 0.0;
    p->check_dialogs(c.weapon);
    const auto got = lines();
    if (c.line.empty()) {
      EXPECT_TRUE(got.empty()) << c.kills << " " << c.weapon;
    } else {
      EXPECT_EQ(got, std::vector<std::string>{c.line}) << c.kills << " " << c.weapon;
    }
  }
}

TEST_F(Records, HurtCases) {
  testing::LogCapture log;
  auto p = player("ana", {0.0, 0.0, 0.0});

  // The height of 5 must not count. With it the distance would be about 25.5 and the hit would be
  // refused; on the ground it is exactly 25, which is still accepted.
  auto z = zombie(60, {25.0, 5.0, 0.0});  // exactly 25.0 on the ground plane
  EXPECT_EQ(z->hurt(25, *p, "m1911"), HurtResult::hit);
  EXPECT_EQ(z->health, 35);
  auto hits = topics.of("server.zombie_damaged");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_FALSE(hits[0].get_bool("killed"));
  EXPECT_EQ(hits[0].get_object<Player>("player"), p);
  EXPECT_EQ(p->killed_zombies, 0);

  // The log line rounds to two decimals, so it reads 25.00 although the refused distance is
  // slightly above 25.
  auto far = zombie(60, {25.0, 0.0, 0.3});  // 25.0018
  EXPECT_EQ(far->hurt(100, *p, "m14"), HurtResult::refused);
  EXPECT_EQ(far->health, 60);
  EXPECT_TRUE(log->contains("Possible cheat rejected: Player ana tried to hit zombie " + far->name +
                            " from distance 25.00"));

  // Damage of 100 against 60 health must leave 0, not -40. The sword counts as melee like the
  // knife, and corvane goes to the gun kills.
  const struct {
    std::string weapon;
    int damage;
    bool melee;
  } kills[] = {{"knife", 100, true}, {"sword", 60, true}, {"corvane", 60, false}};
  for (const auto& k : kills) {
    topics.clear();
    auto victim = zombie(60, {3.0, 0.0, 0.0});
    // The same player makes all three kills, so the counters are compared with their values before
    // the hit.
    const auto melee_before = p->melee_kills;
    const auto gun_before = p->gun_kills;
    EXPECT_EQ(victim->hurt(k.damage, *p, k.weapon), HurtResult::killed) << k.weapon;
    EXPECT_EQ(victim->health, 0);
    EXPECT_TRUE(victim->has_tag("dead"));
    EXPECT_EQ(p->melee_kills - melee_before, k.melee ? 1 : 0);
    EXPECT_EQ(p->gun_kills - gun_before, k.melee ? 0 : 1);
    ASSERT_EQ(topics.count("server.zombie_damaged"), 1u);
    EXPECT_TRUE(topics.of("server.zombie_damaged")[0].get_bool("killed"));
    // A dead zombie takes nothing more: no second kill, no second notice.
    const auto kills_before = p->killed_zombies;
    EXPECT_EQ(victim->hurt(10, *p, k.weapon), HurtResult::refused);
    EXPECT_EQ(p->killed_zombies, kills_before);
    EXPECT_EQ(topics.count("server.zombie_damaged"), 1u);
  }
  // Three kills in all: the earlier hit that left 35 health added nothing, nor did the refused
  // ones.
  EXPECT_EQ(p->killed_zombies, 3);
  auto guarded = zombie(60, {1.0, 0.0, 0.0});
  // Negative damage is refused; subtracting it would have healed the zombie to 65.
  EXPECT_EQ(guarded->hurt(-5, *p, "knife"), HurtResult::refused);
  EXPECT_EQ(guarded->health, 60);
}

TEST_F(Records, HurtMirrorsHealthIntoTheAgent) {
  // An agent that does nothing on update, so a change in its health can come from nowhere but
  // hurt().
  struct Still : game_components::ZombieAgent {
    using ZombieAgent::ZombieAgent;
    void update(double) override {}
    std::string state_name() const override { return "WANDERING"; }
  };
  auto p = player("ana", {0.0, 0.0, 0.0});
  auto z = zombie(60, {1.0, 0.0, 0.0});
  z->ai = std::make_shared<Still>(z);
  EXPECT_EQ(z->ai->health, 60);
  // hurt() has to write the new health to both places: the record drops to 35 and the agent's own
  // copy must follow at once.
  z->hurt(25, *p, "m1911");
  EXPECT_EQ(z->ai->health, 35);
}

TEST_F(Records, ANewZombieRecord) {
  // Built from health alone: the maximum follows that value, and the record belongs to no map and
  // has no agent until somebody sets them.
  Zombie z(60);
  EXPECT_EQ(z.health, 60);
  EXPECT_EQ(z.max_health, 60);
  EXPECT_EQ(z.time_speed, 0.8);
  EXPECT_EQ(z.type, "zombie");
  EXPECT_EQ(z.name, "");
  EXPECT_FALSE(z.has_powerup);
  EXPECT_EQ(z.ai, nullptr);
  EXPECT_EQ(z.map, nullptr);
  for (const char* tag : {"enemy", "zombie", "damageable"}) EXPECT_TRUE(z.has_tag(tag)) << tag;
}

}  // namespace
}  // namespace game_server
