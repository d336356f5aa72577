// The Server's movement and object relays, the kill banter and the scoring
// posts, on a real Server with loopback clients: what each topic turns into,
// on which channel, and for whom (the match's members, never the lobby).
#include <gtest/gtest.h>

#include <set>

#include "game_server/game_components/players.hpp"
#include "support/harness.hpp"
#include "support/match_fixture.hpp"
#include "support/standin_service.hpp"

namespace game_server {
namespace {

using game_components::Player;
using game_components::Zombie;
using tessal::maps::Position;
using tessal::utils::Json;
using tessal::utils::Kwargs;
using testing::Client;
using testing::Harness;

// ana and bo in a running match (id 2), cy in the lobby.
struct Relays {
  // The clock comes first, then the timers, then the harness, because each takes the address of
  // what stands above it. Destruction runs the other way, so the server is gone before its clock
  // and timers.
  tessal_core::FakeClock clock{1000.0, 1000.0};
  utilities::DelayedCalls timers{clock};
  Harness h{testing::default_settings(), &clock, &timers};
  // References to clients held by the harness; the logins below turn them into server channels, so
  // each name has a client side (a) and a server side (ana).
  Client& a = h.client();
  Client& b = h.client();
  Client& c = h.client();
  ChannelPtr ana = h.login(a, "ana");
  ChannelPtr bo = h.login(b, "bo");
  ChannelPtr cy = h.login(c, "cy");
  MapPtr match = h.add_match(true);

