// The match lifecycle of a real Server on loopback, on a fake clock: match
// creation and ids, the list of joinable matches, the start sequence and its
// delayed part, the relays that decide (damage, zombie hits) and game over
// with its scoring.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <memory>
#include <string>
#include <vector>

#include "game_server/game_components/players.hpp"
#include "game_server/maps/manifest_transfer.hpp"
#include "game_server/replies.hpp"
#include "support/harness.hpp"
#include "support/log_capture.hpp"
#include "support/match_fixture.hpp"

namespace game_server {
namespace {

using game_components::Player;
using game_components::Zombie;
using tessal::maps::Position;
using tessal::utils::Json;
using testing::Client;
using testing::Harness;

// A server on a fake clock whose matches' delayed calls the test pumps.
struct World {
  // Wall time starts low enough for 1.1 s gaps to be exact.
  tessal_core::FakeClock clock{1000.0, 1000.0};
  // The members are built in this order because each needs the one before it: the timers hold the
  // clock, and the harness takes the addresses of both. They are destroyed in reverse, so the
  // server goes before the clock it reads.
  utilities::DelayedCalls timers{clock};
  Harness h{testing::default_settings(), &clock, &timers};

  // A signed-in client, placed in the lobby as the lobby's entry would.
  ChannelPtr enter(Client& c, const std::string& nickname) {
    // A failed login gives a null channel, which is returned as it is, so callers check the result
    // before they use it.
    auto channel = h.login(c, nickname);
    if (channel) Harness::place(channel, h.server->lobby());
    return channel;
  }
  // Adds a channel to a match as a join would.
  void join(const ChannelPtr& channel, const MapPtr& map) {
    if (auto lobby = h.server->lobby()) {
      // The lobby's lock ends with this block, so it is no longer held when the match takes the
      // channel in below.
      auto lock = lobby->lock();
      lobby->remove_player(*channel);
    }
    Harness::place(channel, map);
  }
  // A player record in the match at `position`.
  static void give_record(const ChannelPtr& channel, const MapPtr& map, Position position) {
    auto record = std::make_shared<Player>(channel->display_name(), position);
    record->map_id = map->id;
    auto lock = map->lock();
    // The channel and the match's entities share this one record, so a change made through
    // `channel->player` is seen by match code that finds the entity. Both are set under the
    // match's lock.
    channel->player = record;
    map->add_entity(record);
  }
  void advance(double seconds) {
    // Time moves first, then the calls that have come due run on the test's own thread. When this
    // returns, a delayed start has therefore finished or failed, and no waiting is needed before
    // checking the match.
    clock.advance(seconds);
    timers.run_due();
  }
};

// Lists the actions in order of arrival, which lets the tests compare positions. A message without
// an action still takes a place, as an empty text; one that is not an object is left out.
std::vector<std::string> actions(const Client& c) {
  std::vector<std::string> out;
  for (const auto& m : c.received)
    if (m.is_object()) out.push_back(m.value("action", ""));
  return out;
}

// ---- Creation and the list ------------------------------------------------------

TEST(MatchLifecycle, PublicAndPrivateIdsTheCreatorLeavesTheLobbyAndIsHost) {
  World w;
  auto& a = w.h.client();
  auto& b = w.h.client();
  auto ana = w.enter(a, "ana");
  auto bo = w.enter(b, "bo");
  ASSERT_TRUE(ana && bo);

  // The lobby holds id 1, so the first public match gets 2.
  const auto first = w.h.server->create_map(*ana);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, MapId{2});
  EXPECT_TRUE(ana->is_host);
  EXPECT_EQ(ana->map_id(), std::optional<MapId>(MapId{2}));
  EXPECT_FALSE(w.h.server->lobby()->has_player(*ana)) << "the creator leaves the lobby's list";
  ASSERT_TRUE(w.h.drive_until([&] { return !a.of("player_connected").empty(); }));
  EXPECT_EQ(a.of("player_connected")[0],
            (Json{{"action", "player_connected"}, {"map", 2}, {"name", "ana"}, {"definition_id", "vrl"}}));

