// Signing a headless client in end to end: the published server list (a
// loopback stand-in naming one game server), the browser (an xdg-open script
// that follows the sign-in page's redirect to the client's callback with
// curl), and the script steps from the main menu through the browser and the
// terms to the safe zone.
#pragma once

#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>

#include "game_client/tests/support/headless_run.hpp"

namespace headless_run {

// The published list with one server.
class ServerList {
 public:
  explicit ServerList(int game_port) {
    const std::string body = R"([{"name": "Loopback", "description": "Test server", "address": "127.0.0.1", "port": )" +
                             std::to_string(game_port) + "}]";
    server_.Get("/list", [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ServerList() {
    server_.stop();
    thread_.join();
  }
  ServerList(const ServerList&) = delete;
  ServerList& operator=(const ServerList&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/list"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Writes `bin`/xdg-open: it records its address in `record`, then runs
// `body` with the address in $1.
inline void write_browser(const std::filesystem::path& bin, const std::filesystem::path& record,
                          const std::string& body) {
  std::filesystem::create_directories(bin);
  const auto file = bin / "xdg-open";
  std::ofstream(file) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + quoted(record.string()) + "\n" + body + "\n";
  ::chmod(file.c_str(), 0755);
}

// A browser that follows the sign-in page to the callback, as a browser
// would, trusting `ca_file`; the page it ends on goes to `page`.
inline void write_following_browser(const std::filesystem::path& bin, const std::filesystem::path& record,
                                    const std::filesystem::path& ca_file, const std::filesystem::path& page) {
  write_browser(bin, record,
                "case \"$1\" in *oauth/authorize*) (curl -s -L --max-redirs 2 --cacert " + quoted(ca_file.string()) +
                    " \"$1\" > " + quoted(page.string()) + " 2>&1 &) ;; esac");
}

// From the main menu to the login dialog of the listed server.
inline const std::string kToLogin =
    "cap 100000\n"
    "wait scene MainMenu\n"
    // Frames run in real time: a few thousand are a generous bound.
    "cap 3000\n"
    "key DOWN\n"
    "wait speech Connect to server\n"
    "key RETURN\n"
    "wait scene ServerListMenu\n"
    "key DOWN\n"
    "key DOWN\n"
    "wait speech Loopback. Test server\n"
    "key RETURN\n"
    "wait scene ServerOptionsMenu\n"
    "wait speech Login\n"
    "key DOWN\n"
    "wait speech Login\n"
    "key RETURN\n"
    "wait scene LoginDialog\n";

inline const std::string kBrowserSignIn =
    "wait speech To login, we need to open your web browser to authenticate securely with your Brannock Software "
    "account. Do you want to proceed?\n"
    "key DOWN\n"
    "key DOWN\n"
    "wait speech Yes, open web browser\n"
    "key RETURN\n"
    "wait speech Opening web browser... Please complete the login process in the opened tab.\n";

// After the browser: the login on the game server, the terms, the safe zone.
inline const std::string kTermsToSafeZone =
    "wait speech Authentication token received. Logging in...\n"
    "wait speech-match Before continuing, please accept the Duskward Terms of Service.*\n"
    "key DOWN\n"
    "key DOWN\n"
    "key DOWN\n"
    "key DOWN\n"
    "wait speech Accept and continue\n"
    "key RETURN\n"
    "wait speech Login successful. Welcome!\n"
    "wait scene SafeZone\n";

// In the lobby: the server places an arriving player at (1, 1), one step
// off the menu spot (0, 0) on each axis; a step left and a step back reach it.
inline const std::string kToMenuSpot =
    "wait frames 120\n"
    "key LEFT\n"
    "wait frames 40\n"
    "key DOWN\n"
    "wait frames 40\n"
    // The location, as the player asks for it (c).
    "key C\n"
    "wait speech 0.0, 0.0.\n";

}  // namespace headless_run
