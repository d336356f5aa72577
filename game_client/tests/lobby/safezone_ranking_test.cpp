// The ranking menu and the profile-name request; malformed server messages.
#include "game_client/tests/lobby/lobby_rig.hpp"

namespace game_client::data::testing {
namespace {

// lines(10) runs from "player 1: 999" to "player 10: 990". lines(0) is an empty array, not null.
Json lines(int n) {
  Json out = Json::array();
  for (int i = 1; i <= n; ++i) out.push_back("player " + std::to_string(i) + ": " + std::to_string(1000 - i));
  return out;
}

TEST(SafeZoneRanking, ZeroAndTenLinesHideAndGoBack) {
  for (int n : {0, 10}) {
    LobbyRig rig;
    rig.open();
    rig.lobby->interact();
    rig.choose(1);  // Ranking
    // Choosing "Ranking" only sends the request; the menu is built when the answer comes.
    EXPECT_EQ(rig.packets_of("safezone.get_ranking", 1).size(), 1u);
    answer("ranking", Json{{"players", lines(n)}});
    auto ranking = rig.focused_menu();
    ASSERT_TRUE(ranking);
    EXPECT_EQ(ranking, rig.lobby->menu);
    EXPECT_EQ(spoken().back(), "Top players");
    auto texts = rig.texts(*ranking);
    // The heading, "Hide menu" and "Go back" surround the n lines, so 3 entries for an empty
    // ranking and 13 for ten players.
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(n + 3));
    EXPECT_EQ(texts.front(), "Top players");
    // Shifted by one because the heading is entry 0.
    for (int i = 0; i < n; ++i) EXPECT_EQ(texts[i + 1], lines(n)[i]);
    EXPECT_EQ(texts[n + 1], "Hide menu");
    EXPECT_EQ(texts[n + 2], "Go back");
    // Entry 1 with no players and entry 11 with ten. Hiding keeps the menu saved, which the
    // reopening below shows.
    rig.choose(n + 1);  // Hide menu
    rig.advance(1.0);
    spoken().clear();
    rig.lobby->interact();
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Opening saved menu.", "Top players"}));
    rig.choose(n + 2);  // Go back
    // "Go back" empties the saved menu, unlike "Hide menu", so the next interact() starts from the
    // lobby menu with "Play".
    EXPECT_FALSE(rig.lobby->menu);
    rig.advance(1.0);
    rig.lobby->interact();
    EXPECT_EQ(spoken().back(), "Play");
    // Packets are counted over the rig's whole life, so a total of one shows that reopening the
    // hidden ranking sent no second request.
    EXPECT_EQ(rig.packets_of("safezone.get_ranking", 1).size(), 1u);
  }
}

TEST(SafeZoneRanking, EscapeClosesItLikeGoBack) {
  LobbyRig rig;
  rig.open();
  // Published without a request: the lobby builds the menu for a ranking whenever one arrives.
  answer("ranking", Json{{"players", lines(2)}});
  rig.press(Key::ESCAPE);
  EXPECT_FALSE(rig.lobby->object_with_focus());
  // The saved menu is emptied too, so Escape does more here than on the lobby menu or the game
  // list, which stay saved.
  EXPECT_FALSE(rig.lobby->menu);
}

TEST(SafeZoneRanking, ASplitRankingIsOneMenuWithTheLinesExact) {
  LobbyRig rig;
  rig.open();
  // The names mix Cyrillic and Latin letters, to show that lines reach the menu unchanged across
  // the join of two parts.
  const Json first = Json::array({"Алёна Петрова: 980", "Bo: 970"});
  const Json second = Json::array({"Ёжик: 12"});
  answer("ranking", Json{{"players", first}, {"part", 1}, {"parts", 2}});
  // Part 1 of 2 builds nothing, so a half ranking is never shown.
  EXPECT_FALSE(rig.lobby->menu);
  answer("ranking", Json{{"players", second}, {"part", 2}, {"parts", 2}});
  ASSERT_TRUE(rig.lobby->menu);
  EXPECT_EQ(rig.texts(*rig.lobby->menu), (std::vector<std::string>{"Top players", "Алёна Петрова: 980", "Bo: 970",
                                                                      "Ёжик: 12", "Hide menu", "Go back"}));
  // Non-text lines are skipped, a missing list is empty.
  answer("ranking", Json{{"players", Json::array({"a: 1", 5, nullptr, "b: 2"})}});
  // A message without "part" and "parts" is complete in itself and replaces the menu already
  // there.
  EXPECT_EQ(rig.texts(*rig.lobby->menu), (std::vector<std::string>{"Top players", "a: 1", "b: 2", "Hide menu", "Go back"}));
  answer("ranking", Json::object());
  // The three are the heading, "Hide menu" and "Go back".
  EXPECT_EQ(rig.lobby->menu->options.size(), 3u);
}

TEST(SafeZoneRanking, ARankingReplacesTheNameInputWhoseCallbackNeverRuns) {
  LobbyRig rig;
  rig.open();
  // Opens a text input, which is not a menu, so it is fetched through object_with_focus() rather
  // than focused_menu().
  rig.lobby->change_profile_name();
  auto input = rig.lobby->object_with_focus();
  ASSERT_TRUE(input);
  EXPECT_EQ(spoken().back(), "Enter the new player profile name");
  answer("ranking", Json{{"players", lines(1)}});
  input.reset();  // the lobby held the last reference
  // The key now goes to the ranking. The extra second lets anything the input might have scheduled
  // come due, so a callback that outlived it would show up as a sent request.
  rig.press(Key::RETURN);
  rig.advance(1.0);
  EXPECT_TRUE(rig.packets_of("account.request_profile_name_change").empty());
}

TEST(SafeZoneProfileName, NamesAreCheckedBeforeTheyAreSent) {
  // Length is measured after trimming: "  ab  " is six characters as typed but counts as two and
  // is refused. The limits are inclusive, with 3 and 100 accepted and 2 and 101 refused. The
  // restricted word is found inside a longer name and in any letter case. nullopt in `sent` means
  // no packet may go out.
  const struct {
    std::string typed;
    std::optional<std::string> sent;
    std::string said;
  } rows[] = {
      {"ab", std::nullopt, "Player names must contain between 3 and 100 characters."},
      {"  ab  ", std::nullopt, "Player names must contain between 3 and 100 characters."},
      {"abc", "abc", "Submitting your profile name change request..."},
      {std::string(100, 'n'), std::string(100, 'n'), "Submitting your profile name change request..."},
      {std::string(101, 'n'), std::nullopt, "Player names must contain between 3 and 100 characters."},
      {"the AdMiN one", std::nullopt, "That player name contains a restricted word."},
      {"  Grey Lantern  ", "Grey Lantern", "Submitting your profile name change request..."},
  };
  for (const auto& row : rows) {
    LobbyRig rig;
    rig.open();
    rig.lobby->interact();
    rig.choose(2);  // Change player profile name
    rig.type(row.typed);
    // Rows that send nothing use 0, so they take only the short look at the server instead of the
    // full patience.
    const auto sent = rig.packets_of("account.request_profile_name_change", row.sent ? 1 : 0);
    EXPECT_EQ(spoken().back(), row.said) << row.typed;
    if (row.sent) {
      ASSERT_EQ(sent.size(), 1u) << row.typed;
      // The trimmed name is what goes out: "Grey Lantern" without the spaces around it.
      EXPECT_EQ(sent[0]["name"], *row.sent);
    } else {
      EXPECT_TRUE(sent.empty()) << row.typed;
    }
  }
}

TEST(SafeZoneProfileName, OfflineRefusesAndRepliesAreSpoken) {
  {
    // The block ends this rig before the next is built, because both set up the same process-wide
    // client, sound and controller.
    LobbyRig rig("[settings]\nfirst_start = False\n", true);
    rig.open();
    rig.lobby->interact();
    auto lobby_menu = rig.focused_menu();
    rig.choose(2);
    EXPECT_EQ(spoken().back(), "Profile name changes are unavailable while playing offline.");
    // The refusal comes before any input opens, so the lobby menu keeps the focus.
    EXPECT_EQ(rig.focused_menu(), lobby_menu);
  }
  LobbyRig rig;
  rig.open();
  answer("profile_name_change_requested", Json{{"requested_name", "Grey Lantern"}});
  EXPECT_EQ(spoken().back(),
            "Your request to change your player profile name to Grey Lantern was submitted. An administrator must "
            "approve it before the name changes.");
  answer("profile_name_change_error", Json{{"reason", "Name taken, sorry."}});
  EXPECT_EQ(spoken().back(), "Name taken, sorry.");
  // An empty, missing or non-text reason gives the fixed sentence; only real text from the server
  // is spoken as it is.
  for (const Json& data : {Json{{"reason", ""}}, Json::object(), Json{{"reason", 4}}}) {
    answer("profile_name_change_error", data);
    EXPECT_EQ(spoken().back(), "Your profile name change request could not be submitted.");
  }
}

TEST(SafeZoneMalformed, ServerMessagesOfTheWrongKindChangeNothing) {
  LobbyRig rig;
  rig.open();
  answer("map_connected", Json{{"players", Json::array({"ana"})}});
  // Held separately because later messages may replace lobby->menu, while the check at the end is
  // about this very room.
  auto room = rig.lobby->menu;
  const std::size_t items = room->options.size();
  spoken().clear();
  // Data that is no object at all, then objects with a field of the wrong type. Nine values on
  // eight topics make 72 messages, each sent to a handler that mostly expects something else.
  const Json bad[] = {Json(), Json::array({1}), Json("text"), Json(3), Json{{"name", 5}}, Json{{"name", nullptr}},
                      Json{{"players", "ana"}}, Json{{"games", Json{{"id", 1}}}}, Json{{"requested_name", 7}}};
  for (const char* topic : {"player_connected", "player_left", "list_games", "ranking", "map_connected",
                            "profile_name_change_requested", "create_object", "move_object"}) {
    for (const auto& data : bad) {
      EXPECT_NO_THROW(answer(topic, data)) << topic << " " << data.dump();
    }
  }
  // A list of the wrong kind counts as an empty list: rooms and menus may be
  // built, but never from bad entries; arrivals and departures never spoke.
  for (const auto& text : spoken()) {
    EXPECT_EQ(text.find("Has joined"), std::string::npos) << text;
    EXPECT_EQ(text.find("has left"), std::string::npos) << text;
  }
  // Neither a name that is null nor one that is a number may add or remove an entry.
  EXPECT_EQ(room->options.size(), items);
  // The last two cases are a message without "data" and one whose data is plain text. Nothing is
  // checked afterwards; the test passes if no exception comes out.
  tessal::utils::publish("player_connected", Kwargs{});
  tessal::utils::publish("ranking", Kwargs{{"data", tessal::utils::Json("x")}});
}

}  // namespace
}  // namespace game_client::data::testing
