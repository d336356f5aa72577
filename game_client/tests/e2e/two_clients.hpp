// Two duskward-headless clients at once beside a real online `server` on
// loopback: the server resolves accounts through the server's web stand-in
// (HTTPS, a certificate the fixture makes), and each client signs in through
// its own account stand-in and browser script, with its own application
// directory. The scripts keep in step through flag files (`touch` / `wait
// file`) in the fixture's "flags" folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game_client/application.hpp"
#include "game_client/testing/account_service.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "game_client/tests/support/online_sign_in.hpp"
#include "game_server/tests/support/process.hpp"
#include "game_server/tests/support/standin_service.hpp"
#include "tessal/utils/wire.hpp"

namespace two_clients {

// One player: the account both stand-ins know, the client's own directories.
struct Player {
  std::string name;      // the player name the web service gives
  int id = 0;            // its player id
  bool admin = false;
  std::string dialogs;   // dialogs_language
  game_client::testing::Account account;
};

// What sets one fixture's server apart from another's.
struct ServerSettings {
  std::string dir;       // the server's directory name
  std::string api_key;
  std::string name;      // server_name
  bool debug = false;
};

// From the main menu into the lobby, signed in through the browser.
inline const std::string kIntoLobby = headless_run::kToLogin + headless_run::kBrowserSignIn +
                                      headless_run::kTermsToSafeZone +
                                      "wait speech Loading resources, please wait...\n" + headless_run::kToMenuSpot;

// At the menu spot, the lobby menu opens on "Play" (fresh or saved). A menu
// closed just before does not reopen within its 0.3 s guard, and a chosen
// item holds keys for its select pause: wait both out, with room for a
// loaded machine.
// A fresh menu focuses no item until the first move, a saved one its first:
// Home puts the focus on the first item either way.
inline const std::string kOpenLobbyMenu =
    "wait frames 90\n"
    "key RETURN\n"
    "wait speech Play\n"
    "key HOME\n"
    "wait speech Play\n";

// The games menu from the lobby menu.
inline const std::string kGamesMenu = kOpenLobbyMenu +
                                      "key RETURN\n"
                                      "wait speech Create a public game\n"
                                      "key HOME\n"
                                      "wait speech Create a public game\n";

class TwoClients : public ::testing::Test {
 protected:
  static constexpr double kServerStartSeconds = 60.0;

  TwoClients(Player ann, Player bob, ServerSettings settings)
      : ann_(std::move(ann)), bob_(std::move(bob)), settings_(std::move(settings)) {}

  void SetUp() override {
    ::unsetenv("DUSKWARD_SPEECH_LOG");
    std::filesystem::create_directories(flags());
    ca = game_client::testing::make_test_ca(work.path() / "ca");
    web = std::make_unique<game_server::testing::StandInService>(
        game_server::testing::make_test_certificate(work.path() / "tls"));
    for (const Player* p : {&ann_, &bob_}) {
      web->add_account(p->account.access_token, tessal::utils::Json{{"player_id", p->id},
                                                                     {"name", p->name},
                                                                     {"is_admin", p->admin},
                                                                     {"is_beta", false},
                                                                     {"is_muted", false}});
      auto service = std::make_unique<game_client::testing::AccountService>(ca);
      service->set_account(p->account);
      accounts.push_back(std::move(service));
      work.write(p->name + "/app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n"
                                                    "dialogs_language = " + p->dialogs + "\n");
      headless_run::write_following_browser(work.path() / p->name / "bin", work.path() / p->name / "browser.txt", ca.ca_file,
                              work.path() / p->name / "page.html");
    }
  }

  // The online server, once it has reached the web service; the list naming it.
  void start_server() {
    dir = std::make_unique<game_server::testing::ServerDir>(settings_.dir);
    port = game_server::testing::free_udp_port();
    dir->write("config.json",
               tessal::utils::wire::dump(tessal::utils::Json{{"port", port},
                                                             {"bind_address", "127.0.0.1"},
                                                             {"debug", settings_.debug},
                                                             {"api_off", false},
                                                             {"api_url", web->url()},
                                                             {"api_token", settings_.api_key},
                                                             {"api_ca_file", (work.path() / "tls/cert.pem").string()},
                                                             {"server_name", settings_.name},
                                                             {"server_address", "127.0.0.1"},
                                                             {"server_description", "test"},
                                                             {"beta", false},
                                                             {"zombie_mode", "normal"}}));
    // The server accepts the client's own version.
    ::setenv("DUSKWARD_CLIENT_VERSION", game_client::application::version().c_str(), 1);
    server = std::make_unique<game_server::testing::Process>(dir->exe(), std::vector<std::string>{}, dir->path(),
                                                             "server");
    ::unsetenv("DUSKWARD_CLIENT_VERSION");
    ASSERT_TRUE(web->wait_for("ping/", 1, kServerStartSeconds)) << server->out() << server->err();
    list = std::make_unique<headless_run::ServerList>(port);
  }

  std::filesystem::path flags() const { return work.path() / "flags"; }
  std::string flag(const std::string& name) const { return (flags() / name).string(); }
  std::filesystem::path app_of(const Player& p) const { return work.path() / p.name / "app"; }

  // Both clients at once, each to the end of its script; their exit codes.
  std::pair<int, int> run_both(const std::string& tag, const std::string& ann, const std::string& bob) {
    int ann_status = -1;
    std::thread other([&] { ann_status = run_client(ann_, 0, tag, ann); });
    const int bob_status = run_client(bob_, 1, tag, bob);
    other.join();
    return {ann_status, bob_status};
  }

  // Called as each client ends (on its own thread).
  virtual void client_ended() {}

  int run_client(const Player& p, std::size_t index, const std::string& tag, const std::string& script) {
    const char* path = std::getenv("PATH");
    const int status =
        headless_run::run(work, tag + "-" + p.name, app_of(p), script,
                          {"--real-clock", "--server-list", list->url(), "--account-service",
                           accounts[index]->base(), "--account-ca", ca.ca_file.string()},
                          {"PATH=" + (work.path() / p.name / "bin").string() + ":" + (path ? path : ""),
                           "XDG_CONFIG_HOME=" + (work.path() / p.name / "xdg").string()});
    client_ended();
    return status;
  }

  static std::string tail(const std::string& text) { return text.substr(text.size() > 4000 ? text.size() - 4000 : 0); }

  tessal::testing::TempDir work;
  game_client::testing::TestCa ca;
  std::vector<std::unique_ptr<game_client::testing::AccountService>> accounts;
  std::unique_ptr<game_server::testing::StandInService> web;
  std::unique_ptr<game_server::testing::ServerDir> dir;
  std::unique_ptr<game_server::testing::Process> server;
  std::uint16_t port = 0;
  std::unique_ptr<headless_run::ServerList> list;

 private:
  Player ann_, bob_;
  ServerSettings settings_;
};

}  // namespace two_clients
