// The match rules on test time: rounds and their pause, the reset of an
// empty match, the mystery box and its offers, power-ups and their ends,
// buyable doors, revives and the game-over test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game_server/game_components/map_objects.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "support/match_fixture.hpp"

namespace game_server {
namespace {

using game_components::Player;
using tessal::maps::Position;
using testing::MatchWorld;
using testing::TestMap;
using testing::TopicRecorder;

// Every message sent to a participant, in order.
class RecordingParticipant final : public Participant {
 public:
  // Built on a null connection, which works here because both send methods are overridden and
  // nothing goes out to a network.
  explicit RecordingParticipant(const std::string& nickname, bool bot = false) : Participant(nullptr) {
    set_nickname(nickname);
    is_bot = bot;
  }
  // Channel and reliability are dropped, so these tests can judge what was sent and in which
  // order, but not how it travelled.
  void send_data(std::uint8_t, const tessal::utils::Json& data, bool) override { sent.push_back(data); }
  // Ready-encoded text is discarded: a message sent this way does not show up in of().
  void send_wire(std::uint8_t, const std::string&, bool) override {}
  std::string describe() const override { return "test:" + display_name(); }
  std::vector<tessal::utils::Json> of(const std::string& action) const {
    std::vector<tessal::utils::Json> out;
    for (const auto& m : sent)
      if (m.value("action", "") == action) out.push_back(m);
    return out;
  }
  std::vector<tessal::utils::Json> sent;
};

// The recorder is given just these topics; a test that checks another one needs it added here
// first.
const std::vector<std::string> kTopics{"server.start-new-round", "server.finish-round", "server.offer_weapon",
                                       "server.block_box",       "server.move_box",     "server.powerup",
                                       "server.gameover",        "server.door-opened",  "server.cant_open_door",
                                       "server.player_alive",    "server.dialog"};

// The map takes the world's services and the recorder its bus, so world has to stay the first
// member.
struct Match {
  MatchWorld world;
  TestMap map{100.0, 100.0, world.services()};
  TopicRecorder topics{world.bus, kTopics};

  // The id travels into the notices; the game-over test at the end expects this 7 in the report.
  Match() { map.id = std::int64_t{7}; }

  // The AI set-up of a plain test map, with one spawn point (the map has no
  // windows, and a wave needs somewhere to come from).
  void start_ai(const std::string& mode = "normal") {
    map.initialize_ai_system(mode);
    map.zombie_spawner->add_spawn_point({50.0, 0.0, 50.0});
  }

