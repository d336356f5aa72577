// How a session ends: the clean-up of an orderly close, of an inactivity
// eviction and of a handler failure, in the lobby and in matches.
#include <gtest/gtest.h>

#include "game_server/channel.hpp"
#include "game_server/game_components/player.hpp"
#include "support/harness.hpp"
#include "support/log_capture.hpp"

namespace game_server {
namespace {

using tessal::utils::Json;
using testing::Client;
using testing::Harness;

struct Seated {
  Client* client;
  ChannelPtr channel;
};

// Logged-in clients placed in `map`.
std::vector<Seated> seat(Harness& h, const MapPtr& map, const std::vector<std::string>& names) {
  std::vector<Seated> out;
  for (const auto& name : names) {
    auto& c = h.client();
    auto channel = h.login(c, name);
    EXPECT_TRUE(channel);
    Harness::place(channel, map);
    out.push_back({&c, channel});
  }
  return out;
}

bool in_list(const Server& s, const MapPtr& map) {
  for (const auto& m : s.maps())
    if (m == map) return true;
  return false;
}

TEST(Close, LeavingTheLobbyTellsTheOthersReliablyWithoutPlayerLeft) {
  Harness h;
  const auto lobby = h.server->lobby();
  auto seated = seat(h, lobby, {"ana", "bo"});
  seated[0].client->send(Json{{"action", "disconnect"}});
  ASSERT_TRUE(h.drive_until([&] { return !seated[1].client->of("remove_player").empty(); }));
  EXPECT_EQ(tessal::utils::wire::dump(seated[1].client->of("remove_player")[0]),
            R"({"action": "remove_player", "player": "ana", "id": 1})");
  h.drive_for(0.05);
  EXPECT_TRUE(seated[1].client->of("player_left").empty());
  EXPECT_EQ(lobby->players.size(), 1u);
  EXPECT_EQ(h.server->players().size(), 1u);
  EXPECT_TRUE(in_list(*h.server, lobby));
}

TEST(Close, WaitingMatchHearsPlayerLeftAndStays) {
  Harness h;
  auto match = h.add_match(false);
  auto seated = seat(h, match, {"host", "guest"});
  seated[0].channel->is_host = true;
  seated[1].client->send(Json{{"action", "disconnect"}});
  ASSERT_TRUE(h.drive_until([&] { return !seated[0].client->of("player_left").empty(); }));
  EXPECT_EQ(seated[0].client->of("player_left")[0]["name"], "guest");
  EXPECT_EQ(seated[0].client->of("remove_player").size(), 1u);
  EXPECT_TRUE(in_list(*h.server, match));
  EXPECT_EQ(match->players.size(), 1u);
}

TEST(Close, RunningMatchHearsOnlyRemovePlayer) {
  Harness h;
  auto match = h.add_match(true);
  auto seated = seat(h, match, {"ana", "bo"});
  seated[0].client->send(Json{{"action", "disconnect"}});
  ASSERT_TRUE(h.drive_until([&] { return !seated[1].client->of("remove_player").empty(); }));
  h.drive_for(0.05);
  EXPECT_TRUE(seated[1].client->of("player_left").empty());
  EXPECT_TRUE(match->running);
  EXPECT_TRUE(in_list(*h.server, match));
}

TEST(Close, LastHumanEndsTheMatchEvenWithBotsLeft) {
  struct Bot final : Participant {
    Bot() : Participant(nullptr) { is_bot = true; }
    void send_data(std::uint8_t, const Json&, bool) override {}
    void send_wire(std::uint8_t, const std::string&, bool) override {}
    std::string describe() const override { return "bot"; }
  };
  Harness h;
  auto match = h.add_match(true);
  auto seated = seat(h, match, {"ana"});
  {
    auto lock = match->lock();
    match->players.push_back(std::make_shared<Bot>());
  }
  seated[0].client->send(Json{{"action", "disconnect"}});
  ASSERT_TRUE(h.drive_until([&] { return !in_list(*h.server, match); }));
  EXPECT_FALSE(match->running);
  EXPECT_TRUE(h.server->players().empty());
}

TEST(Close, HostLeavingAWaitingMatchDissolvesIt) {
  Harness h;
  auto match = h.add_match(false);
  auto seated = seat(h, match, {"host", "guest", "third"});
  seated[0].channel->is_host = true;
  seated[0].client->send(Json{{"action", "disconnect"}});
  ASSERT_TRUE(h.drive_until([&] {
    return !seated[1].client->of("change_host").empty() && !seated[2].client->of("change_host").empty();
  }));
  EXPECT_FALSE(in_list(*h.server, match));
  for (int i : {1, 2}) {
    EXPECT_EQ(seated[i].channel->map_id(), MapId{kLobbyId});
    EXPECT_FALSE(seated[i].channel->is_host);
    EXPECT_TRUE(h.server->lobby()->has_player(*seated[i].channel));
  }
  EXPECT_TRUE(match->players.empty());
}

TEST(Close, HandlerFailureRunsTheSameCleanUp) {
  testing::LogCapture logs;
  Harness h;
  auto match = h.add_match(true);
  auto seated = seat(h, match, {"ana", "bo"});
  auto record = std::make_shared<game_components::Player>("ana");
  {
    auto lock = match->lock();
    match->add_entity(record);
    seated[0].channel->player = record;
  }
  seated[0].client->send(Json{{"action", 5}});  // no text action: a failure
  ASSERT_TRUE(h.drive_until([&] { return !seated[1].client->of("remove_player").empty(); }));
  EXPECT_TRUE(logs->contains("Disconnecting player ana due to the following error"));
  EXPECT_FALSE(match->has_player(*seated[0].channel));
  EXPECT_EQ(record->map, nullptr);  // no ghost body left in the match
  EXPECT_EQ(h.server->players().size(), 1u);
}

TEST(Close, UnknownMapAndAbsentPlayerAreLoggedAndTheCloseGoesOn) {
  testing::LogCapture logs;
  Harness h;
  auto& c = h.client();
  auto channel = h.login(c, "ana");
  channel->set_map_id(MapId{77});
  c.send(Json{{"action", "disconnect"}});
  ASSERT_TRUE(h.drive_until([&] { return h.server->players().empty(); }));
  EXPECT_TRUE(logs->contains("Current map ID 77 was not found in maps list."));

  auto& d = h.client();
  auto other = h.login(d, "bo");
  other->set_map_id(MapId{kLobbyId});  // says it is in the lobby, but the lobby does not hold it
  d.send(Json{{"action", "disconnect"}});
  ASSERT_TRUE(h.drive_until([&] { return h.server->players().empty(); }));
  EXPECT_TRUE(logs->contains("Value error: Cannot remove player bo from map id 1"));
}

// Leaving is what players do: a disconnect from a match, whether others stay,
// it was the last player, or the match already ended under it, is no error.
TEST(Close, APlayersOwnDisconnectFromAMatchWritesNoError) {
  struct Case {
    const char* what;
    std::vector<std::string> seated;
    bool ended_first;
  };
  const std::vector<Case> cases{
      {"others stay in the running match", {"ana", "bo"}, false},
      {"the last player leaves the running match", {"ana"}, false},
      {"the match ended while the player was in it", {"ana"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::LogCapture logs;
    Harness h;
    auto match = h.add_match(true);
    auto seated = seat(h, match, c.seated);
    if (c.ended_first) h.server->end_match(match);
    seated[0].client->send(Json{{"action", "disconnect"}});
    ASSERT_TRUE(h.drive_until([&] { return seated[0].channel->closed(); }));
    h.drive_for(0.05);
    for (const auto& line : logs->lines()) EXPECT_EQ(line.find(" - ERROR - "), std::string::npos) << line;
  }
}

TEST(Close, RemovePlayerIgnoresAnAbsentParticipant) {
  Harness h;
  auto match = h.add_match(false);
  auto& c = h.client();
  auto channel = h.login(c, "ana");
  tessal::utils::TopicBus& bus = h.server->topic_bus();
  int published = 0;
  tessal::utils::Subscription sub(bus, "server.remove_player",
                                  [&](const tessal::utils::Kwargs&) { ++published; });
  auto lock = match->lock();
  EXPECT_FALSE(match->remove_player(*channel));
  EXPECT_EQ(published, 0);
}

// Game tests hold the server's clock and jump it by minutes (a log window, a
// round's pause). The session must outlive the jump: the game's time is not
// the transport's, whose idle-peer limit and resends run on real time.
TEST(Session, AJumpOfTheGamesClockEndsNoSession) {
  tessal_core::FakeClock clock;
  Harness h(testing::default_settings(), &clock);
  auto& ana = h.client();
  ASSERT_TRUE(h.login(ana, "ana"));
  h.drive_for(0.2);  // the login's acknowledgements are in: the client is silent
  clock.advance(10 * 60.0);
  h.drive_for(0.2);  // the transport's passes run meanwhile, each on its own clock
  ana.send(Json{{"action", "safezone.get_games"}});
  EXPECT_TRUE(h.drive_until([&] { return !ana.of("get_games").empty(); }))
      << "the server no longer answered after its game clock jumped";
}

}  // namespace
}  // namespace game_server
