// A fire sale in an offline match, in each dialog language, on the real
// clock: duskward-headless beside the real `server --offline` child it
// starts, a probe signed in to that child as an administrator (an offline
// server makes every player one) giving the match a fire sale.
//
// The announcer says "en_firesale" from the map's language-free pack; its
// loop starts with it; the run's logs hold no sound the client asked for and
// no pack held (the harness fails the run on such a play too); and in the
// render the announcement stands out of the loop that goes on after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <optional>
#include <regex>
#include <string>

#include "game_client/tests/e2e/admin_probe.hpp"
#include "game_client/tests/e2e/render.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "tessal/core/mo_catalog.hpp"

namespace match_firesale {

namespace fs = std::filesystem;
using namespace headless_run;
using admin_probe::kProbe;
using admin_probe::send;
using tessal::utils::Json;

// The first fire sale's announcement lasts 4.85 s: this many render blocks
// (one a frame, 1/60 s each).
constexpr std::size_t kAnnouncementBlocks = 291;
// After the announcement's start, the run renders this many more frames:
// the announcement, the character's line and a stretch of the loop alone.
// (Render, not waiting: the frames are the audio the check compares.)
constexpr int kRenderedAfter = 450;
// The announcement is judged over its first blocks (up to the next sound
// that starts), against as many blocks of the loop alone after it ended.
constexpr std::size_t kSkipOnset = 6;
constexpr std::size_t kLongestWindow = 90;
constexpr std::size_t kShortestWindow = 30;
constexpr std::size_t kAfterEnd = 12;
// A one-shot started this close before a window sounds into it: a shot or a
// moan rings for about 15 frames, a cue for 40, a character's line for up
// to 150.
constexpr std::size_t kClearBefore = 40;
constexpr std::size_t kRinging = 150;
// The announcement over the loop alone: the render's level at least this
// many times the loop's (the pack's announcement is about 5 dB RMS above its
// loop, 1.8 times, and the match's own loops sound under both).
constexpr double kAnnouncementRise = 1.25;

// A text of the client's interface as the language's catalogue has it (the
// built one the client reads), so the run follows the menus whatever their
// wording.
std::string interface_text(const std::string& language, const std::string& english) {
  if (language == "en") return english;
  const auto catalogue =
      tessal::core::MoCatalog::load(kBin / "locales" / language / "LC_MESSAGES/duskward.mo");
  const std::string* translated = catalogue.find(english);
  return translated != nullptr ? *translated : english;
}

// The regex of a text spoken as it stands.
std::string literally(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

class FireSaleHeadless : public admin_probe::OfflineMatchRun,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(FireSaleHeadless, IsAnnouncedAndEverySoundTheClientAsksForIsInALoadedPack) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  if (!fs::exists(kProbe)) GTEST_SKIP() << "no probe program";
  const std::string language = GetParam();
  work.write("app/config/game.conf",
             "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n"
             "offline_zombie_mode = easy\nlanguage = " +
                 language + "\ndialogs_language = " + language + "\n");
  const std::string script =
      "cap 100000\n"
      "wait scene MainMenu\n"
      "cap 3000\n"
      "key DOWN\n"
      "key DOWN\n"
      "wait speech-match " +
      literally(interface_text(language, "Play offline")) + "\n" +
      "key RETURN\n"
      "wait speech-match " +
      literally(interface_text(language, "Starting offline game...")) + "\n" +
      "cap 6000\n"
      "wait scene VelvetReel\n"
      "wait sound wind1\n"
      "wait player\n"
      "touch " +
      (work.path() / "in-match").string() + "\n" +
      "wait sound en_firesale\n"
      "wait frames " +
      std::to_string(kRenderedAfter) + "\n" + "quit\n";
  auto probe = std::async(std::launch::async, [this] {
    return admin_probe::run_when(
        work, app, "in-match", "sale",
        // The sturdy reply's cue well before the fire sale, so that none
        // sounds beside the announcement.
        admin_probe::sturdy_script() + "wait 2\n" +
            send("warden",
                 Json{{"action", "command"}, {"command", "powerup"}, {"values", {"firesale", "player"}}}) +
            "expect warden announce " +
            tessal::utils::wire::dump(Json{{"announce", "Gave firesale in the match of player"}}) + "\n",
        "sold");
  });
  const int status = run(work, "firesale", app, script, {"--real-clock"}, env());
  if (!fs::exists(work.path() / "in-match")) work.write("in-match", "");
  const int probe_status = probe.get();
  const std::string evidence =
      diagnostics(work, "firesale", app) + "--- probe\n" + read(work.path() / "sale.out");
  ASSERT_EQ(status, 0) << evidence;
  EXPECT_EQ(probe_status, 0) << evidence;

  // Every sound the client asked for was in a pack it had loaded.
  std::string log;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(app / "logs", ec)) log += read(entry.path());
  for (const char* refused : {"not loaded", "not played"}) {
    const auto at = log.find(refused);
    EXPECT_EQ(at, std::string::npos) << log.substr(log.rfind('\n', at) + 1, 300);
  }
  EXPECT_NE(log.find("sounds from map_vrl_" + language + ".zip.enc"), std::string::npos)
      << "the client's logs hold no load of the " << language << " pack";