  std::shared_ptr<RecordingParticipant> add(const std::string& nickname, Position position, bool bot = false) {
    // Builds both halves of a member: the channel goes into players, the record into the entities,
    // and the channel points to the record. Both are added under one lock, and the record already
    // carries its bot mark and map id by then.
    auto channel = std::make_shared<RecordingParticipant>(nickname, bot);
    auto record = std::make_shared<Player>(nickname, position);
    record->is_bot = bot;
    record->map_id = map.id;
    channel->player = record;
    auto lock = map.lock();
    map.add_entity(record);
    map.players.push_back(channel);
    return channel;
  }
};

// ---- Rounds ---------------------------------------------------------------------

TEST(Rounds, FirstRoundAtOnceThenTheNextOnlyAfterMoreThanTheFifteenSecondPause) {
  Match m;
  m.start_ai();
  auto ana = m.add("ana", {5, 0, 5});
  // The first round needs no pause: a single check starts it and clears create_round, so a further
  // check would not start another at once.
  m.map.check_objects();
  ASSERT_EQ(m.map.round, 1);
  ASSERT_EQ(m.topics.count("server.start-new-round"), 1u);
  EXPECT_EQ(m.topics.of("server.start-new-round")[0].get_int("_round"), 1);
  EXPECT_FALSE(m.map.create_round);

  // The wave is cleared: the statistics go out and the pause begins.
  ana->player->killed_zombies = 12;
  m.map._on_spawner_wave_complete(2);  // not the current round: ignored
  EXPECT_EQ(m.topics.count("server.finish-round"), 0u);
  m.map._on_spawner_wave_complete(1);
  // No zombie was killed here, so the spawner's own wave number is cleared by hand to match the
  // completion reported above.
  m.map.zombie_spawner->current_wave = 0;
  ASSERT_EQ(m.topics.count("server.finish-round"), 1u);
  // A player's entry begins with a line break, so even a single entry starts with one.
  EXPECT_EQ(m.topics.of("server.finish-round")[0].get_string("stats"), "\nana: 12");

  // die() on the record does not run the game-over test, so the match goes on with its one player
  // down and the next round can be seen to revive her.
  ana->player->die();
  m.world.clock.advance(15.0);
  m.map.check_objects();
  EXPECT_EQ(m.map.round, 1) << "exactly 15 s is not enough";
  // 15.1 s in total. That is well short of the 30 s an ordinary revive waits for, so the new round
  // has to bring players back regardless of that wait.
  m.world.clock.advance(0.1);
  m.map.check_objects();
  EXPECT_EQ(m.map.round, 2);
  EXPECT_TRUE(ana->player->is_alive) << "a later round revives the downed";
}

TEST(Rounds, ResetOfAnEmptyMatchRefillsTheCharactersAsSpelledAndClearsTheBox) {
  Match m;
  m.start_ai();
  {
    auto ana = m.add("ana", {5, 0, 5});
    m.map.check_objects();
    // Leaves one character in the list, so the check after the reset can tell a full refill from a
    // list that was never touched.
    m.map.player_names = {"Kenji"};
    m.map.use_box("ana");
    m.map.box_location = {50, 0, 5};
    // remove_player runs under the match lock. The block ends the lock before check_objects() is
    // called on the now empty match.
    auto lock = m.map.lock();
    m.map.remove_player(*ana);
  }
  // With no player left this check resets the match, and the same call ends with round 1 rather
  // than a second round.
  m.map.check_objects();
  EXPECT_EQ(m.map.round, 1) << "the reset brings the match back to its first round";
  EXPECT_EQ(m.map.player_names, TestMap::initial_player_names());
  EXPECT_EQ(m.map.used_box, 0);
  EXPECT_FALSE(m.map.offered_box_weapon("ana"));
}

TEST(Rounds, RegenerationOnePointAtMostEveryTwoSeconds) {
  Match m;
  auto ana = m.add("ana", {5, 0, 5});
  auto bo = m.add("bo", {6, 0, 5});
  ana->player->health = 40;
  bo->player->health = 40;
  bo->player->die();
  // The first call gives a point at once. 1.9 s later nothing is added, and at 2.0 s the next
  // point comes, so the interval itself is enough.
  m.map.life_counter(m.map.players);
  EXPECT_EQ(ana->player->health, 41);
  m.world.clock.advance(1.9);
  m.map.life_counter(m.map.players);
  EXPECT_EQ(ana->player->health, 41);
  m.world.clock.advance(0.1);
  m.map.life_counter(m.map.players);
  EXPECT_EQ(ana->player->health, 42);
  // Health was set to 40 before die(), and it stays there: going down does not empty it, and
  // regeneration passes the player over.
  EXPECT_EQ(bo->player->health, 40) << "a downed player regains nothing";
}

// ---- The mystery box --------------------------------------------------------------

TEST(Box, PauseBlockOnTheFourthUseAndFireSale) {
  Match m;
  EXPECT_TRUE(m.map.use_box("ana")) << "the first use is accepted at any time";
  m.world.clock.advance(14.9);
  EXPECT_FALSE(m.map.use_box("bo"));
  EXPECT_EQ(m.map.used_box, 1) << "a refused use changes nothing";
  // Exactly 15 s is enough for the box, unlike the pause between rounds, which has to be exceeded.
  // The pause is shared: bo had to wait after ana's use.
  m.world.clock.advance(0.1);
  EXPECT_TRUE(m.map.use_box("bo"));
  m.world.clock.advance(15.0);
  EXPECT_TRUE(m.map.use_box("ana"));
  EXPECT_EQ(m.topics.count("server.offer_weapon"), 3u);
  m.world.clock.advance(15.0);
  // The pause has passed, so it is the count that refuses: three uses were accepted, and the
  // fourth blocks the box and makes no offer.
  EXPECT_FALSE(m.map.use_box("ana")) << "the fourth use blocks the box";
  EXPECT_TRUE(m.map.box_blocked);
  EXPECT_EQ(m.topics.count("server.block_box"), 1u);
  EXPECT_EQ(m.topics.count("server.offer_weapon"), 3u);

  const Position before = m.map.box_location;
  // Unblocking also clears the count and moves the box; the new place must differ from the old
  // one, or players would find it where it was.
  m.map.unblock_box();
  EXPECT_FALSE(m.map.box_blocked);
  EXPECT_EQ(m.map.used_box, 0);
  EXPECT_NE(m.map.box_location, before);
  EXPECT_EQ(m.topics.count("server.move_box"), 1u);

  m.map.firesale = true;
  // Five uses one second apart would fail twice over in normal play, by the 15 s pause and by the
  // block on the fourth use. A fire sale lifts both.
  for (int i = 0; i < 5; ++i) {
    m.world.clock.advance(1.0);
    EXPECT_TRUE(m.map.use_box("ana")) << i;
  }
  EXPECT_EQ(m.map.used_box, 0) << "fire-sale uses are not counted";
}

TEST(Box, NeverTheSameWeaponTwiceInARowAndOnlyTheOfferedWeaponIsTakenOnce) {
  Match m;
  std::string previous;
  // Three rounds is as far as this can go, since a fourth use would block the box instead of
  // making an offer.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(m.map.use_box("ana"));
    const auto offer = m.topics.of("server.offer_weapon").back();
    const std::string weapon = offer.get_string("weapon");
    EXPECT_NE(weapon, previous);
    EXPECT_EQ(offer.get_string("player"), "ana");
    EXPECT_EQ(offer.get_int("ammo"), 120);
    EXPECT_EQ(m.map.offered_box_weapon("ana"), weapon);
    previous = weapon;
    m.world.clock.advance(15.0);
  }
  // Picks whichever of the two names was not offered, because the draw differs from run to run.
  const std::string other = previous == "m16" ? "ak47" : "m16";
  // The two refused attempts come before the accepted one, which also shows that a refusal leaves
  // ana's offer in place.
  EXPECT_FALSE(m.map.take_box_weapon("bo", previous)) << "offered to someone else";
  EXPECT_FALSE(m.map.take_box_weapon("ana", other)) << "not the weapon offered";
  EXPECT_TRUE(m.map.take_box_weapon("ana", previous));
  EXPECT_FALSE(m.map.take_box_weapon("ana", previous)) << "taken once";
}

// ---- Power-ups --------------------------------------------------------------------

TEST(Powerups, ChoicesLeaveOutRunningKindsAndTimedOnesEndAfterFortyFiveSeconds) {
  Match m;
  // With the three timed kinds running, max_ammo is the one choice left. Ten draws make it
  // unlikely that a random pick hides a mistake.
  m.map.instakill = true;
  m.map.firesale = true;
  m.map.dowblepoints = true;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(m.map.determine_powerup(), "max_ammo");
  m.map.instakill = false;
  m.map.firesale = false;
  m.map.dowblepoints = false;

  std::set<std::string> seen;
  // The kinds are drawn at random, so the loop goes on until all four have been seen, with 60
  // draws as the upper limit.
  for (int i = 0; i < 60 && seen.size() < 4; ++i) {
    const std::string kind = m.map.determine_powerup();
    seen.insert(kind);
    const auto data = m.topics.of("server.powerup").back().get_json("data");
    EXPECT_EQ(data, (tessal::utils::Json{{"action", "powerup"}, {"type", kind}}));
    // Lets a timed kind just drawn run out, so that it is back among the choices for the next
    // draw.
    m.world.advance(45.0);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"max_ammo", "instakill", "firesale", "doublepoints"}));

  // The map's flag is spelled "dowblepoints", while the announcement above says "doublepoints";
  // the two spellings belong to different places and must not be swapped.
  ASSERT_TRUE(m.map.activate_timed_powerup("dowblepoints", 45.0));
  EXPECT_FALSE(m.map.activate_timed_powerup("dowblepoints", 45.0)) << "no second timer";
  m.world.advance(44.9);
  EXPECT_TRUE(m.map.dowblepoints);
  m.world.advance(0.1);
  EXPECT_FALSE(m.map.dowblepoints);
}

