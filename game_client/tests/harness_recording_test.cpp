// duskward-headless's render of a run that outlasts one WAV file (a stepped
// run goes as fast as the machine, and a wait for something outside its clock
// can last hundreds of thousands of frames): the file ends before its limit
// with a line saying so, and the run goes on and holds. The limit here is a
// small one given on the command line; the harness's own is the format's.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "game_client/tests/support/headless_run.hpp"
#include "game_client/tests/support/menu_walk.hpp"
#include "tessal_core/src/audio/sound_data.hpp"

namespace harness_recording_test {
namespace {

using headless_run::diagnostics;
using headless_run::read;
using headless_run::run;
using tessal::testing::TempDir;

// One frame's render: 800 stereo frames of 32-bit floats.
constexpr std::uint64_t kFrameBytes = 800 * 2 * 4;
constexpr std::uint64_t kRecordedFrames = 120;

TEST(HarnessRecording, ARunLongerThanItsFileEndsTheFileSaysSoAndGoesOn) {
  TempDir work;
  const auto app = headless_run::returning_player_app(work);
  const std::string script =
      "cap 100000\n"
      "wait scene MainMenu\n"
      "wait frames 300\n" +
      menu_walk::main_menu_to_settings();
  // Room for the blocks and a little more: the file ends at the first block
  // that does not fit whole.
  const std::string limit = std::to_string(kRecordedFrames * kFrameBytes + kFrameBytes / 2);
  ASSERT_EQ(run(work, "long", app, script, {"--recording-limit", limit}), 0)
      << diagnostics(work, "long", app);

  const std::string log = read(app / "harness.log");
  std::smatch ended;
  ASSERT_TRUE(std::regex_search(log, ended,
                                std::regex("sound\\.wav ends after frame ([0-9]+): one WAV file holds "
                                           "no more, so the rest of the run was not recorded")))
      << log;
  EXPECT_EQ(std::stoull(ended[1]), kRecordedFrames);
  EXPECT_NE(read(work.path() / "long.out").find(ended[0].str()), std::string::npos)
      << "said on the output too";
  // The steps after the file's end ran.
  std::smatch ok;
  ASSERT_TRUE(std::regex_search(log, ok, std::regex("^ok after ([0-9]+) frames"))) << log;
  EXPECT_GT(std::stoull(ok[1]), kRecordedFrames + 300);

  const auto decoded = tessal_core::audio::decode_sound_file(app / "sound.wav");
  ASSERT_TRUE(decoded.sound) << decoded.error;
  EXPECT_EQ(decoded.sound->channels, 2);
  EXPECT_EQ(decoded.sound->frames(), kRecordedFrames * 800);
}

}  // namespace
}  // namespace harness_recording_test