  const auto rows = sound_log::read(app / "sounds.log");
  const auto announced = sound_log::plays(rows, "en_firesale");
  const auto loop = sound_log::plays(rows, "mus_short_firesale");
  ASSERT_EQ(announced.size(), 1u) << "the match's first fire sale is announced once, at length";
  EXPECT_TRUE(sound_log::plays(rows, "en_firesale_short").empty());
  ASSERT_EQ(loop.size(), 1u);
  EXPECT_TRUE(loop[0].looping);
  EXPECT_EQ(loop[0].frame, announced[0].frame) << "the loop starts with the announcement";
  for (const auto& line : sound_log::plays(rows, "[a-z]+_vrl_[a-z]+_powerup_firesale[0-9]+")) {
    EXPECT_EQ(line.name.substr(0, language.size() + 1), language + "_") << line.name;
  }

  // Heard: over its first blocks the render stands out of the loop alone,
  // rendered once the announcement (and any other one-shot) has ended.
  const auto render = render::Render::read(app / "sound.wav");
  const std::size_t start = static_cast<std::size_t>(announced[0].frame);
  const auto started_between = [&](std::size_t from, std::size_t to) {
    return std::any_of(rows.begin(), rows.end(), [&](const sound_log::Row& r) {
      return r.event == "play" && !r.looping && r.channel != announced[0].channel && r.frame >= from &&
             r.frame < to;
    });
  };
  std::size_t during_end = start + kLongestWindow;
  for (const auto& r : rows) {
    if (r.event == "play" && !r.looping && r.frame > start)
      during_end = std::min<std::size_t>(during_end, r.frame);
  }
  const std::size_t during_begin = start + kSkipOnset;
  const std::size_t length = during_end > during_begin ? during_end - during_begin : 0;
  std::optional<std::size_t> alone;
  for (std::size_t b = start + kAnnouncementBlocks + kAfterEnd; b + length <= render.blocks(); ++b) {
    if (!started_between(b > kRinging ? b - kRinging : 0, b + length)) {
      alone = b;
      break;
    }
  }
  if (length >= kShortestWindow && !started_between(during_begin - kClearBefore, during_end) && alone) {
    const double during = render.mean(during_begin, during_end, render::Measure::level());
    const double loop_alone = render.mean(*alone, *alone + length, render::Measure::level());
    std::printf("%s: the announcement's render level %.4f, the loop's alone %.4f (%.2f times)\n",
                language.c_str(), during, loop_alone, loop_alone > 0 ? during / loop_alone : 0.0);
    EXPECT_GE(during, kAnnouncementRise * loop_alone) << "the announcement is lost in its loop";
  } else {
    std::printf("%s: other sounds started beside the announcement or the loop; the render was not judged\n",
                language.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(EachDialogLanguage, FireSaleHeadless, ::testing::Values("en", "es", "ru"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace match_firesale
