// The games menu, the game list and the game room: what is sent, what is
// spoken, what the menus hold; split lists; the game start.
#include "game_client/tests/lobby/lobby_rig.hpp"

namespace game_client::data::testing {
namespace {

// Opens the lobby menu and chooses "Play".
void open_games(LobbyRig& rig) {
  // Needs a lobby opened with the player at the menu spot and no saved menu, or interact() would
  // bring up something else. Afterwards choose(0) to choose(3) mean create public, create private,
  // join public and join private.
  rig.lobby->interact();
  rig.choose(0);
}

TEST(SafeZoneGames, PublicGameRoomFollowsArrivalsAndDepartures) {
  LobbyRig rig;
  rig.open();
  open_games(rig);
  EXPECT_EQ(spoken().back(), "Create a public game");
  ASSERT_EQ(rig.texts(*rig.focused_menu()).size(), 5u);
  rig.press(Key::HOME);
  // Cleared between HOME and RETURN so that the emptiness check below covers only the creation:
  // the new room opens without a word.
  spoken().clear();
  rig.press(Key::RETURN);  // Create a public game
  EXPECT_EQ(rig.packets_of("maps.create_map", 1).size(), 1u);
  auto room = rig.focused_menu();
  ASSERT_TRUE(room);
  EXPECT_EQ(room, rig.lobby->menu);
  EXPECT_TRUE(spoken().empty());
  // The host's own arrival comes from the server like any other. It also carries the map and its
  // definition, while the later arrivals have just a name.
  answer("player_connected", Json{{"name", "ana"}, {"map", 4}, {"definition_id", "vrl"}});
  EXPECT_EQ(spoken().back(), "ana Has joined this game");
  answer("player_connected", Json{{"name", "bo"}});
  answer("player_connected", Json{{"name", "cy"}});
  // The heading is entry 0 and players start at 1, so the commands shift with the number of
  // players: with three, "Hide menu" is 4, "Start game" 5 and "Leave game" 6.
  EXPECT_EQ(rig.texts(*room),
            (std::vector<std::string>{"Connected players", "ana", "bo", "cy", "Hide menu", "Start game", "Leave game"}));
  // A departure moves the focus up even when the entry stood below it.
  room->selected = 2;
  // The selection is on "bo" at 2 while "cy" at 3 is removed, yet it moves to 1. The total drops
  // from 7 to 6.
  answer("player_left", Json{{"name", "cy"}});
  EXPECT_EQ(room->selected, 1);
  EXPECT_EQ(room->total, 6);
  // A name that is not in the room is still announced, but no entry is removed for it.
  answer("player_left", Json{{"name", "nobody"}});
  EXPECT_EQ(spoken().back(), "nobody has left the game");
  EXPECT_EQ(room->options.size(), 6u);
  // Hidden, it still follows its game and comes back unchanged.
  rig.choose(3);  // Hide menu
  // With two players left "Hide menu" was entry 3. Hiding takes away the focus, while lobby->menu
  // keeps the room.
  EXPECT_FALSE(rig.lobby->object_with_focus());
  answer("player_connected", Json{{"name", "dee"}});
  // interact() is ignored for a short time after a menu closes, so a full second goes by before
  // reopening.
  rig.advance(1.0);
  spoken().clear();
  rig.lobby->interact();
  EXPECT_EQ(rig.focused_menu(), room);
  EXPECT_EQ(spoken(), (std::vector<std::string>{"Opening saved menu.", "Connected players"}));
  // "dee" joined while the room was hidden and stands after "bo", which moves "Start game" to
  // entry 5.
  EXPECT_EQ(rig.texts(*room)[3], "dee");
  rig.choose(5);  // Start game
  EXPECT_EQ(rig.packets_of("safezone.start_game", 1).size(), 1u);
  // Starting only sends the request. The room stays until the server announces the start.
  EXPECT_EQ(rig.lobby->menu, room);
}

TEST(SafeZoneGames, JoinerRoomListsTheServersOrderThenItsOwnName) {
  LobbyRig rig;
  rig.open();
  // The 7 is not text and is skipped without spoiling the rest of the list.
  answer("map_connected", Json{{"players", Json::array({"ana", 7, "bo"})}});
  auto room = rig.focused_menu();
  ASSERT_TRUE(room);
  answer("player_connected", Json{{"name", "cy"}});
  // A joiner gets neither "Start game" nor "Leave game". Two commands follow the three names, so
  // "Go back" is entry 5.
  EXPECT_EQ(rig.texts(*room), (std::vector<std::string>{"Connected players", "ana", "bo", "cy", "Hide menu", "Go back"}));
  rig.choose(5);  // Go back
  EXPECT_EQ(rig.packets_of("safezone.leave_game", 1).size(), 1u);
  // Leaving takes effect at once: the saved menu is emptied without waiting for an answer from the
  // server.
  EXPECT_FALSE(rig.lobby->menu);
  EXPECT_FALSE(rig.lobby->object_with_focus());
}

TEST(SafeZoneGames, TheHostLeavingClosesTheOthersRooms) {
  LobbyRig rig;
  rig.open();
  answer("map_connected", Json{{"players", Json::array({"ana"})}});
  // The departure of "ana" only removes a name; it is change_host that closes the room.
  answer("player_left", Json{{"name", "ana"}});
  answer_bare("change_host");
  // The whole record is compared. Its first line comes from open(), so the joined room itself
  // opened silently.
  EXPECT_EQ(spoken(), (std::vector<std::string>{"Loading resources, please wait...", "ana has left the game",
                                                "The host has cancelled this game."}));
  EXPECT_EQ(rig.played().back(), "game_cancelled");
  EXPECT_FALSE(rig.lobby->menu);
  EXPECT_FALSE(rig.lobby->connected_players);
  EXPECT_FALSE(rig.lobby->object_with_focus());
  // Arrivals with no room say nothing.
  spoken().clear();
  answer("player_connected", Json{{"name", "bo"}});
  answer("player_left", Json{{"name", "bo"}});
  EXPECT_TRUE(spoken().empty());
}

TEST(SafeZoneGames, PasswordsGoOutWholeAndOnlyWhenNotEmpty) {
  // Three spaces count as a password and are sent as typed: unlike profile names, passwords are
  // not trimmed.
  const struct {
    const char* typed;
    bool sent;
  } rows[] = {{"night owl", true}, {"   ", true}, {"", false}, {"x", true}};
  for (const auto& row : rows) {
    // A new rig for each row keeps the packet counts apart, since a rig never forgets what its
    // server received.
    LobbyRig rig;
    rig.open();
    open_games(rig);
    rig.choose(1);  // Create a private game
    EXPECT_EQ(spoken().back(), "Choose a password for your private game");
    rig.type(row.typed);
    const auto creates = rig.packets_of("command", row.sent ? 1 : 0);
    // An empty password closes the input, sends nothing and leaves no host room behind.
    if (!row.sent) {
      EXPECT_TRUE(creates.empty());
      EXPECT_FALSE(rig.lobby->object_with_focus());
      EXPECT_FALSE(rig.lobby->menu);
      continue;
    }
    ASSERT_EQ(creates.size(), 1u) << row.typed;
    EXPECT_EQ(creates[0]["command"], "new_game");
    // The password is one value, spaces included: "night owl" must not become two values, as it
    // would when typed as a chat command.
    EXPECT_EQ(creates[0]["values"], Json::array({row.typed}));
    // The host room is open at once.
    EXPECT_EQ(rig.focused_menu(), rig.lobby->menu);
    // The field echoes masks only: nothing spoken holds the password.
    if (std::string(row.typed) == "night owl") {
      for (const auto& text : spoken()) EXPECT_EQ(text.find("owl"), std::string::npos) << text;
    }

    // Without leaving, interact() would reopen the saved host room instead of the lobby menu. The
    // second that follows gets past the guard on reopening.
    rig.lobby->leave_game();
    rig.advance(1.0);
    open_games(rig);
    rig.choose(3);  // Join a private game
    rig.type(row.typed);
    const auto joins = rig.packets_of("safezone.connect_to_private_map", 1);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins[0]["password"], row.typed);
    // Asking to join saves no menu; a joiner's room is built when map_connected arrives.
    EXPECT_FALSE(rig.lobby->menu);
  }
}

TEST(SafeZoneGames, RefusedJoinSpeaksAndEmptiesTheSavedMenu) {
  LobbyRig rig;
  rig.open();
  answer("map_connected", Json{{"players", Json::array()}});
  // The refusal has no data. Both the saved menu and the focus must go, or the next interact()
  // would bring back a room for a game that cannot be joined.
  answer_bare("game-unavailable");
  EXPECT_EQ(spoken().back(), "This game is unavailable, either it has been cancelled or started");
  EXPECT_FALSE(rig.lobby->menu);
  EXPECT_FALSE(rig.lobby->object_with_focus());
}

TEST(SafeZoneGames, GameListTextsIdsAndMalformedGames) {
  LobbyRig rig;
  rig.open();
  open_games(rig);
  auto games_menu = rig.focused_menu();
  rig.choose(2);  // Join a public game
  EXPECT_EQ(rig.packets_of("safezone.get_games", 1).size(), 1u);
  // Asking for the list leaves the games menu in focus, and so does an empty answer, so the player
  // can choose again at once.
  EXPECT_EQ(rig.focused_menu(), games_menu);
  answer("list_games", Json{{"games", Json::array()}});
  EXPECT_EQ(spoken().back(), "There are no available games.");
  EXPECT_EQ(rig.focused_menu(), games_menu);
  answer("list_games", Json::object());  // no "games": empty as well
  EXPECT_EQ(rig.count_said("There are no available games."), 2u);

  // Three of the eight entries survive: ids 12, "ann_owl" and 13. A fractional, missing or null id
  // drops the game, as does an entry that is no object. In a kept game the player 4 is skipped,
  // and a missing player list leaves the text ending after "with ".
  answer("list_games",
         Json{{"games", Json::array({Json{{"id", 12}, {"players", Json::array({"Ann", "Bo"})}},
                                     Json{{"id", 1.5}, {"players", Json::array({"x"})}},
                                     Json{{"players", Json::array({"y"})}}, Json{{"id", nullptr}}, "game", 3,
                                     Json{{"id", "ann_owl"}, {"players", Json::array({"Cy", 4, "Dee"})}},
                                     Json{{"id", 13}}})}});
  auto list = rig.focused_menu();
  ASSERT_TRUE(list);
  EXPECT_EQ(list, rig.lobby->menu);
  EXPECT_EQ(rig.texts(*list), (std::vector<std::string>{"Velvet reel with Ann, Bo", "Velvet reel with Cy, Dee",
                                                          "Velvet reel with ", "Go back"}));
  EXPECT_EQ(spoken().back(), "Velvet reel with Ann, Bo");
  // Choosing a game does not close the list, so a second choice can follow directly. Entry 1 is
  // the seventh element of the message, so an id has to stay with its entry and cannot be looked
  // up by position.
  rig.choose(0);
  rig.choose(1);
  const auto joins = rig.packets_of("safezone.connect_to_map", 2);
  ASSERT_EQ(joins.size(), 2u);
  // The id goes back in the type it came in: a number stays a number and text stays text.
  EXPECT_EQ(joins[0]["id"], Json(12));
  EXPECT_EQ(joins[1]["id"], Json("ann_owl"));
  rig.press(Key::ESCAPE);
  EXPECT_FALSE(rig.lobby->object_with_focus());
  // Escape only hides the game list, which stays saved. The ranking behaves differently and is
  // emptied by Escape.
  EXPECT_EQ(rig.lobby->menu, list);
}

TEST(SafeZoneGames, ASplitGameListIsOneMenu) {
  LobbyRig rig;
  rig.open();
  answer("list_games", Json{{"games", Json::array({Json{{"id", 1}, {"players", Json::array({"a"})}}})},
                            {"part", 1}, {"parts", 3}});
  // The first slice is only collected; the menu appears when the third of three is in.
  EXPECT_FALSE(rig.lobby->menu);
  answer("list_games", Json{{"games", Json::array({Json{{"id", 2}, {"players", Json::array({"b"})}}})},
                            {"part", 2}, {"parts", 3}});
  answer("list_games", Json{{"games", Json::array({Json{{"id", 3}, {"players", Json::array({"c"})}}})},
                            {"part", 3}, {"parts", 3}});
  ASSERT_TRUE(rig.lobby->menu);
  EXPECT_EQ(rig.texts(*rig.lobby->menu), (std::vector<std::string>{"Velvet reel with a", "Velvet reel with b",
                                                                     "Velvet reel with c", "Go back"}));
  // Out of order or malformed slices build nothing.
  auto before = rig.lobby->menu;
  // In turn: a second part without a first, a part numbered 0, a part given as text, and a part
  // without "parts". Any of them, if accepted, would replace the menu with one listing game 9.
  answer("list_games", Json{{"games", Json::array({Json{{"id", 9}}})}, {"part", 2}, {"parts", 2}});
  answer("list_games", Json{{"games", Json::array({Json{{"id", 9}}})}, {"part", 0}, {"parts", 2}});
  answer("list_games", Json{{"games", Json::array({Json{{"id", 9}}})}, {"part", "1"}, {"parts", 1}});
  answer("list_games", Json{{"games", Json::array({Json{{"id", 9}}})}, {"part", 1}});
  // Compares pointers, so even a rebuilt menu with the same entries would fail.
  EXPECT_EQ(rig.lobby->menu, before);
}

TEST(SafeZoneGames, ChatCommandsSplitIntoCommandAndValues) {
  LobbyRig rig;
  rig.open();
  // Outer spaces and the slash are dropped and runs of spaces separate just once, giving "kick"
  // with the values "bo" and "now".
  rig.lobby->send_command("  /kick   bo  now ");
  // A lone slash is still sent, with an empty command and an empty array of values rather than
  // null.
  rig.lobby->send_command("/");
  const auto commands = rig.packets_of("command", 2);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0]["command"], "kick");
  EXPECT_EQ(commands[0]["values"], Json::array({"bo", "now"}));
  EXPECT_EQ(commands[1]["command"], "");
  EXPECT_EQ(commands[1]["values"], Json::array());
}

