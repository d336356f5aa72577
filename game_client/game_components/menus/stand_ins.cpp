#include "game_client/game_components/menus/stand_ins.hpp"

#include <netdb.h>

#include <memory>
#include <stdexcept>

#include "game_client/configuration/configuration.hpp"
#include "game_client/offline_server.hpp"

namespace game_client::client {

namespace {

std::unique_ptr<Client>& current() {
  static std::unique_ptr<Client> session;
  return session;
}

bool resolvable(const std::string& host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

}  // namespace

void Client::send_data(int channel, const nlohmann::ordered_json& data, bool reliable) {
  (void)channel;
  (void)reliable;
  sent.push_back(data);
}

Client* client() { return current().get(); }

void init_client(std::optional<std::string> host, std::optional<int> port) {
  if (current()) return;
  const auto* connection = configuration::has_app() ? configuration::app().section("connection") : nullptr;
  const std::string h = host ? *host : connection ? connection->get_string("server", "") : "";
  const int p = port ? *port : connection ? static_cast<int>(connection->get_int("port", 0)) : 0;
  if (!resolvable(h)) throw std::invalid_argument("Invalid server address: " + h);
  current() = std::make_unique<Client>(h, p);
}

void close_client() {
  auto session = std::move(current());
  if (session && session->is_offline) sidecar().stop();
}

}  // namespace game_client::client

namespace game_client::game_components {

std::optional<std::string> game_object_for(const std::optional<std::string>& definition_id) {
  if (definition_id && *definition_id == "vrl") return std::string("VelvetReel");
  return std::nullopt;
}

std::vector<std::string> resource_files_for(const std::string& definition_id) {
  if (!game_object_for(definition_id)) throw std::invalid_argument("Unsupported map definition: " + definition_id);
  const auto* settings = configuration::app().section("settings");
  const std::string language = settings != nullptr ? settings->get_string("dialogs_language", "en") : "en";
  return {"common.zip.enc", "map_" + definition_id + "_" + language + ".zip.enc",
          "map_" + definition_id + "_common.zip.enc"};
}

}  // namespace game_client::game_components

namespace game_client::update {

void do_update() {}

}  // namespace game_client::update