  testing::LogCapture logs;
  const auto secret = w.h.server->create_map(*bo, "hunter2");
  ASSERT_TRUE(secret);
  // An id is either a number or a text. A private match gets a text built from its creator's name,
  // which keeps it out of the public numbering checked at the end of this test.
  EXPECT_EQ(secret->id, MapId{std::string("private_bo_1")});
  EXPECT_EQ(w.h.server->find_private_map("hunter2"), secret);
  EXPECT_EQ(w.h.server->find_private_map("hunter"), nullptr) << "compared whole";
  EXPECT_EQ(w.h.server->find_private_map(""), nullptr);
  EXPECT_FALSE(logs->contains("hunter2")) << "the password is never logged";

  // ana is still in match 2, so her second request is turned down with a null map and uses up no
  // id.
  EXPECT_EQ(w.h.server->create_map(*ana), nullptr) << "only from the lobby";
  EXPECT_EQ(w.h.server->next_public_id(), MapId{3}) << "the private match took no public id";
}

TEST(MatchLifecycle, OnlyWaitingPublicMatchesWithRoomAreListedAndJoinable) {
  World w;
  auto& a = w.h.client();
  auto ana = w.enter(a, "ana");
  const auto waiting = w.h.server->create_map(*ana);
  const auto full = w.h.add_match(false);
  const auto starting = w.h.add_match(false);
  const auto running = w.h.add_match(true);
  // Four participants fill a match. They are put straight into the list, without channels or
  // records, because only their number matters here.
  for (int i = 0; i < 4; ++i) full->players.push_back(std::make_shared<testing::TestParticipant>("p" + std::to_string(i)));
  starting->starting = true;
  // Each refused match fails for a single reason (full, starting, running or being the lobby), so
  // one condition cannot hide the loss of another.
  for (const auto& [map, joinable] : std::vector<std::pair<MapPtr, bool>>{
           {waiting, true}, {full, false}, {starting, false}, {running, false}, {w.h.server->lobby(), false}}) {
    EXPECT_EQ(w.h.server->joinable(*map), joinable) << map_id_text(map->id);
  }
  const auto games = w.h.server->get_available_maps();
  ASSERT_EQ(games.size(), 1u);
  // The whole object is compared, so this also shows that a list that fits in one message carries
  // no "part" or "parts" field.
  EXPECT_EQ(games[0], (Json{{"action", "get_games"}, {"games", Json::array({Json{{"id", 2}, {"players", {"ana"}}}})}}));
}

TEST(MatchLifecycle, ALongListOfGamesIsSplitIntoPartsThatEachFit) {
  World w;
  std::set<std::int64_t> ids;
  // 40 matches with three names of 20 letters each make 2400 bytes of names alone, before any ids
  // or JSON punctuation, which is enough to force a split.
  for (int i = 0; i < 40; ++i) {
    const auto map = w.h.add_match(false);
    ids.insert(std::get<std::int64_t>(map->id));
    for (int j = 0; j < 3; ++j)
      map->players.push_back(std::make_shared<testing::TestParticipant>(std::string(20, 'a' + j)));
  }
  const auto parts = w.h.server->get_available_maps();
  ASSERT_GT(parts.size(), 1u);
  std::set<std::int64_t> listed;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_LE(replies::wire_size(parts[i]), replies::kPayloadLimit);
    // Parts are numbered from 1, and each one carries the total, so a client can tell when it has
    // them all.
    EXPECT_EQ(parts[i]["part"], i + 1);
    EXPECT_EQ(parts[i]["parts"], parts.size());
    for (const auto& g : parts[i]["games"]) listed.insert(g["id"].get<std::int64_t>());
  }
  // The union over all parts has to equal the ids created, so no match may be lost where one part
  // ends and the next begins.
  EXPECT_EQ(listed, ids);
}

// ---- The start ------------------------------------------------------------------

