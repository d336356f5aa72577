// Signing in end to end on the real clock, run by duskward-headless: the
// published server list (a loopback stand-in) names a real `server` in
// offline mode, the account service is the HTTPS stand-in with the test's
// CA, and the browser is a script that follows the sign-in page's redirect
// to the client's callback. First start: through the browser and the terms
// to the safe zone, tokens only in the token file. Second starts: each
// refresh outcome's way on. And a server that dies while the dialog waits
// for the browser.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "game_client/application.hpp"
#include "game_client/offline_server.hpp"
#include "game_client/testing/account_service.hpp"
#include "game_client/tests/support/background_run.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "game_client/tests/support/online_sign_in.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using game_client::testing::RefreshReply;
using tessal::testing::TempDir;

class SignInHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DUSKWARD_SPEECH_LOG");
    app = work.path() / "app";
    work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
    ca = game_client::testing::make_test_ca(work.path() / "ca");
    accounts = std::make_unique<game_client::testing::AccountService>(ca);
    server = std::make_unique<game_client::OfflineServer>(kServer, work.path() / "server.log");
  }
  void TearDown() override {
    if (server) server->stop();
  }

  // Starts the game server (and waits until it listens) and the list naming it.
  void start_server() {
    ::setenv("DUSKWARD_CLIENT_VERSION", game_client::application::version().c_str(), 1);
    const int port = server->start();
    ::unsetenv("DUSKWARD_CLIENT_VERSION");
    ASSERT_TRUE(tessal_core::net::testing::wait_until(
        [&] { return read(work.path() / "server.log").find("Server launched.") != std::string::npos; }))
        << read(work.path() / "server.log");
    list = std::make_unique<ServerList>(port);
  }

  // A browser: `body` runs with the address in $1.
  void browser(const std::string& body) { write_browser(work.path() / "bin", work.path() / "browser.txt", body); }
  // One that follows the sign-in page to the callback, as a browser would.
  void following_browser() {
    write_following_browser(work.path() / "bin", work.path() / "browser.txt", ca.ca_file, work.path() / "page.html");
  }

  int run_client(const std::string& name, const std::string& script) {
    const char* path = std::getenv("PATH");
    return run(work, name, app, script,
               {"--real-clock", "--server-list", list->url(), "--account-service", accounts->base(), "--account-ca",
                ca.ca_file.string()},
               {"PATH=" + (work.path() / "bin").string() + ":" + (path ? path : ""),
                "XDG_CONFIG_HOME=" + (work.path() / "xdg").string()});
  }
  std::string evidence(const std::string& name) const {
    return diagnostics(work, name, app) + "--- server.log (end)\n" + tail(read(work.path() / "server.log")) +
           "--- browser\n" + read(work.path() / "browser.txt") + read(work.path() / "page.html");
  }
  static std::string tail(const std::string& text) { return text.substr(text.size() > 2000 ? text.size() - 2000 : 0); }

  TempDir work;
  fs::path app;
  game_client::testing::TestCa ca;
  std::unique_ptr<game_client::testing::AccountService> accounts;
  std::unique_ptr<game_client::OfflineServer> server;
  std::unique_ptr<ServerList> list;
};

// The first start's whole sign-in: the browser, the callback, the login on
// the game server, the terms, the safe zone.
const std::string kFirstSignIn = kToLogin + kBrowserSignIn + kTermsToSafeZone +
                                 "wait frames 10\n"
                                 "quit\n";

// A later start's way from the stored session, for one refresh outcome.
std::string later_start(const std::string& then) {
  return kToLogin + "wait speech Verifying session... Please wait.\n" + then + "quit\n";
}

const char* kWelcomeBack = "wait speech Login successful. Welcome!\n";

