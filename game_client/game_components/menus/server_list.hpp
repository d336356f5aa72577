// The server list and the server options menus.
//
// ServerListMenu fetches the published list of game servers (HTTPS GET on
// the build-setting host, 5 s to connect and to answer, at most 1 MiB of
// body, no redirects) while the main loop waits, and offers one item per
// server ("<name>. <description>", spoken as published). An entry counts only
// when it is an object with a text name and description, a non-empty text
// address and a port from 1 to 65535; other entries, a body that is not a
// JSON array, and failed requests are logged and skipped, leaving the header
// and "Go back" (to the settings menu). Choosing a server stores it in
// [connection] (server, port), writes game.conf and opens the server options.
//
// ServerOptionsMenu creates the session for the stored server (keeping one
// that exists); when that fails the player hears why and is taken back to the
// list. Its items lead to the login and registration dialogs, or back to the
// main menu, which closes the session.
//
// Logger: "game_components.menus.server_list".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tessal/ui/menus.hpp"

namespace game_client::game_components::menus {

inline constexpr const char* SERVER_LIST_PATH = "/duskward/api/server_list/";
// Request limits: no answer in this long is a failure; a longer body is one.
inline constexpr long kServerListTimeoutSeconds = 5;
inline constexpr std::size_t kServerListMaxBody = 1024 * 1024;

struct ServerEntry {
  std::string name;
  std::string description;
  std::string address;
  int port = 0;
};

// The list's address: https://<build-setting host>/duskward/api/server_list/
// unless replaced (tests point it at a loopback service).
std::string server_list_url();
void set_server_list_url(std::optional<std::string> url);

// The valid entries of a response body, in order (invalid ones logged).
std::vector<ServerEntry> parse_server_list(const std::string& body);
// GETs the list; empty on any failure (logged).
std::vector<ServerEntry> fetch_server_list();

class ServerListMenu : public tessal::ui::Menu {
 public:
  ServerListMenu();
  void handle_server_selected(const std::string& server, int port);
};

class ServerOptionsMenu : public tessal::ui::Menu {
 public:
  ServerOptionsMenu();
  void update() override;

 private:
  bool failed_ = false;
};

}  // namespace game_client::game_components::menus