TEST(MatchLifecycle, StartSendsTheManifestThenStartGameAndTwoSecondsLaterThePlayers) {
  World w;
  auto& a = w.h.client();
  auto& b = w.h.client();
  auto ana = w.enter(a, "ana");
  auto bo = w.enter(b, "bo");
  const auto match = w.h.server->create_map(*ana);
  w.join(bo, match);
  std::vector<std::string> created;
  // The hook stands in for the making of player records. It notes who was asked for and in what
  // order, then puts a record into the match so that the rest of the start has something to
  // announce.
  w.h.server->create_player_hook = [&](Participant& p) {
    created.push_back(p.display_name());
    auto& channel = dynamic_cast<Channel&>(p);
    World::give_record(std::static_pointer_cast<Channel>(channel.shared_from_this()), match, {5, 0, 5});
  };

  // Only the third request names a match that can start. The lobby and an unknown id have to be
  // ignored without an exception.
  w.h.server->start_map(MapId{kLobbyId});
  w.h.server->start_map(MapId{99});
  w.h.server->start_map(match->id);
  EXPECT_TRUE(match->starting);
  w.h.server->start_map(match->id);  // a second request does nothing
  ASSERT_TRUE(w.h.drive_until([&] { return !b.of("start_game").empty(); }));
  // The extra time lets a wrongly repeated "start_game" or manifest arrive, so that the counts of
  // one below mean something.
  w.h.drive_for(0.2);
  const auto seen = actions(b);
  const auto start = std::find(seen.begin(), seen.end(), "start_game") - seen.begin();
  // At least three messages come before "start_game", which also makes the index `start - 1` below
  // valid. Had no manifest start arrived, its position would be the end of the list and the
  // comparison with `start` would fail.
  ASSERT_GE(start, 3);
  const auto manifest = std::find(seen.begin(), seen.end(), "map_manifest_transfer_start") - seen.begin();
  EXPECT_LT(manifest, start);
  EXPECT_EQ(seen[static_cast<std::size_t>(start) - 1], "map_manifest_transfer_complete");
  EXPECT_EQ(b.of("start_game").size(), 1u);
  EXPECT_EQ(b.of("map_manifest_transfer_start").size(), 1u);
  EXPECT_EQ(b.of("start_game")[0], (Json{{"action", "start_game"}, {"id", 2}, {"definition_id", "vrl"}}));
  EXPECT_TRUE(b.of("box_location").empty());

  // The delay is tested from both sides: at 1.9 s no record has been made, and the further 0.1 s
  // reaches the 2 s at which the delayed part runs.
  w.advance(1.9);
  EXPECT_TRUE(created.empty());
  w.advance(0.1);
  EXPECT_EQ(created, (std::vector<std::string>{"ana", "bo"}));
  ASSERT_TRUE(w.h.drive_until([&] { return !a.of("box_location").empty() && !b.of("box_location").empty(); }));
  // The delayed part has started the enemy loop on its own thread. It is stopped here so that it
  // does not work on the match during the checks that follow.
  match->stop_enemy_loop();
  EXPECT_FALSE(match->starting);
  const auto others = b.of("create_object");
  ASSERT_FALSE(others.empty());
  EXPECT_EQ(others[0]["name"], "ana") << "each hears of the others, not of itself";
  for (const auto& m : others) EXPECT_NE(m["name"], "bo");
  EXPECT_EQ(b.of("box_location")[0]["sound"], false);
}

TEST(MatchLifecycle, AFailingDelayedStartIsLoggedClearsStartingAndTheHostMayRetry) {
  World w;
  auto& a = w.h.client();
  auto ana = w.enter(a, "ana");
  const auto match = w.h.server->create_map(*ana);
  int attempts = 0;
  // The match has one participant, so the hook runs once per start: the first start throws and the
  // second goes through. This makes `attempts` a count of delayed starts that got this far.
  w.h.server->create_player_hook = [&](Participant&) {
    if (++attempts == 1) throw std::runtime_error("no record today");
  };
  testing::LogCapture logs;
  w.h.server->start_map(match->id);
  // The exception is thrown inside this call and has to be caught by the server; if it escaped, it
  // would end the test here.
  w.advance(2.0);
  EXPECT_TRUE(logs->contains("The delayed start of map 2 failed: no record today"));
  // A match marked as starting ignores further start requests, so a flag left set after the
  // failure would block the retry below for good.
  EXPECT_FALSE(match->starting);
  EXPECT_FALSE(match->running);
  EXPECT_FALSE(match->enemy_loop_running());
  w.h.server->start_map(match->id);
  w.advance(2.0);
  EXPECT_EQ(attempts, 2);
  EXPECT_TRUE(match->running);
  match->stop_enemy_loop();
}