TEST_F(SignInHeadless, BrowserSignInKeepsTheTokensInTheTokenFileOnlyAndTheNextStartRefreshes) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  start_server();
  following_browser();
  ASSERT_EQ(run_client("first", kFirstSignIn), 0) << evidence("first");
  // The browser was sent to the sign-in page with the listener's port and state.
  EXPECT_NE(read(work.path() / "browser.txt").find(accounts->base() + "/oauth/authorize/?client_id=duskward&port="),
            std::string::npos)
      << evidence("first");

  const game_client::testing::Account account;
  const auto tokens = work.path() / "xdg/Duskward/tokens.json";
  ASSERT_TRUE(fs::exists(tokens));
  EXPECT_EQ(fs::status(tokens).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string stored = read(tokens);
  EXPECT_NE(stored.find(account.access_token), std::string::npos);
  EXPECT_NE(stored.find(account.refresh_token), std::string::npos);
  // Nowhere else: settings, the client's logs, the transcript, the sound and
  // input logs, the harness's log and its log of the messages sent (the
  // login among them, its token masked) and received.
  EXPECT_NE(read(app / "requests.log").find("\taccount.login\t"), std::string::npos) << evidence("first");
  std::vector<fs::path> evidence_files = {app / "config/game.conf", app / "speech.log",   app / "sounds.log",
                                          app / "input.log",        app / "harness.log",  app / "requests.log",
                                          app / "received.log"};
  for (const auto& entry : fs::directory_iterator(app / "logs")) evidence_files.push_back(entry.path());
  for (const auto& file : evidence_files) {
    const std::string text = read(file);
    EXPECT_EQ(text.find(account.access_token), std::string::npos) << file;
    EXPECT_EQ(text.find(account.refresh_token), std::string::npos) << file;
  }
  EXPECT_NE(read(app / "config/game.conf").find("Ann Player"), std::string::npos);

  // The next start verifies the stored session and logs in with it.
  accounts->set_refresh_reply(RefreshReply::full);
  fs::remove(app / "speech.log");
  EXPECT_EQ(run_client("full",
                       later_start(std::string("wait speech Session verified successfully. Connecting...\n") +
                                   kWelcomeBack)),
            0)
      << evidence("full");
  ASSERT_EQ(accounts->refresh_bodies().size(), 1u);
}

// Later starts with the other refresh outcomes. A failed or late refresh
// (the request's own 8 s limit ends it before the dialog's 10 s) logs in with
// the saved session; an expired one forgets the tokens and offers the
// browser. The expired session goes last: it forgets the stored tokens.
TEST_F(SignInHeadless, EachFailedRefreshOutcomeLeadsOnFromTheStoredSession) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  start_server();
  following_browser();
  ASSERT_EQ(run_client("first", kFirstSignIn), 0) << evidence("first");
  const std::string saved_session =
      std::string("wait speech Offline or connection issue. Attempting to connect with saved session...\n") +
      kWelcomeBack;
  struct Case {
    const char* name;
    RefreshReply reply;
    std::string then;
  };
  const std::vector<Case> cases = {
      {"failing", RefreshReply::server_error, saved_session},
      {"late", RefreshReply::late, saved_session},
      {"expired", RefreshReply::unauthorized,
       "wait speech Session expired. Please log in again using your web browser.\n"
       "wait speech To login, we need to open your web browser to authenticate securely with your Brannock Software "
       "account. Do you want to proceed?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    accounts->set_refresh_reply(c.reply);
    fs::remove(app / "speech.log");
    EXPECT_EQ(run_client(c.name, later_start(c.then)), 0) << evidence(c.name);
  }
  EXPECT_EQ(accounts->refresh_bodies().size(), cases.size());
  const game_client::testing::Account account;
  EXPECT_EQ(read(work.path() / "xdg/Duskward/tokens.json").find(account.refresh_token), std::string::npos)
      << "the expired session is forgotten";
}

