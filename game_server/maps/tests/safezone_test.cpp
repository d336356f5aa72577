// The lobby: a match map with the match switched off, its exits and portals.
#include "game_server/maps/safezone.hpp"

#include <gtest/gtest.h>

#include "game_server/tests/support/match_fixture.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server::maps {
namespace {

TEST(SafeZone, IsAnOpenFloorWithEverythingOfAMatchOff) {
  SafeZone lobby;
  EXPECT_EQ(lobby.id, MapId{kLobbyId});
  EXPECT_EQ(lobby.type, "safe");
  EXPECT_EQ(lobby.width(), 50.0);
  EXPECT_EQ(lobby.height(), 50.0);
  EXPECT_EQ(lobby.round, 0);
  // The lobby counts as running from construction, although its round stays 0.
  EXPECT_TRUE(lobby.running);
  EXPECT_FALSE(lobby.zombies_allowed);
  EXPECT_FALSE(lobby.create_round);
  EXPECT_TRUE(lobby.weapon_ammo.empty());
  EXPECT_TRUE(lobby.box_weapons.empty());
  EXPECT_FALSE(lobby.instakill || lobby.firesale || lobby.dowblepoints);
  EXPECT_TRUE(lobby.walls().empty());
  EXPECT_TRUE(lobby.windows.empty());

  // The match steps are called on a lobby nobody has joined. Afterwards the round must still be 0
  // and the lobby still running, so the game-over check must not end it for lack of players.
  lobby.check_objects();
  lobby.check_round();
  lobby.execution_for_enemies();
  lobby.check_game_over();
  EXPECT_EQ(lobby.determine_powerup(), std::nullopt);
  EXPECT_FALSE(lobby.use_box("host1"));
  EXPECT_EQ(lobby.round, 0);
  EXPECT_TRUE(lobby.running);
}

// The box in the lobby: never spun; the user (found by name among the
// lobby's participants with a record) hears why, a stranger hears nothing.
TEST(SafeZone, BoxUseIsRefusedWithTheSafeZoneLine) {
  // The bus and clock are declared before the lobby because the services hold pointers to them;
  // locals are destroyed in reverse order, so both outlive it.
  tessal::utils::TopicBus bus;
  tessal_core::FakeClock clock;
  MapServices services;
  services.bus = &bus;
  services.clock = &clock;
  services.with_native_map = false;
  SafeZone lobby(services);
  // The recorder is set up before the first use of the box, so it is listening when the refusal is
  // published.
  testing::TopicRecorder dialogs(bus, {"server.dialog"});
  testing::join(lobby, "host1", {10, 0, 10});
  auto spectator = std::make_shared<testing::TestParticipant>("spectator");
  lobby.players.push_back(spectator);  // in the lobby, no record yet

  EXPECT_FALSE(lobby.use_box("host1"));
  // Asserted, since the next lines read entry 0.
  ASSERT_EQ(dialogs.count("server.dialog"), 1u);
  EXPECT_EQ(dialogs.of("server.dialog")[0].get_string("dlg"), "not_allowed_in_safe_zone");
  EXPECT_EQ(dialogs.of("server.dialog")[0].get_string("player"), "host1");

  // Cleared so that the zero below counts only the next two calls: one by a player without a
  // record, one by a name not in the lobby at all.
  dialogs.clear();
  EXPECT_FALSE(lobby.use_box("spectator"));
  EXPECT_FALSE(lobby.use_box("nobody"));
  EXPECT_EQ(dialogs.count("server.dialog"), 0u);
  // A refused use leaves the box's state as it was: not blocked, no time of use, no weapon
  // remembered for a player.
  EXPECT_FALSE(lobby.box_blocked);
  EXPECT_EQ(lobby.time_of_box_use, 0);
  EXPECT_TRUE(lobby.last_box_weapon_by_player.empty());
}

TEST(SafeZone, SafePositionsAndSpawnPoint) {
  SafeZone lobby;
  EXPECT_TRUE(lobby.is_safe_position({0, 0, 0}));
  // At the far corner the test fixes no answer of its own, only that both checks agree; the next
  // two points lie 0.1 outside an edge and must be refused.
  EXPECT_EQ(lobby.is_safe_position({50, 0, 50}), lobby.is_valid_position({50, 0, 50}));
  EXPECT_FALSE(lobby.is_safe_position({-0.1, 0, 10}));
  EXPECT_FALSE(lobby.is_safe_position({10, 0, 50.1}));
  // Height plays no part: y = 99 gives the same answer as y = 0.
  EXPECT_EQ(lobby.is_safe_position({10, 99, 10}), lobby.is_safe_position({10, 0, 10}));
  // The spawn point is the middle of the floor, with width along x and height along z: 40 by 30
  // gives (20, 0, 15).
  EXPECT_EQ(lobby.get_spawn_point(), (Position{25.0, 0.0, 25.0}));
  EXPECT_EQ(SafeZone(40.0, 30.0).get_spawn_point(), (Position{20.0, 0.0, 15.0}));
}

TEST(SafeZone, PortalsAreListedAndTheExitIsNot) {
  SafeZone lobby;
  // With no portals the list is an empty array, not null.
  EXPECT_EQ(lobby.get_available_maps(), tessal::utils::Json::array());
  // The two numbers are x and z; y is set to 0.
  lobby.add_map_portal(10, 20, "host1");
  lobby.add_exit_to_lobby(5, 5);
  const auto portal_list = lobby.get_entities_by_tag("portal");
  const auto& portals = *portal_list;
  ASSERT_EQ(portals.size(), 1u);
  EXPECT_EQ(portals[0]->name, "portal_host1");
  EXPECT_EQ(portals[0]->position, (Position{10.0, 0.0, 20.0}));
  EXPECT_TRUE(portals[0]->has_tag("interactive"));
  // The list gives the bare creator name, while the entity is called "portal_host1".
  EXPECT_EQ(tessal::utils::wire::dump(lobby.get_available_maps()),
            R"([{"creator": "host1", "position": [10.0, 0.0, 20.0]}])");
  const auto exit_list = lobby.get_entities_by_tag("exit");
  const auto& exits = *exit_list;
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0]->name, "lobby_exit");
  EXPECT_EQ(exits[0]->position, (Position{5.0, 0.0, 5.0}));
  // The exit leads to the lobby, id 1.
  EXPECT_EQ(dynamic_cast<LobbyExit&>(*exits[0]).exit_map_id, MapId{kLobbyId});
}

}  // namespace
}  // namespace game_server::maps