TEST(MatchLifecycle, EveryoneLeavingDuringTheWaitLeavesTheMatchUnstarted) {
  World w;
  auto& a = w.h.client();
  auto ana = w.enter(a, "ana");
  const auto match = w.h.server->create_map(*ana);
  w.h.server->start_map(match->id);
  {
    auto lock = match->lock();
    match->remove_player(*ana);
  }
  // The channel keeps its own map id beside the match's player list, so both sides are changed to
  // make ana's leaving complete.
  ana->set_map_id(MapId{kLobbyId});
  // The delayed call is still pending and runs now. Finding nobody in the match, it has to clear
  // `starting` without running the match or making a record.
  w.advance(2.0);
  EXPECT_FALSE(match->running);
  EXPECT_FALSE(match->starting);
  EXPECT_EQ(ana->player, nullptr);
}

std::vector<std::string> announce_texts(const Client& c) {
  std::vector<std::string> out;
  for (const auto& m : c.of("announce")) out.push_back(m.value("announce", ""));
  return out;
}

// An administrator's command on a player whose match is starting: between
// "start_game" and the start's later part the match has no record of him
// yet. The command is refused in words and changes nothing; once the record
// is made, the same command applies. It used to be answered as done on the
// record he had in the lobby, which the match's own record then replaced
// ("Set health of bo to 100000", and the record came with its full health).
TEST(MatchLifecycle, ACommandOnAStartingMatchIsRefusedInWordsThenAppliesOnceTheRecordIsMade) {
  World w;
  auto& a = w.h.client();
  auto& b = w.h.client();
  auto ana = w.h.login(a, "ana");
  auto bo = w.h.login(b, "bo");
  ASSERT_TRUE(ana && bo);
  ana->is_admin = true;
  for (Client* c : {&a, &b}) c->send(Json{{"action", "safezone.join_safe_zone"}});
  // Both players have a record from the lobby before the match is made. Without it, a command
  // refused merely because `player` is null would pass this test without covering the case
  // described above.
  ASSERT_TRUE(w.h.drive_until([&] { return ana->player && bo->player; }));
  a.send(Json{{"action", "maps.create_map"}});
  ASSERT_TRUE(w.h.drive_until([&] { return !a.of("player_connected").empty(); }));
  b.send(Json{{"action", "safezone.connect_to_map"}, {"id", 2}});
  ASSERT_TRUE(w.h.drive_until([&] { return !b.of("map_connected").empty(); }));
  a.send(Json{{"action", "safezone.start_game"}});
  // The start's later part waits for the fake clock, which only `advance` moves, so the match
  // stays between its two parts for as long as the commands below need.
  ASSERT_TRUE(w.h.drive_until([&] { return !b.of("start_game").empty(); }));
  const auto match = w.h.server->find_map(MapId{2});
  ASSERT_TRUE(match);

  auto command = [](const char* word, Json values) {
    return Json{{"action", "command"}, {"command", word}, {"values", std::move(values)}};
  };
  const std::vector<Json> commands = {
      command("life", Json::array({"100000", "bo"})), command("points", Json::array({"5000", "bo"})),
      command("perk", Json::array({"q", "bo"})), command("weapon", Json::array({"ak47", "bo"}))};
  const std::string refusal = "bo has no record in the match yet; try again once it has started.";
  for (const Json& m : commands) {
    // The count is taken before sending, so the wait ends with a new announcement and `back()`
    // cannot be the answer to the previous command.
    const auto before = a.of("announce").size();
    a.send(m);
    ASSERT_TRUE(w.h.drive_until([&] { return a.of("announce").size() > before; })) << m.dump();
    EXPECT_EQ(announce_texts(a).back(), refusal) << m.dump();
  }
  // A refusal sent to ana does not prove that bo was left alone, so time is given for any score,
  // perk, weapon or health message to reach him.
  w.h.drive_for(0.2);
  EXPECT_TRUE(b.of("player_score").empty());
  EXPECT_TRUE(b.of("perk").empty());
  EXPECT_TRUE(b.of("weapon_from_wall").empty());
  for (const auto& text : announce_texts(b)) EXPECT_EQ(text.find("Your health"), std::string::npos) << text;

  w.advance(Server::kStartDelay);
  ASSERT_TRUE(w.h.drive_until([&] { return !b.of("box_location").empty(); }));
  // The round's zombies stay put from here: a bite after the command would
  // change the health it set.
  match->stop_enemy_loop();
  // The commands are sent on one connection in this order, so once bo's score from the second
  // arrives, the first has been handled too.
  for (const Json& m : {commands[0], commands[1]}) a.send(m);
  ASSERT_TRUE(w.h.drive_until([&] { return !b.of("player_score").empty(); }));
  EXPECT_EQ(announce_texts(a).back(), "Set health of bo to 100000");
  auto lock = match->lock();
  ASSERT_TRUE(bo->player);
  // The record has to belong to the match and not to the lobby, or the values below would be set
  // on a record that play does not use.
  EXPECT_EQ(bo->player->match(), match.get());
  EXPECT_EQ(bo->player->health, 100000);
  EXPECT_EQ(bo->player->points, 5000);
}