// The game server dies while the dialog waits for the browser: the session
// notices the silence and the player hears it, back in the main menu.
TEST_F(SignInHeadless, AServerThatDiesWhileTheBrowserIsOpenIsReported) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  start_server();
  ASSERT_TRUE(server->pid().has_value());
  // The browser never comes back; it kills the game server instead, noting
  // when (seconds since the epoch).
  const auto killed_at = work.path() / "killed_at.txt";
  browser("kill -9 " + std::to_string(*server->pid()) + "; date +%s.%N > " + quoted(killed_at.string()));
  const std::string script = kToLogin + kBrowserSignIn +
                             "wait speech Connection to server lost. Please try again later.\n"
                             "wait scene MainMenu\n"
                             "quit\n";
  ASSERT_EQ(run_client("killed", script), 0) << evidence("killed");
  // The session's silence limit (25 s) bounds the wait from the kill to the
  // client's end; the start-up before it is left out, as a loaded machine
  // can stretch it at will.
  const double ended = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string killed_text = read(killed_at);
  ASSERT_FALSE(killed_text.empty()) << "the browser never ran";
  const double killed = std::stod(killed_text);
  EXPECT_LT(ended - killed, 60.0);
  EXPECT_FALSE(server->is_running());
}

// A browser connection that sends nothing, held open to the callback
// listener while it closes, and a browser command that stays in the
// foreground for 8 s: the frames go on throughout, and the token still
// arrives.
TEST_F(SignInHeadless, AnIdleCallbackConnectionOrABrowserThatStaysNeverStallsAFrame) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  start_server();
  // From the choice of the browser on, every frame is timed.
  const std::string opened = "wait speech Opening web browser... Please complete the login process in the opened tab.\n";
  ASSERT_NE(kBrowserSignIn.find(opened), std::string::npos);
  const std::string to_browser = kToLogin + kBrowserSignIn.substr(0, kBrowserSignIn.find(opened));
  struct Case {
    const char* name;
    const char* stay;  // what the browser command does after starting the page
    bool idle;
  };
  for (const Case c : {Case{"idle", "", true}, Case{"stays", "; sleep 8", false}}) {
    SCOPED_TRACE(c.name);
    // Each run a new player: no stored session, no earlier run's files.
    fs::remove_all(work.path() / "xdg");
    fs::remove_all(app);
    work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
    fs::remove(work.path() / "browser.txt");
    // The page is followed a moment later (after the idle connection is in).
    browser("case \"$1\" in *oauth/authorize*) (sleep 1; curl -s -L --max-redirs 2 --cacert " +
            quoted(ca.ca_file.string()) + " \"$1\" > " + quoted((work.path() / "page.html").string()) +
            " 2>&1) & ;; esac" + c.stay);
    std::atomic<bool> stop{false};
    int idle = -1;
    std::thread holder([&] {
      if (!c.idle) return;
      const std::regex port_in_url("port=([0-9]+)");
      while (!stop.load()) {
        std::smatch m;
        const std::string urls = read(work.path() / "browser.txt");
        if (std::regex_search(urls, m, port_in_url)) {
          sockaddr_in address{};
          address.sin_family = AF_INET;
          address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(m[1].str())));
          idle = ::socket(AF_INET, SOCK_STREAM, 0);
          if (::connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(idle);
            idle = -1;
          }
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    const std::string script = to_browser + background_run::timed_frames(600) + opened + kTermsToSafeZone + "quit\n";
    const int status = run_client(c.name, script);
    stop.store(true);
    holder.join();
    if (c.idle) {
      EXPECT_GE(idle, 0) << "the idle connection was not made";
    }
    if (idle >= 0) ::close(idle);
    ASSERT_EQ(status, 0) << evidence(c.name);
    const double gap = background_run::largest_frame_gap_ms(app);
    std::cout << "[ figure ] sign-in, " << c.name << ": largest frame gap " << gap << " ms\n";
    EXPECT_GT(gap, 0);
    EXPECT_LT(gap, 250.0) << read(app / "steps.log");
    fs::remove(app / "speech.log");
  }
}

}  // namespace