  // Players are placed before they get records, and cy gets none: a lobby client is here to show
  // that match traffic does not reach it.
  Relays() {
    Harness::place(cy, h.server->lobby());
    Harness::place(ana, match);
    Harness::place(bo, match);
    give_record(ana, "Halvorsen", {10, 0, 10});
    give_record(bo, "Kenji", {12, 0, 10});
  }
  void give_record(const ChannelPtr& channel, const std::string& character, Position at) {
    auto record = std::make_shared<Player>(channel->display_name(), at);
    // The record is completed before the lock is taken; what the server can see, the channel's
    // player and the match's entities, changes together under the match lock.
    record->map_id = match->id;
    record->name_ = character;
    auto lock = match->lock();
    channel->player = record;
    match->add_entity(record);
  }
  // Puts a zombie straight into the match under its lock, without a creation notice, so a test
  // decides for itself which topics the server hears about.
  std::shared_ptr<Zombie> zombie(const std::string& name, Position at) {
    auto z = std::make_shared<Zombie>(60, 0.8, match->id, match.get());
    z->name = name;
    z->position = at;
    z->add_tag("zombie");
    auto lock = match->lock();
    match->add_entity(z);
    return z;
  }
  // Publishes on the server's own bus, so a test can trigger a relay without running the game rule
  // that would normally lead to it.
  void publish(const std::string& topic, const Kwargs& kw) { h.server->topic_bus().publish(topic, kw); }
  // Indexes of `action` among what `client` received, with their channels.
  static std::vector<std::uint8_t> channels_of(const Client& client, const std::string& action) {
    std::vector<std::uint8_t> out;
    // received and channels run in parallel: entry i of one belongs to entry i of the other. The
    // is_object() check has to come first, because value() throws on JSON that is not an object.
    for (std::size_t i = 0; i < client.received.size(); ++i) {
      const Json& m = client.received[i];
      if (m.is_object() && m.value("action", "") == action) out.push_back(client.channels[i]);
    }
    return out;
  }
};

TEST(MovementRelays, APlayersStepGoesOutAtOnceAZombiesWaitsForTheSnapshot) {
  Relays r;
  Kwargs step{{"_id", 2}};
  step.set("obj", r.ana->player);
  r.publish("server.moved_object", step);
  // Delivery goes through a loopback connection, so the harness is driven until the message is
  // there. The assertion stops the test on a timeout, which keeps the [0] below valid.
  ASSERT_TRUE(r.h.drive_until([&] { return !r.b.of("move_object").empty(); }));
  EXPECT_EQ(r.b.of("move_object")[0],
            (Json{{"action", "move_object"}, {"name", "ana"}, {"position", {10.0, 0.0, 10.0}}, {"function", "step"}}));
  EXPECT_EQ(Relays::channels_of(r.b, "move_object"), std::vector<std::uint8_t>{2});

  auto z = r.zombie("zombie_1", {20, 0, 20});
  // Two steps are published before any flush, first x 21 and then x 22. The snapshot must hold one
  // entry with 22: the later step replaces the earlier one.
  z->position = {21, 0, 20};
  Kwargs moved{{"_id", 2}};
  moved.set("obj", z);
  r.publish("server.moved_object", moved);
  z->position = {22, 0, 20};
  r.publish("server.moved_object", moved);
  // Proving that nothing arrives needs time in which it could: 0.2 s of driving gives a wrongly
  // sent message the chance to show up.
  r.h.drive_for(0.2);
  EXPECT_TRUE(r.b.of("move_zombies").empty()) << "a zombie's step waits for the snapshot";
  // The snapshot carries the latest position once, unreliably on channel 1,
  // to the match's members only.
  r.match->flush_zombie_movement_snapshots();
  ASSERT_TRUE(r.h.drive_until([&] { return !r.a.of("move_zombies").empty() && !r.b.of("move_zombies").empty(); }));
  // Both members have their snapshot by now; driving on would let a duplicate arrive before the
  // exact comparison.
  r.h.drive_for(0.2);
  const Json expected{{"action", "move_zombies"},
                      {"moves", Json::array({Json{{"name", "zombie_1"}, {"position", {22.0, 0.0, 20.0}}}})}};
  EXPECT_EQ(r.b.of("move_zombies"), std::vector<Json>{expected});
  EXPECT_EQ(Relays::channels_of(r.a, "move_zombies"), std::vector<std::uint8_t>{1});
  EXPECT_TRUE(r.c.of("move_zombies").empty());
  EXPECT_TRUE(r.c.of("move_object").empty());

  // A notice naming no match reaches nobody.
  Kwargs lost{{"_id", Json()}};
  lost.set("obj", z);
  r.publish("server.moved_object", lost);
  // Moving the clock on by a full snapshot interval rules out the interval as the reason why the
  // next flush adds nothing; what remains is the notice without a match id.
  r.clock.advance(game_components::ZOMBIE_MOVEMENT_SNAPSHOT_INTERVAL);
  r.match->flush_zombie_movement_snapshots();
  r.h.drive_for(0.2);
  EXPECT_EQ(r.b.of("move_zombies").size(), 1u);
}

TEST(MovementRelays, SnapshotPacketsGoOutInOrderToTheNamedMatch) {
  Relays r;
  // These entries carry no position, and they must come out exactly as they went in: the relay
  // forwards ready-made packets and does not rebuild them.
  const Json first{{"action", "move_zombies"}, {"moves", Json::array({Json{{"name", "zombie_1"}}})}};
  const Json second{{"action", "move_zombies"}, {"moves", Json::array({Json{{"name", "zombie_2"}}})}};
  r.publish("server.zombie_movement_snapshots", Kwargs{{"_id", 2}, {"packets", Json::array({first, second})}});
  // An id that fits no match must be dropped. Sent anywhere in the match, this packet would appear
  // as a third one in the comparison below.
  r.publish("server.zombie_movement_snapshots", Kwargs{{"_id", "nowhere"}, {"packets", Json::array({first})}});
  ASSERT_TRUE(r.h.drive_until([&] { return r.b.of("move_zombies").size() >= 2; }));
  r.h.drive_for(0.2);
  EXPECT_EQ(r.b.of("move_zombies"), (std::vector<Json>{first, second}));
  EXPECT_TRUE(r.c.of("move_zombies").empty());
}

TEST(ObjectRelays, ANewZombieIsAnnouncedReliablyAndOtherObjectsAreNot) {
  Relays r;
  auto z = r.zombie("zombie_7", {5, 0, 6});
  Kwargs created{{"_id", 2}, {"location", Json::array({5.0, 0.0, 6.0})}};
  created.set("obj", z);
  r.publish("server.new-object", created);
  // A player's record goes out on the same topic after the zombie, so a relay that ignored the
  // kind of object would give bo two create_object messages instead of one.
  Kwargs not_a_zombie{{"_id", 2}, {"location", Json::array({1.0, 0.0, 1.0})}};
  not_a_zombie.set("obj", r.bo->player);
  r.publish("server.new-object", not_a_zombie);
  ASSERT_TRUE(r.h.drive_until([&] { return !r.a.of("create_object").empty(); }));
  r.h.drive_for(0.2);
  ASSERT_EQ(r.b.of("create_object").size(), 1u);
  const Json m = r.b.of("create_object")[0];
  EXPECT_EQ(m["object"], "zombie");
  EXPECT_EQ(m["name"], "zombie_7");
  EXPECT_EQ(m["position"], Json::array({5.0, 0.0, 6.0}));
  // Channel 0 carries the announcement, unlike the movement snapshots on channel 1.
  EXPECT_EQ(Relays::channels_of(r.b, "create_object"), std::vector<std::uint8_t>{0});
  EXPECT_TRUE(r.c.of("create_object").empty());
}

// Every fourth kill with anything but the knife, the shooter's partner (by
// character) comments when within 20 units.
TEST(KillBanter, EveryFourthNonKnifeKillThePartnerNearbyComments) {
  // Shooter and partner share z 10, so the distance is partner_x minus 10: 25 gives 15, 30 gives
  // exactly 20, which still counts, and 30.01 falls just outside.
  struct Case {
    const char* what;
    int kills;
    const char* weapon;
    double partner_x;  // the shooter stands at x 10
    bool comments;
  };
  const std::vector<Case> cases{
      {"4th kill, partner 15 away", 4, "m1911", 25.0, true},
      {"8th kill, partner exactly 20 away", 8, "ak47", 30.0, true},
      {"3rd kill", 3, "m1911", 25.0, false},
      {"4th kill with the knife", 4, "knife", 25.0, false},
      {"4th kill, partner 20.01 away", 4, "m1911", 30.01, false},
  };
  for (const auto& c : cases) {
    // A new server and new clients per case, so messages from an earlier case cannot be counted in
    // this one.
    Relays r;
    r.bo->player->position = {c.partner_x, 0, 10};
    // The notice is published directly and hurt() is not involved, so the total is set by hand to
    // what it would be after this kill.
    r.ana->player->killed_zombies = c.kills;
    const auto victim = r.zombie("zombie_1", {11, 0, 10});
    Kwargs kill{{"killed", true}, {"weapon", c.weapon}, {"_id", 2}};
    kill.set("zombie", victim);
    kill.set("player", r.ana->player);
    r.publish("server.zombie_damaged", kill);
    // zombie_killed is expected in every case, comment or not. Its arrival shows that the notice
    // was handled, so a missing comment after it means something.
    ASSERT_TRUE(r.h.drive_until([&] { return !r.b.of("zombie_killed").empty(); })) << c.what;
    r.h.drive_for(0.2);
    std::size_t lines = 0;
    for (const auto& m : r.b.of("play_player_sound")) {
      // Other player sounds may arrive as well, so the banter is picked out by its sound name
      // before it is counted.
      if (m.value("sound", "") == "interactive_headshot") {
        EXPECT_EQ(m["player"], "bo") << c.what;
        ++lines;
      }
    }
    EXPECT_EQ(lines, c.comments ? 1u : 0u) << c.what;
  }
}

// Game over posts each human's running totals once, with its own token,
// off the network thread; companion bots post nothing, and a second report
// of the same match posts nothing more.
TEST(ScoringPosts, OnePostPerHumanWithItsTokenAndNoneForABot) {
  // Declared before the server, so it is destroyed after it and can still answer while the server
  // shuts down.
  testing::StandInService service;
  Relays r;
  auto bot = std::make_shared<testing::TestParticipant>("Brodie", true);
  // The bot gets a token too, so it is the is_bot mark, not a missing token, that must keep it
  // from posting.
  bot->token = "tok-bot";
  {
    auto record = std::make_shared<Player>("Brodie", Position{11, 0, 11});
    record->is_bot = true;
    record->map_id = r.match->id;
    bot->player = record;
    // Adding the bot changes both the entities and the players, under one lock that ends with this
    // block, before the game-over notices are published.
    auto lock = r.match->lock();
    r.match->add_entity(record);
    r.match->players.push_back(bot);
  }
  r.ana->token = "tok-ana";
  r.bo->token = "tok-bo";
  r.ana->player->killed_zombies = 12;
  r.match->round = 3;
  // Signed in; now the web service is on.
  Json settings = testing::default_settings();
  // The logins above ran with the default settings. Turning the service on afterwards works
  // because the posts pick up the settings installed here, although the server was built earlier.
  settings["api_off"] = false;
  settings["api_url"] = service.url();
  settings["api_token"] = "srv-key";
  config::install_for_tests(settings);

  // The same report is sent twice on purpose; the second must add neither a post nor another
  // gameover message to the client.
  r.publish("server.gameover", Kwargs{{"data", Json{{"id", 2}}}});
  r.publish("server.gameover", Kwargs{{"data", Json{{"id", 2}}}});
  ASSERT_TRUE(service.wait_for("user/update/", 2, testing::kDeliveryWait));
  // Two posts have arrived; the extra half second gives an unwanted third one time to appear
  // before they are counted.
  r.h.drive_for(0.5);
  const auto posts = service.requests_to("user/update/");
  ASSERT_EQ(posts.size(), 2u);
  std::set<std::string> tokens;
  for (const auto& post : posts) {
    const Json body = Json::parse(post.body);
    // Tokens are gathered in a set, so the test does not depend on which player's post comes
    // first.
    tokens.insert(body.value("token", ""));
    EXPECT_EQ(body["played_times"], 1);
    if (body.value("token", "") == "tok-ana") {
      EXPECT_EQ(body["killed_zombies"], 12);
    }
  }
  EXPECT_EQ(tokens, (std::set<std::string>{"tok-ana", "tok-bo"}));
  EXPECT_EQ(r.a.of("gameover").size(), 1u);
}

}  // namespace
}  // namespace game_server