// ---- Relays that decide ------------------------------------------------------------

struct Fight : World {
  // These initialisers run in the order written, after World's own members: both clients exist
  // before they sign in, and ana is in the lobby before she creates the match. The match is never
  // started, so no enemy loop moves the zombies or bites.
  Client& a = h.client();
  Client& b = h.client();
  ChannelPtr ana = enter(a, "ana");
  ChannelPtr bo = enter(b, "bo");
  MapPtr match = h.server->create_map(*ana);

  Fight() {
    join(bo, match);
    give_record(ana, match, {10, 0, 10});
    give_record(bo, match, {12, 0, 10});
  }
  std::shared_ptr<Zombie> zombie(const std::string& name, Position at, bool powerup = false) {
    // The zombie is filled in completely before it is added under the lock. The tag matters: tests
    // that look for zombies still standing find them by it.
    auto z = std::make_shared<Zombie>(60, 0.8, match->id, match.get());
    z->name = name;
    z->position = at;
    z->has_powerup = powerup;
    z->add_tag("zombie");
    auto lock = match->lock();
    match->add_entity(z);
    return z;
  }
};

// A shot is judged once, by the zombie record, and the relay acts on that
// very record: from more than 25 units on the ground it is refused and the
// match hears nothing; a kill takes off the zombie that was hit, even where
// another of the match bears the same name. The relay used to look the
// zombie up again by name (and judge the distance again with a copy of the
// rule), taking off every zombie of that name.
TEST(MatchRelays, AHitIsJudgedOnceAndTheKillTakesOffTheZombieThatWasHit) {
  struct Case {
    const char* what;
    Position shooter;
    bool accepted;
  };
  // The zombie stands at (10, 0, 10). From (35, 30, 10) the ground distance is exactly 25 and the
  // height of 30 is left out; the straight line would be about 39 and too far. At x = 35.01 it is
  // 25.01, just past the limit.
  const std::vector<Case> cases{{"25.0 on the ground, 30 above", {35, 30, 10}, true}, {"25.01", {35.01, 0, 10}, false}};
  for (const auto& c : cases) {
    // Each case gets a fresh match, so a kill in one cannot affect the next.
    Fight f;
    auto z = f.zombie("zombie_1", {10, 0, 10});
    auto namesake = f.zombie("zombie_1", {12, 0, 14});
    f.ana->player->position = c.shooter;
    EXPECT_EQ(z->hurt(1000, *f.ana->player, "m1911"),
              c.accepted ? game_components::HurtResult::killed : game_components::HurtResult::refused)
        << c.what;
    f.h.drive_for(0.2);
    EXPECT_EQ(f.b.of("zombie_killed").size(), c.accepted ? 1u : 0u) << c.what;
    // The zombies are compared by pointer, since both bear the same name and a search by name
    // could not tell which one was removed.
    const auto left = *f.match->get_entities_by_tag("zombie");
    const auto standing = [&](const std::shared_ptr<Zombie>& zombie) {
      return std::find(left.begin(), left.end(), zombie) != left.end();
    };
    EXPECT_EQ(standing(z), !c.accepted) << c.what;
    EXPECT_TRUE(standing(namesake)) << c.what;
  }
}

