// A game server that shuts down under a player, end to end on the real clock:
// duskward-headless signs in to a listed real `server` and waits in the
// lobby; the server gets SIGTERM and sends its shutdown notice; then the
// player plays offline into Velvet Reel and the offline child gets SIGTERM.
// Both times the player hears the server's own words and is at the main
// menu at once (not after the lost-server wait, not with "Connection error"),
// and the client logs no error of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "game_client/application.hpp"
#include "game_client/offline_server.hpp"
#include "game_client/testing/account_service.hpp"
#include "game_client/tests/support/background_run.hpp"
#include "game_client/tests/support/online_sign_in.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

namespace server_shutdown_headless_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace headless_run;
using tessal::testing::TempDir;

// The start-up of the sanitised build on a busy machine, and the sign-in.
constexpr auto kToTheLobby = 180s;
// Each step after it: a match's loading, a menu.
constexpr auto kStepWithin = 120s;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(ServerShutdownHeadless, TheNoticeIsSpokenAndThePlayerIsAtTheMainMenuFromTheLobbyAndFromAMatch) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  TempDir work;
  const auto app = work.path() / "app";
  work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
  const auto ca = game_client::testing::make_test_ca(work.path() / "ca");
  game_client::testing::AccountService accounts(ca);
  // The listed server; both it and the offline child accept only this version.
  const std::string version = game_client::application::version();
  ::setenv("DUSKWARD_CLIENT_VERSION", version.c_str(), 1);
  game_client::OfflineServer listed(kServer, work.path() / "server.log");
  const int port = listed.start();
  ::unsetenv("DUSKWARD_CLIENT_VERSION");
  ASSERT_TRUE(tessal_core::net::testing::wait_until(
      [&] { return read(work.path() / "server.log").find("Server launched.") != std::string::npos; }))
      << read(work.path() / "server.log");
  ServerList list(port);
  write_following_browser(work.path() / "bin", work.path() / "browser.txt", ca.ca_file,
                          work.path() / "page.html");

  const auto mark = [&](const char* name) { return work.path() / name; };
  const std::string heard =
      "wait speech Server is shutting down\n"
      "wait scene MainMenu\n";
  // Into the lobby; after its server's notice, into a match offline.
  std::string script = kToLogin + kBrowserSignIn + kTermsToSafeZone;
  script += "touch " + mark("in-lobby").string() + "\n" + heard;
  script += "touch " + mark("left-lobby").string() + "\n";
  script +=
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Play offline\n"
      "key RETURN\n"
      "wait speech Starting offline game...\n"
      "cap 6000\n"
      "wait scene VelvetReel\n"
      "wait player\n";
  script += "touch " + mark("in-match").string() + "\n" + heard;
  script += "touch " + mark("left-match").string() + "\nquit\n";
  // The run takes this process's environment: the browser first on the path,
  // the token store in the test's folder.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> config = old_config ? std::optional<std::string>(old_config) : std::nullopt;
  ::setenv("PATH", ((work.path() / "bin").string() + ":" + path).c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (work.path() / "xdg").c_str(), 1);
  ::setenv("DUSKWARD_CLIENT_VERSION", version.c_str(), 1);
  background_run::Run run(work, "shutdown", app, script,
                          {"--real-clock", "--server-list", list.url(), "--account-service", accounts.base(),
                           "--account-ca", ca.ca_file.string()},
                          {});
  ::setenv("PATH", path.c_str(), 1);
  if (config) {
    ::setenv("XDG_CONFIG_HOME", config->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ::unsetenv("DUSKWARD_CLIENT_VERSION");
  const auto evidence = [&] {
    return diagnostics(work, "shutdown", app) + "--- server.log (end)\n" + read(work.path() / "server.log");
  };

  ASSERT_TRUE(background_run::wait_file(mark("in-lobby"), kToTheLobby)) << evidence();
  const double lobby_notice = now_seconds();
  ASSERT_TRUE(listed.pid().has_value());
  ::kill(*listed.pid(), SIGTERM);
  ASSERT_TRUE(background_run::wait_file(mark("left-lobby"), kStepWithin)) << evidence();
  const double lobby_left = now_seconds();

  ASSERT_TRUE(background_run::wait_file(mark("in-match"), kStepWithin)) << evidence();
  const std::vector<pid_t> children = offline_children(app / "offline-server/server");
  ASSERT_EQ(children.size(), 1u) << evidence();
  const double match_notice = now_seconds();
  ::kill(children.front(), SIGTERM);
  ASSERT_TRUE(background_run::wait_file(mark("left-match"), kStepWithin)) << evidence();
  const double match_left = now_seconds();
  const auto status = run.wait_exit(60s);
  ASSERT_TRUE(status.has_value()) << evidence();
  EXPECT_EQ(*status, 0) << evidence();
  std::printf("Shutdown notice to the main menu: from the lobby %.3f s, from a match %.3f s\n",
              lobby_left - lobby_notice, match_left - match_notice);

  const std::string speech = read(app / "speech.log");
  EXPECT_EQ(speech.find("Connection error"), std::string::npos) << speech;
  // The client's own error records (the update check's, which has no host in
  // a test, aside).
  for (const std::string& line : lines(app / "logs/error.log")) {
    EXPECT_EQ(line.rfind("updater ", 0), 0u) << line;
  }
}

}  // namespace
}  // namespace server_shutdown_headless_test
