// A client that dies during offline play, however it dies, takes its
// offline server with it.
#include <gtest/gtest.h>

#include "game_client/application.hpp"
#include "game_client/tests/support/background_run.hpp"

namespace offline_child_headless_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using headless_run::offline_children;
using tessal::testing::TempDir;

// The start-up of the sanitised build on a busy machine, then the login.
constexpr auto kToOfflinePlay = 180s;
// Counted from the client's exit, not from the signal, so a slow death does not use it up.
constexpr auto kChildGoneWithin = 5s;

TEST(OfflineChildHeadless, NoServerOutlivesAClientKilledDuringOfflinePlay) {
  if (!fs::exists(headless_run::kServer)) GTEST_SKIP() << "no server program beside the client";
  // SIGKILL cannot be caught, so in that round no clean-up code in the client can run; the other
  // two could reach a handler.
  for (const int signal : {SIGKILL, SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir work;
    const auto app = work.path() / "app";
    work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
    const auto ready = work.path() / "ready";
    // The ready file is touched only once the start of the offline game has been spoken. Nothing
    // creates the file named never, so the script then holds the client in offline play until the
    // signal.
    const std::string script = "cap 100000\nwait scene MainMenu\ncap 3000\nkey DOWN\nkey DOWN\nwait speech Play offline\n"
                               "key RETURN\nwait speech Starting offline game...\ntouch " + ready.string() +
                               "\nwait file " + (work.path() / "never").string() + "\n";
    background_run::Run run(work, "killed", app, script, {"--real-clock"},
                            {"DUSKWARD_CLIENT_VERSION=" + game_client::application::version()});
    ASSERT_TRUE(background_run::wait_file(ready, kToOfflinePlay))
        << "waited for offline play to start\n" << headless_run::diagnostics(work, "killed", app);
    // Without a child seen here, the check for none left would pass having proved nothing.
    ASSERT_FALSE(offline_children(app / "offline-server/server").empty()) << "no offline server runs";
    ASSERT_TRUE(run.signal(signal));
    ASSERT_TRUE(run.wait_exit(30s).has_value()) << "the client did not end";
    const auto until = std::chrono::steady_clock::now() + kChildGoneWithin;
    while (!offline_children(app / "offline-server/server").empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(50ms);
    // Looked up afresh because the loop may also end on the deadline; the same list serves the
    // check and the clean-up.
    const auto left = offline_children(app / "offline-server/server");
    EXPECT_TRUE(left.empty()) << "an offline server still runs " << kChildGoneWithin.count() << " s after the client died";
    // The check above is an EXPECT, so a failure still gets here and no leftover server runs on
    // into the next round.
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
  }
}

}  // namespace
}  // namespace offline_child_headless_test