TEST(MatchRelays, APowerupIsReleasedOncePerZombieAndAnnouncedBeforeTheKill) {
  Fight f;
  auto z = f.zombie("zombie_1", {11, 0, 10}, true);
  ASSERT_EQ(z->hurt(1000, *f.ana->player, "m1911"), game_components::HurtResult::killed);
  // The same kill is reported a second time with the same zombie record. `powerup_consumed` is
  // already set and the zombie is already gone, so neither the powerup nor the kill may be
  // announced again.
  tessal::utils::Kwargs again{{"killed", true}, {"weapon", "m1911"}, {"_id", 2}};
  again.set("zombie", z);
  again.set("player", Json());
  f.h.server->topic_bus().publish("server.zombie_damaged", again);
  ASSERT_TRUE(f.h.drive_until([&] { return !f.b.of("zombie_killed").empty(); }));
  f.h.drive_for(0.2);
  EXPECT_TRUE(z->powerup_consumed);
  EXPECT_EQ(f.b.of("powerup").size(), 1u);
  EXPECT_EQ(f.b.of("zombie_killed").size(), 1u);
  const auto seen = actions(f.b);
  EXPECT_LT(std::find(seen.begin(), seen.end(), "powerup"), std::find(seen.begin(), seen.end(), "zombie_killed"));
}

TEST(MatchRelays, ZombieHitsKeepTheirGapAndTheServerDownsAHumanAtZero) {
  Fight f;
  auto& ana = *f.ana->player;
  ana.health = 50;
  struct Step {
    double after;
    int health;
  };
  // 50 -> 30; 1.0 s later refused; 1.1 s after the hit: 10; then 0 and down.
  const std::vector<Step> steps{{0.0, 30}, {1.0, 30}, {0.1, 10}, {1.1, 0}};
  // The hits fall at 0, 1.0, 1.1 and 2.2 s. The one refused at 1.0 must not restart the gap, or
  // the one at 1.1 would be refused as well. Each accepted hit takes 20, and the last stops at 0
  // instead of going to -10.
  for (const auto& s : steps) {
    f.clock.advance(s.after);
    f.h.server->zombie_attack("zombie_1", "ana", f.match->id);
    EXPECT_EQ(ana.health, s.health) << s.after;
  }
  EXPECT_FALSE(ana.is_alive) << "downed by the server, no maps.die needed";
  EXPECT_EQ(ana.downed_times, 1);
  // Five seconds are well past the gap, so only ana's being down can refuse this hit.
  f.clock.advance(5.0);
  f.h.server->zombie_attack("zombie_1", "ana", f.match->id);
  EXPECT_EQ(ana.downed_times, 1) << "a downed player takes no more hits";
  ASSERT_TRUE(f.h.drive_until([&] { return f.b.of("zombie_attack").size() == 3; }));
  EXPECT_EQ(f.b.of("zombie_attack")[2], (Json{{"action", "zombie_attack"}, {"zombie", "zombie_1"}, {"player", "ana"},
                                              {"health", 0}}));
  EXPECT_NE(f.h.server->find_map(f.match->id), nullptr) << "bo still stands";
}

// ---- Game over and scoring ----------------------------------------------------------

