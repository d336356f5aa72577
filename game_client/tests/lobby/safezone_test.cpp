// The lobby scene: construction, topics, thunder, the menu spot and its
// guard, the lobby menu, leaving on a ban or a lost connection.
#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/tests/lobby/lobby_rig.hpp"

namespace game_client::data::testing {
namespace {

// The order counts: the construction test compares this list with the lobby's subscriptions
// element by element, so a new topic has to be added at the matching place.
const std::vector<std::string> kTopics = {
    "you_banned", "player_banned", "move_object", "chat-box", "message-box", "sent-private-message", "players",
    "banned", "create_object", "player_connected", "list_games", "map_connected", "game_started", "change_host",
    "player_left", "mute", "unmute", "player-disconnected", "ranking", "disconnected", "game-unavailable",
    "playerlist", "map-chat-box", "scores", "profile_name_change_requested", "profile_name_change_error"};

TEST(SafeZone, ConstructionSubscribesItsTopicsStartsItsLoopsAndJoins) {
  LobbyRig rig;
  auto& lobby = rig.open();
  std::vector<std::string> topics;
  for (const auto& s : lobby.pubsub_subscriptions()) topics.push_back(s.topic);
  EXPECT_EQ(topics, kTopics);
  EXPECT_EQ(lobby.type, "safe");
  EXPECT_EQ(lobby.name, "Safe zone");
  ASSERT_EQ(lobby.client_areas().size(), 1u);
  EXPECT_EQ(lobby.client_areas()[0]->name, "safezone");
  EXPECT_EQ(lobby.client_areas()[0]->steps, "water");
  EXPECT_FALSE(lobby.menu);
  EXPECT_FALSE(lobby.connected_players);
  EXPECT_EQ(spoken().front(), "Loading resources, please wait...");
  // An ASSERT, because both pointers are dereferenced right after it.
  ASSERT_TRUE(lobby.ambient && lobby.music);
  EXPECT_TRUE(lobby.ambient->looping());
  EXPECT_TRUE(lobby.music->looping());
  // Exactly these two sounds and in this order, so construction plays no thunder.
  EXPECT_EQ(rig.played(), (std::vector<std::string>{"safezone_ambient", "safezone_music"}));
  // The request to join is sent by building the lobby; the test itself asks for nothing.
  const auto joins = rig.packets_of("safezone.join_safe_zone", 1);
  EXPECT_EQ(joins.size(), 1u);
}

TEST(SafeZone, NoTopicReachesTheLobbyAfterTheSwitch) {
  LobbyRig rig;
  // The local pointer keeps the old lobby alive after the switch, so the silence below comes from
  // its dropped subscriptions and not from its destruction.
  game_components::menus::switch_scene("SafeZone");
  auto lobby = std::dynamic_pointer_cast<SafeZone>(vadavoru::gamecontroller().current_game_object());
  ASSERT_TRUE(lobby);
  EXPECT_EQ(lobby->pubsub_subscriptions().size(), kTopics.size());
  game_components::menus::switch_scene("TutorialMap");
  EXPECT_TRUE(lobby->pubsub_subscriptions().empty());
  spoken().clear();
  answer("ranking", Json{{"players", Json::array({"a: 1"})}});
  answer("player_left", Json{{"name", "bo"}});
  // A lobby that still listened would announce the ban and leave the scene that has replaced it.
  answer_bare("you_banned");
  EXPECT_TRUE(spoken().empty());
  EXPECT_FALSE(lobby->menu);
}

TEST(SafeZone, ThunderDrawsEveryFortyFiveSecondsUntilCleared) {
  LobbyRig rig;
  auto& lobby = rig.open();
  rig.engine->clear_calls();
  // First draw 1: nothing and no further draw; then (0, 20, 1); then (0, 100, 20).
  rig.rng.push(0.6);
  rig.rng.push(0.0);
  rig.rng.push(0.0);
  rig.rng.push(0.0);
  rig.rng.push(0.0);
  rig.rng.push(0.9999);
  rig.rng.push(0.9999);
  // Just short of the period, to show that no thunder sounds when the lobby opens.
  rig.advance(44.9);
  EXPECT_TRUE(rig.played().empty());
  rig.advance(0.1);  // 45 s: the first call draws 1
  EXPECT_TRUE(rig.played().empty());
  rig.advance(45.0);
  ASSERT_EQ(rig.played(), (std::vector<std::string>{"thunder1"}));
  // The volume is drawn in percent and set as a fraction, so 20 becomes 0.20.
  EXPECT_DOUBLE_EQ(lobby.thunder_->volume(), 0.20);
  rig.advance(45.0);
  ASSERT_EQ(rig.played(), (std::vector<std::string>{"thunder1", "thunder20"}));
  EXPECT_DOUBLE_EQ(lobby.thunder_->volume(), 1.00);
  lobby.clear();
  // Another 0.0 is ready, and 200 s would hold four more periods, so a timer that survived clear()
  // would have a draw waiting that means thunder.
  rig.rng.push(0.0);
  rig.advance(200.0);
  EXPECT_EQ(rig.played().size(), 2u);
  EXPECT_FALSE(lobby.ambient->is_playing());
}

TEST(SafeZone, ThunderStaysInRangeOverManyCalls) {
  LobbyRig rig;
  // The fixed seed makes the 400 calls the same in each run.
  tessal_core::SeededRng seeded(7);
  // Built by hand because open() would pass the scripted source. Thunder needs no player, so none
  // is created.
  rig.lobby = game_components::maps::GameMap::create<SafeZone>(rig.services(), &seeded);
  rig.engine->clear_calls();
  int sounded = 0;
  for (int i = 0; i < 400; ++i) {
    const auto before = rig.played().size();
    rig.advance(45.0);
    // No new sound means this call drew silence; volume() is read only after a call that did
    // sound.
    if (rig.played().size() == before) continue;
    ++sounded;
    const std::string name = rig.played().back();
    // "thunder" has seven letters, so the number starts at position 7.
    const int k = std::stoi(name.substr(7));
    EXPECT_TRUE(name.rfind("thunder", 0) == 0 && k >= 1 && k <= 20) << name;
    const double volume = rig.lobby->thunder_->volume();
    EXPECT_TRUE(volume >= 0.2 && volume <= 1.0) << volume;
  }
  // With an even chance of sounding, 400 calls give about 200 thunders with a standard deviation
  // of 10. The bounds lie four deviations to each side.
  EXPECT_GT(sounded, 160);
  EXPECT_LT(sounded, 240);
  // `seeded` is declared after the rig and so is destroyed before it. The lobby holds a pointer to
  // it and has to go first.
  rig.lobby.reset();
}

TEST(SafeZone, MenuSpotAndGuard) {
  // Height does not matter: y = 3 still opens the menu. Half a unit along z is already too far.
  const struct {
    spatial::Position3D at;
    bool opens;
  } spots[] = {{{0.0, 3.0, 0.0}, true}, {{0.0, 0.0, 0.5}, false}, {{1.0, 0.0, 1.0}, false}, {{0.0, 0.0, 0.0}, true}};
  for (const auto& spot : spots) {
    LobbyRig rig;
    auto& lobby = rig.open(spot.at);
    lobby.interact();
    EXPECT_EQ(static_cast<bool>(lobby.object_with_focus()), spot.opens) << spot.at.x << "," << spot.at.z;
  }
  // Reopening is refused 0.2 s after a close and allowed after 0.3 s.
  for (const auto& [after, opens] : std::vector<std::pair<double, bool>>{{0.2, false}, {0.3, true}}) {
    LobbyRig rig;
    auto& lobby = rig.open();
    lobby.interact();
    lobby.clear_menu();
    // Only the clock moves and no scheduled task runs, so the guard must compare times rather than
    // wait for a timer to release it.
    rig.clock.advance(after);
    lobby.interact();
    EXPECT_EQ(static_cast<bool>(lobby.object_with_focus()), opens) << after;
  }
}

TEST(SafeZone, TheInteractActionReachesTheMenuOnlyAtTheSpot) {
  LobbyRig rig;
  auto& lobby = rig.open({1.0, 0.0, 1.0});
  const input::PlayerInput idle;
  const input::PlayerInput interact({input::Action::INTERACT}, {input::Action::INTERACT}, {}, 0.0, 0.0, 0.0);
  const input::PlayerInput* current = &interact;
  // The lambda captures `current` by reference, so assigning another input to it changes what the
  // next update() sees.
  lobby.input_source = [&] { return current; };
  lobby.update();
  EXPECT_FALSE(lobby.object_with_focus());
  // An update without the action separates the two presses, and only then is the player put on the
  // spot.
  current = &idle;
  lobby.update();
  lobby.local()->position = {0.0, 0.0, 0.0};
  current = &interact;
  lobby.update();
  ASSERT_TRUE(rig.focused_menu());
  EXPECT_EQ(spoken().back(), "Play");
  // `current` and the inputs are locals that die before the rig, while the rig still holds the
  // lobby, so the lambda that refers to them is removed here.
  lobby.input_source = nullptr;
}

TEST(SafeZone, LobbyMenuIsSavedAndReopenedAndEscapeClosesIt) {
  LobbyRig rig;
  auto& lobby = rig.open();
  lobby.interact();
  auto built = rig.focused_menu();
  ASSERT_TRUE(built);
  EXPECT_EQ(rig.texts(*built), (std::vector<std::string>{"Play", "Ranking", "Change player profile name", "Go back"}));
  EXPECT_EQ(spoken().back(), "Play");
  rig.choose(3);  // Go back
  EXPECT_FALSE(lobby.object_with_focus());
  EXPECT_EQ(spoken().back(), "Closed");
  rig.advance(1.0);
  spoken().clear();
  lobby.interact();
  // The same object comes back rather than a new menu with equal entries, and its selection is at
  // 0 again although "Go back" at 3 was the last one chosen.
  EXPECT_EQ(rig.focused_menu(), built);
  EXPECT_EQ(built->selected, 0);
  EXPECT_EQ(spoken(), (std::vector<std::string>{"Opening saved menu.", "Play"}));
  rig.press(Key::ESCAPE);
  EXPECT_FALSE(lobby.object_with_focus());
  EXPECT_EQ(spoken().back(), "Closed");
}

TEST(SafeZone, TwoClosesWithinTheGuardSayClosedOnce) {
  LobbyRig rig;
  auto& lobby = rig.open();
  lobby.return_back();
  rig.clock.advance(0.3);
  lobby.return_back();
  rig.clock.advance(0.31);
  lobby.return_back();
  // The calls come at 0, 0.3 and 0.61 s. The second falls within the guard and is silent, so
  // "Closed" is heard for the first and the third.
  EXPECT_EQ(rig.count_said("Closed"), 2u);
}

TEST(SafeZone, ABanLeavesForTheMainMenuOnceWithoutAConnectionError) {
  for (const char* topic : {"you_banned", "player_banned"}) {
    LobbyRig rig;
    game_components::menus::switch_scene("SafeZone");
    auto lobby = std::dynamic_pointer_cast<SafeZone>(vadavoru::gamecontroller().current_game_object());
    ASSERT_TRUE(lobby);
    spoken().clear();
    answer_bare(topic);
    // The connection ends after a ban, and this must not add a second message: by then the lobby
    // has left and no longer listens.
    answer_bare("disconnected");
    EXPECT_EQ(rig.count_said("You've been banned in this game. You aren't welcome"), 1u) << topic;
    EXPECT_FALSE(rig.said("Connection error. Try again later"));
    EXPECT_TRUE(lobby->cleared());
    // Leaving also closes the client, so no session is left behind for the main menu.
    EXPECT_FALSE(client::current());
    EXPECT_EQ(rig.scene_name(), "MainMenu");
  }
}

// A lost connection, and a server that said it is shutting down: the lobby
// says why (the server's own words when it gave them) and leaves for the
// main menu.
TEST(SafeZone, ALostConnectionLeavesForTheMainMenu) {
  // An empty string stands for a message without the "message" key, which is then published bare.
  for (const std::string message : {"", "Server is shutting down"}) {
    SCOPED_TRACE(message);
    LobbyRig rig;
    game_components::menus::switch_scene("SafeZone");
    auto lobby = std::dynamic_pointer_cast<SafeZone>(vadavoru::gamecontroller().current_game_object());
    ASSERT_TRUE(lobby);
    spoken().clear();
    if (message.empty()) {
      answer_bare("disconnected");
    } else {
      // The text sits directly among the arguments and not under "data", so answer() cannot be
      // used for it.
      tessal::utils::publish("disconnected", tessal::utils::Kwargs{{"message", message}});
    }
    const std::string said = message.empty() ? "Connection error. Try again later" : message;
    EXPECT_EQ(rig.count_said(said), 1u);
    // The general sentence is spoken only when the server gave no words of its own, never in
    // addition to them.
    EXPECT_EQ(rig.said("Connection error. Try again later"), message.empty());
    EXPECT_TRUE(lobby->cleared());
    EXPECT_FALSE(client::current());
    EXPECT_EQ(rig.scene_name(), "MainMenu");
  }
}

}  // namespace
}  // namespace game_client::data::testing