TEST(Powerups, MaxAmmoRestoresReservesOfFirearmsAfterTheAnnouncement) {
  Match m;
  auto ana = m.add("ana", {5, 0, 5});
  // ak47 is carried without an ammunition state, to show that max ammo also covers a firearm that
  // has none yet.
  ana->player->weapons = {"knife", "m1911", "ak47"};
  ana->player->weapon_states = {{"m1911", {3, 10}}};
  // Marking the timed kinds as running forces the draw to max_ammo.
  m.map.instakill = m.map.firesale = m.map.dowblepoints = true;
  ASSERT_EQ(m.map.determine_powerup(), "max_ammo");
  const auto states = ana->of("weapon_state");
  // Two messages for three weapons: the knife has no ammunition. The m1911 keeps its 3 rounds in
  // the magazine while its reserve goes from 10 to 80.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0], (tessal::utils::Json{{"action", "weapon_state"}, {"weapon", "m1911"}, {"magazine", 3},
                                            {"reserve", 80}}));
  EXPECT_EQ(states[1]["weapon"], "ak47");
  EXPECT_EQ(states[1]["reserve"], 120);
}

// ---- Doors ------------------------------------------------------------------------

TEST(Doors, SoldOnlyNearTheDoorWithTheMoneyAndOnlyOnce) {
  Match m;
  auto door = m.map.add_door_at_cell(20, 10, "screen_one", true);
  auto ana = m.add("ana", {16.0, 0, 10.0});
  struct Case {
    const char* what;
    Position buyer;
    double x, y;
    std::int64_t points;
    bool sold;
  };
  // The sale comes last because the door can be opened just once. The limits are included: 750
  // points pay the price and leave 0, and 5.0 is near enough while 5.1 is not. The NaN case
  // matters because comparisons with NaN are false, so a test written as "too far" would let it
  // through.
  const std::vector<Case> cases{
      {"749 points", {16.0, 0, 10.0}, 20.0, 10.0, 749, false},
      {"buyer 5.1 away", {14.9, 0, 10.0}, 20.0, 10.0, 5000, false},
      {"point 1.1 from the door", {16.0, 0, 10.0}, 21.1, 10.0, 5000, false},
      {"NaN point", {16.0, 0, 10.0}, std::nan(""), 10.0, 5000, false},
      {"750 points, 5.0 away", {15.0, 0, 10.0}, 20.0, 10.0, 750, true},
  };
  for (const auto& c : cases) {
    // Clearing per case means that the door-opened notice examined after the loop can come from
    // the last case alone.
    m.topics.clear();
    ana->sent.clear();
    ana->player->position = c.buyer;
    ana->player->points = c.points;
    m.map.open_door(c.x, c.y, *ana);
    EXPECT_EQ(door->is_open, c.sold) << c.what;
    EXPECT_EQ(m.topics.count("server.door-opened"), c.sold ? 1u : 0u) << c.what;
    EXPECT_EQ(m.topics.count("server.cant_open_door"), c.sold ? 0u : 1u) << c.what;
    // A refusal must leave the points as they were.
    EXPECT_EQ(ana->player->points, c.sold ? 0 : c.points) << c.what;
  }
  const auto opened = m.topics.of("server.door-opened");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].get_number("x"), 20.0);
  EXPECT_EQ(opened[0].get_number("y"), 10.0);
  EXPECT_EQ(m.map.enabled_areas.back(), "screen_one");
  EXPECT_EQ(ana->player->doors_opened, 1);
  ASSERT_EQ(ana->of("scores").size(), 1u);
  EXPECT_EQ(ana->of("scores")[0]["points"], 0);

  // A request at an open door: nothing at all.
  m.topics.clear();
  // 5000 points and a buyer in reach: what stops this request is the open door, and it must
  // neither charge nor send a refusal.
  ana->player->points = 5000;
  m.map.open_door(20.0, 10.0, *ana);
  EXPECT_EQ(m.topics.count("server.door-opened") + m.topics.count("server.cant_open_door"), 0u);
  EXPECT_EQ(ana->player->points, 5000);
}