TEST(MatchGameOver, ScoredOnceWithScoresBeforeGameoverAndRunningTotals) {
  Fight f;
  f.ana->total_points = 100;
  f.ana->played_times = 4;
  // This reference stays valid after the match has ended, because ana's channel keeps the record
  // until she is given a new one further down.
  auto& rec = *f.ana->player;
  rec.ranking_points_earned = 6150;
  rec.killed_zombies = 45;
  rec.revived_others = 1;
  f.match->round = 9;
  // This third participant is never downed, yet the match ends with bo, so he does not count among
  // those who keep it going.
  f.match->players.push_back(std::make_shared<testing::TestParticipant>("mate", true));
  testing::LogCapture logs;
  f.match->down_player(*f.ana);  // downed once: the figures above hold
  f.match->down_player(*f.bo);   // the last human: game over
  f.h.server->gameover(Json{{"action", "gameover"}, {"id", 2}});  // a second report
  // The match leaves the list within `down_player` itself, which is why the second report finds
  // nothing to score and the totals below are added only once.
  EXPECT_EQ(f.h.server->find_map(MapId{2}), nullptr);
  EXPECT_FALSE(f.ana->is_host);
  EXPECT_DOUBLE_EQ(f.ana->total_points, 160.55);
  EXPECT_EQ(f.ana->played_times, 5);
  // bo did nothing that scores, so he gets the minimum: 0 + 50.
  EXPECT_DOUBLE_EQ(f.bo->total_points, 50.0) << "at least 50";
  EXPECT_EQ(f.bo->played_times, 1);
  ASSERT_TRUE(f.h.drive_until([&] { return !f.a.of("gameover").empty() && !f.b.of("gameover").empty(); }));
  f.h.drive_for(0.2);
  for (auto* c : {&f.a, &f.b}) {
    const auto seen = actions(*c);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "gameover"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "player_score"), 1);
    EXPECT_LT(std::find(seen.begin(), seen.end(), "player_score"), std::find(seen.begin(), seen.end(), "gameover"));
  }
  EXPECT_EQ(f.a.of("player_score")[0], (Json{{"action", "player_score"}, {"points", rec.points}, {"zombies", 45}}));
  EXPECT_EQ(logs->count("Removed map from map list."), 1u);

  // Reports for the ended match reach nobody and change nothing.
  const auto score_before = f.bo->player->health;
  f.h.server->zombie_attack("zombie_1", "bo", MapId{2});
  tessal::utils::Kwargs late{{"killed", true}, {"weapon", "m1911"}, {"_id", 2}};
  // This zombie has no pointer to a match, only the id 2, so the relay has to look the match up
  // and handle not finding it.
  late.set("zombie", std::make_shared<Zombie>(60, 0.8, MapId{2}));
  late.set("player", Json());
  f.h.server->topic_bus().publish("server.zombie_damaged", late);
  EXPECT_EQ(f.bo->player->health, score_before);
  EXPECT_TRUE(logs->contains("Discarded zombie attack from zombie_1: map 2 was not found"));
  EXPECT_TRUE(logs->contains("zombie_damaged: Map ID 2 not found"));

  // A second match in the same session builds on the totals just sent.
  Harness::place(f.ana, f.h.server->lobby());
  // A match can only be created from the lobby, so ana is put back there by hand, in the player
  // list and in her own map id.
  f.ana->set_map_id(MapId{kLobbyId});
  const auto second = f.h.server->create_map(*f.ana);
  World::give_record(f.ana, second, {5, 0, 5});
  second->down_player(*f.ana);
  // The new record has no kills or ranking points, so this match adds the minimum of 50 to the
  // running total: 160.55 + 50 = 210.55.
  EXPECT_DOUBLE_EQ(f.ana->total_points, 210.55);
  EXPECT_EQ(f.ana->played_times, 6);
}

TEST(MatchGameOver, ReportsForTheLobbyOrUnknownMatchesChangeNothing) {
  World w;
  testing::LogCapture logs;
  w.h.server->gameover(Json{{"action", "gameover"}, {"id", 1}});
  w.h.server->gameover(Json{{"action", "gameover"}, {"id", 77}});
  // An id that is a list, and below it a message that is not even an object, have to be dropped
  // without an exception.
  w.h.server->gameover(Json{{"action", "gameover"}, {"id", {1, 2}}});
  w.h.server->gameover(Json("gameover"));
  EXPECT_TRUE(logs->contains("Received a gameover signal from the safe zone. This should never happen."));
  // The lobby is the one map left, and it still has to be running: a game over for id 1 may be
  // logged but must not end it.
  EXPECT_EQ(w.h.server->maps().size(), 1u);
  EXPECT_TRUE(w.h.server->lobby()->running);
}

}  // namespace
}  // namespace game_server
