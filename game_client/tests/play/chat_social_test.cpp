// Chat history and categories, volumes, commands, the offline guard, player
// lists (also in parts), the lost connection, the debug menu, areas.
#include <gtest/gtest.h>

#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/tests/play/support/play_fixture.hpp"

namespace game_client::testing {
namespace {

// Drives one play object through its handlers and checks what comes out of it: stored lines,
// spoken text, sound cues, messages to the server and calls recorded by the host. Input goes in as
// a direct call, such as chat, _on_message or _players, and the result is read from
// chat_categories, speech(), played_names(), map->sent or host. These records grow during a test,
// so a check reads the newest entry or clears the record first. Area and volume tests also set up
// state that the play then reads, such as a position or a sound group's volume.
class ChatSocialTest : public PlayTest {};

// The third argument of an announcement decides whether it is heard, not whether it is kept: the
// number 0 is silent but still stored, which gives three messages and two cues.
TEST_F(ChatSocialTest, AnnouncementsChatLinesAndTheCategoryCapacity) {
  play->chat("Server: one", false, 1, "announce");
  play->chat("Server: two", false, "0", "announce");
  play->chat("Server: three", false, 0, "announce");
  EXPECT_EQ(play->chat_categories[3].messages.size(), 3u);
  EXPECT_EQ(played_names(), (std::vector<std::string>{"server_announce", "server_announce"}))
      << "the text \"0\" counts as set";
  // The words "via secret:" in the text itself select the cue "secret", the third one played. The
  // next line names an unknown category: it still plays "chat" but adds nothing to category 0, so
  // that history holds one message.
  play->chat("Ann via secret: hi");
  play->chat("odd", true, 0, "other");
  EXPECT_EQ(play->chat_categories[0].messages.size(), 1u);
  EXPECT_EQ(played_names().back(), "chat");
  EXPECT_EQ(played_names()[2], "secret");
  // The history keeps the last 1,000 lines of a category.
  for (int i = 0; i < 1005; ++i) play->map_chat("line " + std::to_string(i));
  const auto& local = play->chat_categories[1];
  EXPECT_EQ(local.messages.size(), gc::maps::play::kCategoryCapacity);
  EXPECT_EQ(local.messages.front(), "line 5");
  play->current_category = 1;
  play->read_last_item();
  EXPECT_EQ(speech().back(), "line 1004");
  play->read_next_item();
  EXPECT_EQ(speech().back(), "line 1004");
}

TEST_F(ChatSocialTest, ReadingClampsAndStartsAtTheSecondLine) {
  play->read_next_item();
  EXPECT_EQ(speech().back(), "No messages");
  for (const char* line : {"a", "b", "c"}) play->chat(line, false);
  // The index moves before the line is spoken, so the first press goes from 0 to 1 and reads "b".
  // Had the earlier read of the empty history advanced the index, this would be "c".
  play->read_next_item();
  EXPECT_EQ(speech().back(), "b");
  play->read_previous_item();
  // The first step back reaches index 0 and the second is held there.
  play->read_previous_item();
  EXPECT_EQ(speech().back(), "a");
  play->move_previous_category();
  EXPECT_EQ(speech().back(), "Public chat");
  // Three moves reach index 3, the announcements, and the fourth stays there. Wrapping would end
  // on "Public chat" again.
  for (int i = 0; i < 4; ++i) play->move_next_category();
  EXPECT_EQ(speech().back(), "Server announces");
}

TEST_F(ChatSocialTest, VolumesMoveInWholeStepsBetweenTenAndAHundred) {
  auto& sounds = sound::get_sound_manager();
  sounds.get_sound_group("environment").set_volume(1.0);
  std::vector<std::string> heard;
  // Eighteen presses go from 95% down to 10% in steps of 5; the nineteenth is held at the bound
  // and speaks "10%" again, so that entry is expected twice.
  for (int i = 0; i < 19; ++i) {
    play->decrease_sound_volume();
    heard.push_back(speech().back());
  }
  std::vector<std::string> expected;
  for (int v = 95; v >= 10; v -= 5) expected.push_back(std::to_string(v) + "%");
  expected.push_back("10%");
  EXPECT_EQ(heard, expected);
  // Subtracting 0.05 eighteen times as doubles can drift further from 0.1 than this comparison
  // allows, so the steps have to be taken in whole percent.
  EXPECT_DOUBLE_EQ(sounds.get_sound_group("environment").volume(), 0.1);
  for (int i = 0; i < 18; ++i) play->increase_sound_volume();
  EXPECT_EQ(speech().back(), "100%");
  // The host is given the group's name and a fraction, so 100% arrives as 1.0.
  EXPECT_EQ(host->volumes.back(), std::make_pair(std::string("environment"), 1.0));
  // A volume between steps lands on the bound, never below it.
  sounds.get_sound_group("environment").set_volume(0.12);
  // A full step from 0.12 would give 0.07, which is under the minimum, so the result is 0.1.
  play->decrease_sound_volume();
  EXPECT_DOUBLE_EQ(sounds.get_sound_group("environment").volume(), 0.1);
  for (int i = 0; i < 7; ++i) play->move_next_sound_category();
  EXPECT_EQ(speech().back(), "Zombies");
}

TEST_F(ChatSocialTest, CommandLinesAndTheOfflineGuard) {
  // The command is whatever directly follows the slash, so "/ a b" has an empty command and keeps
  // both values. Runs of spaces, as in "/a   b  c", produce no empty values, and a lone slash
  // still sends one message.
  struct Case {
    const char* line;
    const char* command;
    std::vector<std::string> values;
  } cases[] = {{"/weapon corvane player", "weapon", {"corvane", "player"}},
               {"/points", "points", {}},
               {"/a   b  c", "a", {"b", "c"}},
               {"/ a b", "", {"a", "b"}},
               {"/", "", {}}};
  for (const auto& c : cases) {
    map->sent.clear();
    play->_on_message(c.line);
    ASSERT_EQ(map->sent.size(), 1u);
    EXPECT_EQ(map->sent[0]["command"], c.command) << c.line;
    EXPECT_EQ(map->sent[0]["values"], Json(c.values)) << c.line;
  }
  map->sent.clear();
  // A slash counts only as the first character; further in, the line goes out as ordinary chat.
  play->_on_message("hi / there");
  EXPECT_EQ(actions(), std::vector<std::string>{"com.message"});
  host->offline = true;
  // With someone to reply to, reply_last_message has no other reason to stop, so the refusal comes
  // from the offline check.
  play->last_pm = "bo";
  for (auto key : {&gc::maps::play::MatchPlay::send_message, &gc::maps::play::MatchPlay::reply_last_message,
                   &gc::maps::play::MatchPlay::send_private_message}) {
    ((*play).*key)();
    EXPECT_EQ(speech().back(), "Chat is unavailable while playing offline.");
    // The refusal has to come before an input box is opened, or the player could type a message
    // that goes nowhere.
    EXPECT_FALSE(host->focus);
  }
}

TEST_F(ChatSocialTest, ListRepliesInPartsAreReadAsOneList) {
  // Part 1 of 2 is held back: nothing reaches the history until the last part is in.
  play->_players(Json{{"players", {"a (lobby)"}}, {"count", 3}, {"part", 1}, {"parts", 2}});
  EXPECT_TRUE(play->chat_categories[0].messages.empty());
  // The count of 3 covers the whole list, not the two names in this part, and names keep the order
  // in which the parts came.
  play->_players(Json{{"players", {"b (lobby)", "c (m1)"}}, {"count", 3}, {"part", 2}, {"parts", 2}});
  EXPECT_EQ(std::vector<std::string>(play->chat_categories[0].messages.begin(), play->chat_categories[0].messages.end()),
            (std::vector<std::string>{"There are 3 players connected", "a (lobby)", "b (lobby)", "c (m1)"}));
  // These replies carry no count, so the heading's number comes from the names gathered: one from
  // each part makes 2.
  play->player_list(Json{{"players", {"Ann"}}, {"part", 1}, {"parts", 2}});
  EXPECT_FALSE(host->focus);
  play->player_list(Json{{"players", {"Bo"}}, {"part", 2}, {"parts", 2}});
  EXPECT_TRUE(host->focus);
  EXPECT_EQ(speech().back(), "There are 2 connected players");
  // A reply without part numbers is a whole list. The answer 0 also shows that the names from the
  // previous list were dropped once it was shown.
  play->player_list(Json{{"players", Json::array()}});
  EXPECT_EQ(speech().back(), "There are 0 connected players");
}

TEST_F(ChatSocialTest, ALostConnectionTearsDownSpeaksAndLeaves) {
  play->handles_disconnection();
  EXPECT_EQ(host->events, (std::vector<std::string>{"clear", "scene MainMenu"}));
  EXPECT_EQ(speech().back(), "Connection error. Try again later");
  // A server that said it is shutting down: its own words instead.
  host->events.clear();
  play->handles_disconnection("Server is shutting down");
  EXPECT_EQ(host->events, (std::vector<std::string>{"clear", "scene MainMenu"}));
  EXPECT_EQ(speech().back(), "Server is shutting down");
}

// A teammate who leaves a running match reaches the others only as his
// removal: they hear him go. The local player's own removal is no cue.
TEST_F(ChatSocialTest, ATeammateRemovedFromTheMatchIsHeardLeaving) {
  add_local("ann", {0.0, 0.0, 0.0});
  add_other("bo", {2.0, 0.0, 2.0});
  play->remove_player(Json{{"player", "bo"}});
  EXPECT_EQ(played_names(), (std::vector<std::string>{"disconnect"}));
  EXPECT_TRUE(is_playing("disconnect")) << "the cue plays to its end";
  EXPECT_FALSE(play->get_object("bo")) << "the teammate is gone from the map";
  play->remove_player(Json{{"player", "ann"}});
  EXPECT_EQ(played_names(), (std::vector<std::string>{"disconnect"}));
}

TEST_F(ChatSocialTest, DebugMenuPointsAndPlayers) {
  add_local("player", {0.0, 0.0, 0.0});
  add_other("Big Joe", {1.0, 0.0, 1.0});
  play->show_debug_menu();
  EXPECT_EQ(speech().back(), "Debug Menu");
  host->focus.reset();
  play->show_debug_menu();
  EXPECT_FALSE(host->focus) << "twice within 0.3 s opens once";
  // The text is trimmed, read as a whole number and written out again, so " 0050 " becomes "50"
  // and "+7" becomes "7". The entire text must be a number: "12abc" is refused, not cut to 12.
  struct Case {
    const char* text;
    std::optional<std::string> target;
  } cases[] = {{" 0050 ", "50"}, {"-5", "-5"}, {"+7", "7"}, {"12abc", std::nullopt}, {"", std::nullopt}, {"1_0", std::nullopt}};
  for (const auto& c : cases) {
    map->sent.clear();
    play->_debug_on_points_entered(c.text);
    if (c.target) {
      EXPECT_EQ(speech().back(), "Select player:") << c.text;
      play->_debug_execute_command("points", *c.target, "player");
      EXPECT_EQ(map->sent.at(0)["values"], Json::array({*c.target, "player"})) << c.text;
    } else {
      EXPECT_EQ(speech().back(), "Debug Menu") << c.text;
      EXPECT_TRUE(map->sent.empty());
    }
  }
  map->sent.clear();
  // Values are split at spaces just as in a typed command, so a name of two words arrives as two
  // values.
  play->_debug_execute_command("weapon", "corvane", "Big Joe");
  EXPECT_EQ(map->sent.at(0), (Json{{"action", "command"}, {"command", "weapon"}, {"values", {"corvane", "Big", "Joe"}}}));
}

TEST_F(ChatSocialTest, OverlappingAreasEnterOnlyTheLastMatch) {
  // An x of 10.7 is cut to 10, which the city's upper bound of 10 still includes. The player is
  // therefore in both areas, and the city wins as the later one in the list.
  auto p = add_local("ana", {10.7, 0.0, 5.0});
  auto yard = std::make_shared<gc::entities::interactive::Area>(0, 20, 0, 20, "yard", "preset", "OFF", "water",
                                                                 std::string("amb_yard"));
  auto city = std::make_shared<gc::entities::interactive::Area>(5, 10, 0, 10, "city", "preset", "OFF", "concrete",
                                                                 std::string("amb_city"));
  std::vector<gc::entities::interactive::Area*> areas{yard.get(), city.get()};
  // Entering the yard and then the city on every pass would restart the ambience each time, so the
  // last match must be found before anything is entered.
  for (int i = 0; i < 5; ++i) play->check_areas(*p, areas);
  EXPECT_EQ(p->current_area, "city");
  EXPECT_EQ(played_names(), std::vector<std::string>{"amb_city"}) << "one start, no restarts every frame";
  p->position = {15.0, 0.0, 5.0};
  play->check_areas(*p, areas);
  EXPECT_EQ(p->current_area, "yard");
  EXPECT_FALSE(is_playing("amb_city"));
  EXPECT_TRUE(is_playing("amb_yard"));
  // The exact comparison shows that the yard's step sounds replace the city's and are not added to
  // them.
  EXPECT_EQ(p->steps, std::vector<std::string>{"water_step1"});
}

}  // namespace
}  // namespace game_client::testing