TEST(SafeZoneGames, StartWithoutAKnownMapKeepsTheLobbyAndLoadsNothing) {
  // The three cases are no map id, an id the registry does not know, and an id that is not text.
  for (const Json& data : {Json::object(), Json{{"definition_id", "tutorial"}}, Json{{"definition_id", 5}}}) {
    LobbyRig rig;
    // Entered through the controller, since the test checks the current scene. rig.lobby stays
    // null here, so press() and choose() must not be used.
    game_components::menus::switch_scene("SafeZone");
    auto lobby = std::dynamic_pointer_cast<SafeZone>(vadavoru::gamecontroller().current_game_object());
    ASSERT_TRUE(lobby);
    answer("game_started", data);
    EXPECT_EQ(spoken().back(), "This server uses an unsupported map.") << data.dump();
    EXPECT_EQ(rig.scene_name(), "SafeZone");
    // The lobby entered above has been cleared and its ambient loop stopped, although the scene
    // name is still SafeZone.
    EXPECT_TRUE(lobby->cleared());
    EXPECT_FALSE(lobby->ambient->is_playing());
  }
}

TEST(SafeZoneGames, StartWithVelvetReelLoadsItsPacksWhileTheRoomIsHidden) {
  LobbyRig rig("[settings]\nfirst_start = False\ndialogs_language = es\n");
  game_components::menus::switch_scene("SafeZone");
  auto lobby = std::dynamic_pointer_cast<SafeZone>(vadavoru::gamecontroller().current_game_object());
  ASSERT_TRUE(lobby);
  answer("map_connected", Json{{"players", Json::array({"ana"})}});
  auto room = lobby->menu;
  // The lobby no longer has the room in focus, but the local pointer keeps it alive so its state
  // can be read after the start.
  lobby->clear_menu();  // hidden
  answer("game_started", Json{{"id", 3}, {"definition_id", "vrl"}});
  // The start has to stop the room even when it is hidden, not just a menu that has the focus.
  EXPECT_FALSE(room->running);
  EXPECT_EQ(rig.scene_name(), "ResourceLoading");
  EXPECT_TRUE(lobby->cleared());
}

}  // namespace
}  // namespace game_client::data::testing
