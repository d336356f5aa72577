// The lobby handlers and the membership rule: each channel is in at most one
// member list, the one its map id names; joins and creations only from the
// lobby; only the host starts; a host leaving a waiting match dissolves it.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/action_fixture.hpp"

namespace game_server::testing {
namespace {

class Lobby : public ActionFixture {
 protected:
  // How often the channel appears in each map's list, and that it appears
  // exactly in the one its map id names.
  ::testing::AssertionResult in_one_list(const Seat& s) {
    std::size_t total = 0;
    for (const auto& map : h.server->maps()) {
      auto lock = map->lock();
      const auto n = std::count(map->players.begin(), map->players.end(), s.channel);
      if (n > 0 && !(s.channel->map_id() && map->id == *s.channel->map_id()))
        return ::testing::AssertionFailure() << s.channel->display_name() << " listed in another map";
      total += static_cast<std::size_t>(n);
    }
    if (total != 1) return ::testing::AssertionFailure() << "listed " << total << " times";
    return ::testing::AssertionSuccess();
  }
  MapId create(const Seat& s) {
    contents::maps::create_map(*s.channel, Json::object());
    return *s.channel->map_id();
  }
  Json id_of(const MapId& id) { return Json(std::get<std::int64_t>(id)); }
};

TEST_F(Lobby, JoiningTheLobbyTwiceListsTheChannelOnce) {
  Seat ann = sign_in("ann");
  contents::safezone::join_safe_zone(*ann.channel, Json::object());
  EXPECT_TRUE(in_one_list(ann));
  EXPECT_EQ(ann.channel->map_id(), MapId{kLobbyId});
}

TEST_F(Lobby, CreateAndJoinOnlyFromTheLobby) {
  Seat ann = sign_in("ann"), bob = sign_in("bob"), cy = sign_in("cy");
  const MapId first = create(ann);
  EXPECT_EQ(first, MapId{2});
  EXPECT_TRUE(in_one_list(ann));
  // From inside a match: a create is ignored, a join is unavailable.
  contents::maps::create_map(*ann.channel, Json::object());
  EXPECT_EQ(h.server->maps().size(), 2u);
  const MapId second = create(bob);
  contents::safezone::connect_to_map(*ann.channel, Json{{"id", id_of(second)}});
  EXPECT_EQ(ann.channel->map_id(), first);
  EXPECT_EQ(count(ann, "game_unavailable"), 1u);
  // From the lobby, with the id as a number or as decimal text.
  contents::safezone::connect_to_map(*cy.channel, Json{{"id", std::to_string(std::get<std::int64_t>(first))}});
  EXPECT_EQ(cy.channel->map_id(), first);
  for (const auto* s : {&ann, &bob, &cy}) EXPECT_TRUE(in_one_list(*s));
  EXPECT_EQ(count(cy, "map_connected"), 1u);
  EXPECT_EQ(cy.client->of("map_connected")[0]["players"], Json::array({"ann"}));
  // A joiner already in that match cannot join it again.
  contents::safezone::connect_to_map(*cy.channel, Json{{"id", id_of(first)}});
  EXPECT_TRUE(in_one_list(cy));
  // The lobby's own id is never a match.
  contents::safezone::leave_game(*cy.channel, Json::object());
  contents::safezone::connect_to_map(*cy.channel, Json{{"id", 1}});
  EXPECT_EQ(cy.channel->map_id(), MapId{kLobbyId});
}

TEST_F(Lobby, BrokenJoinRequestsEndTheSession) {
  Seat ann = sign_in("ann");
  const std::vector<Json> bad{Json::object(), Json{{"id", nullptr}}, Json{{"id", 2.5}}, Json{{"id", "two"}},
                              Json{{"id", Json::array()}}};
  for (const auto& data : bad) EXPECT_THROW(contents::safezone::connect_to_map(*ann.channel, data), std::exception);
  EXPECT_THROW(contents::safezone::connect_to_private_map(*ann.channel, Json{{"password", 5}}), std::exception);
  EXPECT_TRUE(in_one_list(ann));
}

TEST_F(Lobby, OnlyTheHostStartsAndAStartingMatchTakesNoOne) {
  Seat ann = sign_in("ann"), bob = sign_in("bob"), cy = sign_in("cy");
  const MapId id = create(ann);
  contents::safezone::connect_to_map(*bob.channel, Json{{"id", id_of(id)}});
  contents::safezone::start_game(*bob.channel, Json::object());
  auto map = h.server->find_map(id);
  EXPECT_FALSE(map->starting || map->running);
  contents::safezone::start_game(*ann.channel, Json::object());
  EXPECT_TRUE(map->starting);
  contents::safezone::get_games(*cy.channel, Json::object());
  contents::safezone::connect_to_map(*cy.channel, Json{{"id", id_of(id)}});
  EXPECT_EQ(cy.channel->map_id(), MapId{kLobbyId});
  settle(cy);
  EXPECT_EQ(cy.client->of("get_games").back()["games"], Json::array());
  EXPECT_EQ(cy.client->of("game_unavailable").size(), 1u);
}

TEST_F(Lobby, AHostLeavingAWaitingMatchDissolvesIt) {
  Seat ann = sign_in("ann"), bob = sign_in("bob"), cy = sign_in("cy");
  const MapId id = create(ann);
  contents::safezone::connect_to_map(*bob.channel, Json{{"id", id_of(id)}});
  contents::safezone::connect_to_map(*cy.channel, Json{{"id", id_of(id)}});
  // A member leaving: the match keeps its host and the others.
  contents::safezone::leave_game(*cy.channel, Json::object());
  ASSERT_TRUE(h.server->find_map(id));
  EXPECT_EQ(h.server->find_map(id)->players.size(), 2u);
  contents::safezone::leave_game(*ann.channel, Json::object());
  EXPECT_FALSE(h.server->find_map(id));
  for (const auto* s : {&ann, &bob, &cy}) {
    EXPECT_EQ(s->channel->map_id(), MapId{kLobbyId});
    EXPECT_TRUE(in_one_list(*s));
  }
  EXPECT_FALSE(ann.channel->is_host);
  EXPECT_EQ(count(bob, "change_host"), 1u);
  EXPECT_EQ(count(ann, "change_host"), 0u);
  contents::safezone::connect_to_map(*bob.channel, Json{{"id", id_of(id)}});
  EXPECT_EQ(count(bob, "game_unavailable"), 1u);
}

TEST_F(Lobby, PrivateMatchesAreFoundByTheWholePassword) {
  Seat ann = sign_in("ann"), bob = sign_in("bob");
  auto map = h.server->create_map(*ann.channel, "Secret_1");
  ASSERT_TRUE(map);
  EXPECT_EQ(map_id_text(map->id).rfind("private_ann_", 0), 0u);
  EXPECT_EQ(map_id_text(map->id).find("Secret"), std::string::npos);
  for (const auto* wrong : {"secret_1", "Secret", "Secret_1 ", "ann"})
    contents::safezone::connect_to_private_map(*bob.channel, Json{{"password", wrong}});
  EXPECT_EQ(bob.channel->map_id(), MapId{kLobbyId});
  contents::safezone::connect_to_private_map(*bob.channel, Json{{"password", "Secret_1"}});
  EXPECT_EQ(bob.channel->map_id(), map->id);
}

TEST_F(Lobby, ActionsOfAChannelNotSignedInAreIgnored) {
  auto& c = h.client();
  c.send(Json{{"action", "__tessal_heartbeat__"}});
  h.drive_until([&] { return h.server->players().size() == 1; });
  ASSERT_EQ(h.server->players().size(), 1u);
  auto channel = h.server->players()[0];
  contents::safezone::join_safe_zone(*channel, Json::object());
  contents::maps::create_map(*channel, Json::object());
  EXPECT_EQ(channel->map_id(), std::nullopt);
  EXPECT_EQ(h.server->maps().size(), 1u);
  EXPECT_EQ(channel->player, nullptr);
}

}  // namespace
}  // namespace game_server::testing
