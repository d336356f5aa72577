// The harness's script reader: the reactive repeat, keys with modifiers, the
// walking keys and the pause, the request and place waits, read into their
// steps; lines it cannot run are refused with their line number, before any
// run starts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "game_client/testing/harness.hpp"

namespace {

using game_client::testing::parse_script;

TEST(HarnessScript, ReadsRepeatModifiedKeysAndRequestWaits) {
  const auto steps = parse_script(
      "# aim until something is in reach\n"
      "repeat X every 15 until sound target_lock\n"
      "repeat SPACE,X every 20 until sound-match headshot[12]\n"
      "repeat RETURN every 3 until speech-match Server: [0-9]+\n"
      "hold ctrl+RIGHT\n"
      "release ctrl+RIGHT\n"
      "key shift+UP\n"
      "wait request maps.is_surrounded\n"
      "repeat toward:zmb_step[0-9]+,-,X,shift+toward@5;26.5 every 2 until place 1;1.5\n"
      "wait place -3.5;40\n");
  ASSERT_EQ(steps.size(), 9u);
  EXPECT_EQ(steps[0].verb, "repeat");
  EXPECT_EQ(steps[0].keys, std::vector<std::string>{"X"});
  EXPECT_EQ(steps[0].every, 15);
  EXPECT_EQ(steps[0].until, "sound");
  EXPECT_EQ(steps[0].argument, "target_lock");
  EXPECT_EQ(steps[0].line, 2u);
  EXPECT_EQ(steps[1].keys, (std::vector<std::string>{"SPACE", "X"}));
  EXPECT_EQ(steps[1].until, "sound-match");
  EXPECT_EQ(steps[1].argument, "headshot[12]");
  // The condition's argument keeps its spaces.
  EXPECT_EQ(steps[2].argument, "Server: [0-9]+");
  EXPECT_EQ(steps[3].what, "ctrl+RIGHT");
  EXPECT_EQ(steps[5].what, "shift+UP");
  EXPECT_EQ(steps[6].what, "request");
  EXPECT_EQ(steps[6].argument, "maps.is_surrounded");
  // Walking keys stay as written: they are resolved when pressed.
  EXPECT_EQ(steps[7].keys, (std::vector<std::string>{"toward:zmb_step[0-9]+", "-", "X", "shift+toward@5;26.5"}));
  EXPECT_EQ(steps[7].until, "place");
  EXPECT_EQ(steps[7].argument, "1;1.5");
  EXPECT_EQ(steps[8].argument, "-3.5;40");
}

TEST(HarnessScript, RefusesLinesItCannotRun) {
  const char* bad[] = {
      "repeat X every 0 until sound a",        // no period
      "repeat X every 5 until frames 3",       // not a condition a repeat waits on
      "repeat X every 5 until sound",          // no argument
      "repeat X each 5 until sound a",         // not the form
      "repeat X,NOPE every 5 until sound a",   // an unknown key among them
      "repeat every 5 until sound a",          // no keys
      "hold alt+RIGHT",                        // an unknown modifier
      "key ctrl+",                             // a modifier without its key
      "wait requests maps.move",               // an unknown wait
      "repeat toward: every 2 until sound a",  // a walking key without its sound
      "repeat toward:( every 2 until sound a", // nor with a pattern that is no regex
      "repeat toward@1 every 2 until sound a", // a place without both coordinates
      "wait place 1;nan",                      // nor a finite place
      "repeat alt+toward@1;1 every 2 until sound a",  // a walking key with an unknown modifier
      "repeat UP every 2 until place 1",       // nor a place without both
      "wait place 1;2;3",                      // nor one of three
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    try {
      parse_script(std::string("cap 10\n") + line + "\n");
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
