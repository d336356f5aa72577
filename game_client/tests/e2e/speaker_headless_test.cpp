// The main menu's speaker test in the real client on the stepped clock:
// "left" plays one unit to the listener's left, "right" one unit to its
// right 0.6 s after "left" ended, and 0.5 s after "right" ended a fresh main
// menu starts its theme and takes input again.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "game_client/game_components/menus/main_menu.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using sound_log::Row;
using tessal::testing::TempDir;

// The stepped clock advances 1/60 s a frame.
constexpr double kFramesPerSecond = 60.0;

TEST(SpeakerHeadless, LeftThenRightAtTheirSidesThenAFreshMainMenu) {
  TempDir work;
  ::unsetenv("DUSKWARD_SPEECH_LOG");
  const auto app = work.path() / "app";
  work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
  const std::string script =
      "cap 100000\n"
      "wait scene MainMenu\n"
      "cap 3000\n"
      "key DOWN\n"
      "wait speech Connect to server\n"
      "key DOWN\n"
      "key DOWN\n"
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Speaker test\n"
      "key RETURN\n"
      "wait sound right\n"
      // The fresh menu starts its theme and answers keys again.
      "wait sound music1\n"
      "wait frames 30\n"
      "key DOWN\n"
      "wait speech Connect to server\n"
      "quit\n";
  ASSERT_EQ(run(work, "speaker", app, script, {}), 0) << diagnostics(work, "speaker", app);

  const auto rows = sound_log::read(app / "sounds.log");
  const auto first = [&](const std::string& name) -> std::optional<Row> {
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.event == "play" && r.name == name; });
    if (it == rows.end()) return std::nullopt;
    return *it;
  };
  const auto left = first("left");
  const auto right = first("right");
  ASSERT_TRUE(left && right) << read(app / "sounds.log");
  // Placed one unit to each side of the listener at the origin.
  ASSERT_TRUE(left->x && right->x);
  EXPECT_DOUBLE_EQ(*left->x, -1.0);
  EXPECT_DOUBLE_EQ(*left->y, 0.0);
  EXPECT_DOUBLE_EQ(*left->z, 0.0);
  EXPECT_DOUBLE_EQ(*right->x, 1.0);
  EXPECT_DOUBLE_EQ(*right->y, 0.0);
  EXPECT_DOUBLE_EQ(*right->z, 0.0);
  // Each pause runs from the end of its sound, whose length the log does not
  // carry: "right" comes at least 0.6 s after "left" began, and the fresh
  // menu's theme at least 0.5 s after "right" began; neither waits past the
  // cap on a sound's length. Counted in frames, so frames ran throughout.
  const auto seconds_between = [](const Row& a, const Row& b) {
    return static_cast<double>(b.frame - a.frame) / kFramesPerSecond;
  };
  const auto theme = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
    return r.event == "play" && r.name == "music1" && r.frame > right->frame;
  });
  ASSERT_NE(theme, rows.end()) << read(app / "sounds.log");
  const double cap = game_client::game_components::menus::kSpeakerSoundCapSeconds;
  EXPECT_GE(seconds_between(*left, *right), 0.6);
  EXPECT_LE(seconds_between(*left, *right), 0.6 + cap);
  EXPECT_GE(seconds_between(*right, *theme), 0.5);
  EXPECT_LE(seconds_between(*right, *theme), 0.5 + cap);
  // The main menu spoke again after the test: the fresh menu took the key.
  const auto speech = lines(app / "speech.log");
  EXPECT_GE(std::count(speech.begin(), speech.end(), "Connect to server"), 2) << read(app / "speech.log");
}

}  // namespace
