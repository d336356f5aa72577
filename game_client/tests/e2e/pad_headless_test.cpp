// A game controller in the real client, run by duskward-headless with its
// virtual controller: the controls menu without a controller, a controller
// plugged in (the rumble test reaches it), its trigger and button read as
// gameplay actions in the input log, and unplugged again.
#include <gtest/gtest.h>

#include <algorithm>

#include "game_client/tests/support/headless_run.hpp"
#include "game_client/tests/support/menu_walk.hpp"

namespace {

using namespace headless_run;
using tessal::testing::TempDir;

TEST(PadHeadless, ControllerPluggedInRumblesReadsAsActionsAndUnplugs) {
  TempDir work;
  const auto app = headless_run::returning_player_app(work);
  const std::string script =
      "cap 100000\n"
      "wait scene MainMenu\n"
      "cap 600\n" +
      menu_walk::main_menu_to_settings() + menu_walk::settings_to_controls(false) +
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Controller bindings\n"
      "key RETURN\n"
      "wait speech No controller is available\n"
      "pad attach Harness Pad\n"
      "wait frames 5\n"
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Test controller rumble\n"
      "key RETURN\n"
      "wait speech Testing controller rumble\n"
      "wait rumble\n"
      // Right trigger pulled and let go, then A pressed and let go.
      "pad axis righttrigger 1.0\n"
      "wait frames 3\n"
      "pad axis righttrigger 0\n"
      "wait frames 3\n"
      "pad press a\n"
      "wait frames 3\n"
      "pad release a\n"
      "wait frames 3\n"
      "pad detach\n"
      "wait frames 3\n"
      "key UP\n"
      "key UP\n"
      "wait speech Controller bindings\n"
      "key RETURN\n"
      "wait speech No controller is available\n";
  ASSERT_EQ(run(work, "pad", app, script, {}), 0) << diagnostics(work, "pad", app);
  // The trigger and then the button, each pressed then released, one after
  // the other (RETURN is Interact on the keyboard: its edges come around them).
  std::vector<std::string> edges;
  for (const auto& line : lines(app / "input.log")) {
    if (line.find("\tATTACK") != std::string::npos || line.find("\tINTERACT") != std::string::npos) {
      edges.push_back(line.substr(line.find('\t') + 1));
    }
  }
  const std::vector<std::string> expected = {"pressed\tATTACK", "released\tATTACK", "pressed\tINTERACT",
                                             "released\tINTERACT"};
  EXPECT_NE(std::search(edges.begin(), edges.end(), expected.begin(), expected.end()), edges.end())
      << read(app / "input.log");
  EXPECT_EQ(std::count(edges.begin(), edges.end(), "pressed\tATTACK"), 1) << read(app / "input.log");
}

// Script lines the harness does not know are refused before anything runs.
TEST(PadHeadless, MalformedPadStepsAreRefused) {
  TempDir work;
  const auto app = work.path() / "app";
  for (const char* step : {"pad press nosuchbutton", "pad axis lefty", "pad axis nosuchaxis 0.5", "pad shake"}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(run(work, "bad", app, std::string(step) + "\n", {}), 2) << read(work.path() / "bad.out");
  }
}

}  // namespace
