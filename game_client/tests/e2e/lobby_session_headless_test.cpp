// The signed-in session in the lobby, on the real clock, beside a real
// `server --offline` (its web service off): the ranking without a web
// service, and a game created through the session ("maps.create_map"), which
// brings the map's manifest over in one checked transfer.
#include <gtest/gtest.h>

#include <regex>

#include "game_client/application.hpp"
#include "game_client/offline_server.hpp"
#include "game_client/testing/account_service.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "game_client/tests/support/online_sign_in.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using tessal::testing::TempDir;

TEST(LobbySessionHeadless, RankingWithoutTheWebServiceAndAGameBringsOneCheckedManifest) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  ::unsetenv("DUSKWARD_SPEECH_LOG");
  TempDir work;
  const fs::path app = work.path() / "app";
  work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
  const auto ca = game_client::testing::make_test_ca(work.path() / "ca");
  game_client::testing::AccountService accounts(ca);
  game_client::OfflineServer server(kServer, work.path() / "server.log");
  ::setenv("DUSKWARD_CLIENT_VERSION", game_client::application::version().c_str(), 1);
  const int port = server.start();
  ::unsetenv("DUSKWARD_CLIENT_VERSION");
  ASSERT_TRUE(tessal_core::net::testing::wait_until(
      [&] { return read(work.path() / "server.log").find("Server launched.") != std::string::npos; }))
      << read(work.path() / "server.log");
  ServerList list(port);
  write_following_browser(work.path() / "bin", work.path() / "browser.txt", ca.ca_file, work.path() / "page.html");

  const std::string script = kToLogin + kBrowserSignIn + kTermsToSafeZone +
                             "wait speech Loading resources, please wait...\n"
                             + kToMenuSpot +
                             // Ranking: no web service, no lines.
                             // A fresh menu focuses no item until the first
                             // move: Home puts it on the first.
                             "key RETURN\n"
                             "wait speech Play\n"
                             "key HOME\n"
                             "wait speech Play\n"
                             "key DOWN\n"
                             "wait speech Ranking\n"
                             "key RETURN\n"
                             "wait speech Top players\n"
                             "key HOME\n"
                             "wait speech Top players\n"
                             "key DOWN\n"
                             "wait speech Hide menu\n"
                             "key DOWN\n"
                             "wait speech Go back\n"
                             "key RETURN\n"
                             // A public game: the session asks for the map.
                             // (After the chosen item's select pause and the
                             // menu's 0.3 s guard, with room for a loaded machine.)
                             "wait frames 90\n"
                             "key RETURN\n"
                             "wait speech Play\n"
                             "key HOME\n"
                             "wait speech Play\n"
                             "key RETURN\n"
                             "wait speech Create a public game\n"
                             "key HOME\n"
                             "wait speech Create a public game\n"
                             "key RETURN\n"
                             "wait frames 180\n"
                             "quit\n";
  const char* path = std::getenv("PATH");
  const int status = run(work, "session", app, script,
                         {"--real-clock", "--server-list", list.url(), "--account-service", accounts.base(),
                          "--account-ca", ca.ca_file.string()},
                         {"PATH=" + (work.path() / "bin").string() + ":" + (path ? path : ""),
                          "XDG_CONFIG_HOME=" + (work.path() / "xdg").string()});
  std::string logs;
  for (const auto& entry : fs::directory_iterator(app / "logs")) logs += read(entry.path());
  const std::string evidence = diagnostics(work, "session", app) + "--- client logs\n" + logs + "--- server.log\n" +
                               read(work.path() / "server.log");
  ASSERT_EQ(status, 0) << evidence;

  // The server made the map on the session's request ...
  EXPECT_NE(read(work.path() / "server.log").find("Create a map of type Velvet reel requested by player"),
            std::string::npos)
      << evidence;
  // ... and its manifest came over once, whole: id "vrl", the length and
  // SHA-256 the transfer's start announced (the session discards a transfer
  // that does not match them, and says so).
  const std::regex received("Received map manifest vrl \\(([1-9][0-9]*) bytes, SHA-256 ([0-9a-f]{64})\\)");
  std::size_t manifests = 0;
  for (auto it = std::sregex_iterator(logs.begin(), logs.end(), received); it != std::sregex_iterator(); ++it) {
    ++manifests;
  }
  EXPECT_EQ(manifests, 1u) << evidence;
  EXPECT_EQ(logs.find("map-manifest transfer"), std::string::npos) << evidence;
  EXPECT_EQ(read(app / "speech.log").find("The map could not be received from the server."), std::string::npos);
}

}  // namespace
