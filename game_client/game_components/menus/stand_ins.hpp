// STAND-INS, in this one file, for what the menus call of work that has not
// landed yet; each keeps the real one's names so the swap is an include.
//
// - The network session (game_client/client): client(), init_client,
//   close_client, the session's player_name, is_offline and send_data. No
//   transport: it records what would have been sent so tests can read it;
//   "logged", "game_started" and "disconnected" come only from whoever
//   publishes them.
// - The map registry helpers (game_object_for, resource_files_for).
// - The manual update check (update::do_update): does nothing yet.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace game_client::client {

class Client {
 public:
  Client(std::string host, int port) : host(std::move(host)), port(port) {}

  void send_data(int channel, const nlohmann::ordered_json& data, bool reliable = true);

  std::string host;
  int port;
  std::string player_name;
  bool is_offline = false;
  // What send_data was given, in order.
  std::vector<nlohmann::ordered_json> sent;
};

// The current session, or null.
Client* client();
// Creates the session for host/port (by default [connection] server and
// port) unless one exists. std::invalid_argument when the host cannot be
// resolved to an address.
void init_client(std::optional<std::string> host = std::nullopt, std::optional<int> port = std::nullopt);
// Closes the session (an offline one also stops the local server) and
// forgets it; nothing without one.
void close_client();

}  // namespace game_client::client

namespace game_client::game_components {

// The scene of a server map definition id ("vrl" -> "VelvetReel"), or none.
std::optional<std::string> game_object_for(const std::optional<std::string>& definition_id);
// The map's packs in loading order; std::invalid_argument
// "Unsupported map definition: <id>" for an id without a scene.
std::vector<std::string> resource_files_for(const std::string& definition_id);

}  // namespace game_client::game_components

namespace game_client::update {

// The manual update check from the main menu.
void do_update();

}  // namespace game_client::update
