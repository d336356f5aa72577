// The client beside a speech daemon that answers two texts and then hangs,
// and beside none at all: frames keep coming, the transcript keeps every
// text, and SIGTERM ends the client at once.
#include <gtest/gtest.h>

#include "game_client/tests/support/background_run.hpp"
#include "tessal/core/tests/support/ssip_stand_in.hpp"

namespace speech_daemon_headless_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using headless_run::lines;
using headless_run::read;
using tessal::testing::SsipStandIn;
using tessal::testing::TempDir;

// A frame lasts about 17 ms; a speech call that waited on the daemon would
// hold one for the worker's whole call bound (1.5 s) or for ever.
constexpr double kLargestFrameGapMs = 250;
// SIGTERM to the client's shutdown done (its last log written).
constexpr auto kQuitWithin = 2s;
// SIGTERM to the process gone: after the shutdown, the sanitizers' leak scan
// and the release of their shadow memory take over a second more of a
// loaded machine (seen: 1.0 to 1.8 s on four busy cores), which is the
// build's cost, not the client's.
constexpr auto kExitCap = 30s;
// Start-up of the sanitised build on a busy machine, then the script.
constexpr auto kScriptCap = 180s;

TEST(SpeechDaemonHeadless, FramesTranscriptAndSigtermWhetherTheDaemonHangsOrIsGone) {
  struct Case {
    const char* name;
    bool daemon;
  };
  for (const Case c : {Case{"hangs", true}, Case{"gone", false}}) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const auto app = work.path() / "app";
    work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
    const auto socket = work.path() / "speechd.sock";
    std::optional<SsipStandIn> daemon;
    if (c.daemon) daemon.emplace(socket, 2, SsipStandIn::After::silent);
    const auto ready = work.path() / "ready";
    const std::vector<std::string> items = {"Connect to server", "Play offline", "Tutorial", "Check for updates"};
    std::string script = "cap 100000\nwait scene MainMenu\ncap 3000\n";
    for (const auto& item : items) script += "key DOWN\nwait speech " + item + "\n" + background_run::timed_frames(20);
    // Frames through the worker's call bound and a reconnection attempt.
    script += background_run::timed_frames(200);
    // SIGTERM comes while the script waits for the client's own end.
    script += "touch " + ready.string() + "\nwait stop\n";
    background_run::Run run(work, c.name, app, script, {"--real-clock", "--handle-signals"},
                            {"SPEECHD_ADDRESS=unix_socket:" + socket.string()});
    ASSERT_GT(run.pid(), 0);
    const auto evidence = [&] {
      return headless_run::diagnostics(work, c.name, app) + "--- client.log (end)\n" +
             [&] { const auto t = read(app / "logs/client.log"); return t.substr(t.size() > 3000 ? t.size() - 3000 : 0); }();
    };
    ASSERT_TRUE(background_run::wait_file(ready, std::chrono::duration_cast<std::chrono::milliseconds>(kScriptCap)))
        << "waited for the script to reach its last frames (the frame loop stopped?)\n" << evidence();
    // The harness writes its log once the client's shutdown is over: the
    // log's time is when the client was done.
    const auto term = fs::file_time_type::clock::now();
    ASSERT_TRUE(run.signal(SIGTERM));
    const auto status = run.wait_exit(std::chrono::duration_cast<std::chrono::milliseconds>(kExitCap));
    ASSERT_TRUE(status.has_value()) << "still running " << kExitCap.count() << " s after SIGTERM\n" << evidence();
    ASSERT_TRUE(fs::exists(app / "harness.log")) << evidence();
    const auto took = fs::last_write_time(app / "harness.log") - term;
    EXPECT_LT(took, kQuitWithin) << "the client's shutdown after SIGTERM\n" << evidence();
    // The client shut down cleanly: no uncaught error, every step held.
    EXPECT_EQ(*status, 0) << evidence();

    const double gap = background_run::largest_frame_gap_ms(app);
    EXPECT_GT(gap, 0) << read(app / "steps.log");
    EXPECT_LT(gap, kLargestFrameGapMs) << evidence();
    std::cout << "[ figure ] " << c.name << ": largest frame gap " << gap << " ms, SIGTERM to the shutdown done "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    // Every text is in the transcript, in turn.
    const auto transcript = lines(app / "speech.log");
    auto at = transcript.begin();
    for (const auto& item : items) {
      at = std::find(at, transcript.end(), item);
      EXPECT_NE(at, transcript.end()) << item << "\n" << read(app / "speech.log");
    }
    if (daemon) {
      // The daemon heard the first texts of the transcript, then hung.
      const auto heard = daemon->utterances();
      ASSERT_GE(heard.size(), 2u) << evidence();
      ASSERT_GE(transcript.size(), 2u);
      EXPECT_EQ(heard[0], transcript[0]);
      EXPECT_EQ(heard[1], transcript[1]);
      EXPECT_TRUE(daemon->exhausted());
    }
  }
}

}  // namespace
}  // namespace speech_daemon_headless_test