// ---- Revives ------------------------------------------------------------------------

TEST(Revives, NearestDownedTeammateWithinReachNeverTheReviverNorByADownedOne) {
  struct Case {
    const char* what;
    double distance;
    bool reviver_down;
    bool revived;
  };
  // The reach ends between 4.2 and 4.3. The third case stands well inside it at 2.0, so the
  // reviver's own state has to be the reason for the refusal.
  const std::vector<Case> cases{
      {"4.2 away", 4.2, false, true},
      {"4.3 away", 4.3, false, false},
      {"downed reviver", 2.0, true, false},
  };
  for (const auto& c : cases) {
    Match m;
    auto ana = m.add("ana", {10, 0, 10});
    auto bo = m.add("bo", {10 + c.distance, 0, 10});
    bo->player->die();
    if (c.reviver_down) ana->player->die();
    // The result points at the revived teammate's record, or is null when nobody was revived. No
    // time has passed since bo went down, so this path does not wait the 30 s.
    Player* revived = m.map.revive_player(*ana->player);
    EXPECT_EQ(revived, c.revived ? bo->player.get() : nullptr) << c.what;
    EXPECT_EQ(bo->player->is_alive, c.revived) << c.what;
    EXPECT_FALSE(ana->player->is_alive && c.reviver_down) << c.what << ": the reviver never revives itself";
    EXPECT_EQ(ana->player->revived_others, c.revived ? 1 : 0) << c.what;
  }

  // Two downed: the nearer one.
  Match m;
  auto ana = m.add("ana", {10, 0, 10});
  // far stands within reach at 4.2 and comes first both in joining and in going down, so distance
  // is the one reason to prefer near at 2.
  auto far = m.add("far", {14.2, 0, 10});
  auto near = m.add("near", {12, 0, 10});
  far->player->die();
  near->player->die();
  EXPECT_EQ(m.map.revive_player(*ana->player), near->player.get());
}

