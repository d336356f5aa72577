// The client beside a speech daemon that answers the connection probe and
// then stays silent, so that libspeechd's opening call waits on it: the
// frames keep coming, the transcript keeps every text, and SIGTERM ends the
// client with status 0 at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "game_client/tests/support/background_run.hpp"
#include "tessal/core/tests/support/ssip_stand_in.hpp"

namespace speech_opening_headless_test {
namespace {

using namespace std::chrono_literals;
using headless_run::read;
using tessal::testing::SsipStandIn;
using tessal::testing::TempDir;

// A frame lasts about 17 ms; one that waited on the opening would last for ever.
constexpr double kLargestFrameGapMs = 250;
constexpr auto kQuitWithin = 2s;
// The process's exit after its shutdown: the sanitised build's own exit work
// takes a second or two more on a loaded machine and is not the client's.
constexpr auto kExitCap = 30s;
// Start-up of the sanitised build on a busy machine, then the script.
constexpr auto kScriptCap = 180s;

TEST(SpeechOpeningHeadless, ADaemonSilentAfterTheProbeHoldsNeitherTheFramesNorTheEnd) {
  TempDir work;
  const auto app = work.path() / "app";
  work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
  const auto socket = work.path() / "speechd.sock";
  // The probe's HELP is the one command answered.
  SsipStandIn daemon(socket, 5, SsipStandIn::After::silent, 1);
  const auto ready = work.path() / "ready";
  const std::vector<std::string> items = {"Connect to server", "Play offline", "Tutorial"};
  std::string script = "cap 100000\nwait scene MainMenu\ncap 3000\n";
  for (const auto& item : items)
    script += "key DOWN\nwait speech " + item + "\n" + background_run::timed_frames(20);
  script += "touch " + ready.string() + "\nwait stop\n";
  background_run::Run run(work, "opening", app, script, {"--real-clock", "--handle-signals"},
                          {"SPEECHD_ADDRESS=unix_socket:" + socket.string()});
  ASSERT_GT(run.pid(), 0);
  const auto evidence = [&] {
    const auto log = read(app / "logs/client.log");
    return headless_run::diagnostics(work, "opening", app) + "--- client.log (end)\n" +
           log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  };
  ASSERT_TRUE(
      background_run::wait_file(ready, std::chrono::duration_cast<std::chrono::milliseconds>(kScriptCap)))
      << "waited for the menu to speak its items (the frame loop stopped?)\n"
      << evidence();
  ASSERT_GE(daemon.commands_heard(), 2) << "libspeechd's opening never reached the daemon\n" << evidence();
  // The harness writes its log once the client's shutdown is over: the
  // log's time is when the client was done.
  const auto term = std::filesystem::file_time_type::clock::now();
  ASSERT_TRUE(run.signal(SIGTERM));
  const auto status = run.wait_exit(std::chrono::duration_cast<std::chrono::milliseconds>(kExitCap));
  ASSERT_TRUE(status.has_value()) << "still running " << kExitCap.count() << " s after SIGTERM\n" << evidence();
  ASSERT_TRUE(std::filesystem::exists(app / "harness.log")) << evidence();
  const auto took = std::filesystem::last_write_time(app / "harness.log") - term;
  EXPECT_LT(took, kQuitWithin) << "the client's shutdown after SIGTERM\n" << evidence();
  EXPECT_EQ(*status, 0) << evidence();
  const double gap = background_run::largest_frame_gap_ms(app);
  EXPECT_GT(gap, 0) << read(app / "steps.log");
  EXPECT_LT(gap, kLargestFrameGapMs) << evidence();
  const std::string transcript = read(app / "speech.log");
  for (const auto& item : items)
    EXPECT_NE(transcript.find(item + "\n"), std::string::npos) << item << "\n" << transcript;
  EXPECT_TRUE(daemon.utterances().empty()) << "the silent daemon took a text";
  std::cout << "[ figure ] largest frame gap " << gap << " ms, SIGTERM to exit "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

}  // namespace
}  // namespace speech_opening_headless_test