TEST(Revives, TheEndOfTheReviveWindowRunsTheGameOverTestAgain) {
  Match m;
  auto ana = m.add("ana", {10, 0, 10});
  auto bo = m.add("bo", {11, 0, 10});
  bo->player->die();
  m.map.revive_player(*ana->player);
  ASSERT_TRUE(bo->player->is_reviving);
  ana->player->die();
  // bo goes down again inside the 10 s window. The grace outlasts this, so with both players down
  // the match still goes on.
  bo->player->die();
  // Called by hand, because die() on the records does not run the test.
  m.map.check_game_over();
  EXPECT_EQ(m.topics.count("server.gameover"), 0u) << "bo's grace keeps the match";
  // The window's end runs the test again without a further call from here: bo's grace is over, ana
  // is down, and the report goes out.
  m.world.advance(10.0);
  EXPECT_EQ(m.topics.count("server.gameover"), 1u);
}

// ---- Game over ---------------------------------------------------------------------

TEST(GameOver, OnlyHumansWhoAreUpInGraceOrWithTheSelfRevivePerkKeepAMatch) {
  struct Case {
    const char* what;
    bool with_bot;
    bool perk;
    bool human;
    bool over;
  };
  // A standing bot does not save the match, the perk on a downed human does, and a match with no
  // human is over even though a bot is up.
  const std::vector<Case> cases{
      {"last human down, a bot standing", true, false, true, true},
      {"downed human with the self-revive perk", false, true, true, false},
      {"no human at all", true, false, false, true},
  };
  for (const auto& c : cases) {
    Match m;
    if (c.with_bot) m.add("mate", {3, 0, 3}, true);
    if (c.human) {
      auto ana = m.add("ana", {5, 0, 5});
      ana->player->perk_revive = c.perk;
      // down_player reports whether it put the player down, so a repeat gives false. It also runs
      // the game-over test itself, which the case without a human has to call directly.
      EXPECT_TRUE(m.map.down_player(*ana)) << c.what;
      EXPECT_FALSE(m.map.down_player(*ana)) << c.what << ": already down";
    } else {
      m.map.check_game_over();
    }
    const auto reports = m.topics.of("server.gameover");
    EXPECT_EQ(!reports.empty(), c.over) << c.what;
    if (!reports.empty()) {
      EXPECT_EQ(reports[0].get_json("data"), (tessal::utils::Json{{"action", "gameover"}, {"id", 7}})) << c.what;
    }
  }
}

}  // namespace
}  // namespace game_server
