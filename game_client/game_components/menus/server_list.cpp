/*
 * Downloads the server list, checks it and turns it into menu items, then carries the chosen
 * server over to the session. The path is server_list_url, fetch_server_list, parse_server_list
 * and the ServerListMenu constructor, all in one blocking call. The two menus share no object: the
 * choice travels through [connection] in the configuration, which must be set before the switch to
 * ServerOptionsMenu.
 */
#include "game_client/game_components/menus/server_list.hpp"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "game_client/client.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

#ifndef DUSKWARD_SERVER_LIST_HOST
#define DUSKWARD_SERVER_LIST_HOST "duskward.brannocksoftware.com"
#endif

namespace game_client::game_components::menus {

namespace {

using tessal::core::i18n::_;

auto server_list_log() { return tessal_core::log::get("game_components.menus.server_list"); }

using tessal::core::output::speak;

// Guards g_url_override; server_list_url returns a copy made under the lock, so a later change
// cannot touch a string in use.
std::mutex g_url_mutex;
std::optional<std::string> g_url_override;

// too_long records why a transfer was cut short, which curl's own result code cannot tell.
struct Body {
  std::string text;
  bool too_long = false;
};

// Called by curl for each piece of the body. Returning fewer bytes than offered makes curl abort.
// The limit is 1048576 bytes: with 1040000 stored, a piece of 16384 would make 1056384 and is
// refused whole, while a body of exactly the limit passes.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  if (body->text.size() + n > kServerListMaxBody) {
    body->too_long = true;
    return 0;  // ends the transfer
  }
  body->text.append(data, n);
  return n;
}

// HTTPS anywhere; plain HTTP only to this machine (the tests' stand-in).
bool allowed_url(const std::string& url) {
  // rfind from position 0 compares only the beginning of the text, and by exact case.
  if (url.rfind("https://", 0) == 0) return true;
  for (const char* loopback : {"http://127.", "http://localhost:", "http://localhost/", "http://[::1]"}) {
    if (url.rfind(loopback, 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::string server_list_url() {
  std::lock_guard lock(g_url_mutex);
  if (g_url_override) return *g_url_override;
  return std::string("https://") + DUSKWARD_SERVER_LIST_HOST + SERVER_LIST_PATH;
}

void set_server_list_url(std::optional<std::string> url) {
  std::lock_guard lock(g_url_mutex);
  g_url_override = std::move(url);
}

std::vector<ServerEntry> parse_server_list(const std::string& body) {
  std::vector<ServerEntry> out;
  // Parsing with exceptions off turns malformed text into a discarded value, which is not an array
  // and so takes the branch below.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_array()) {
    server_list_log()->warn("The server list is not a list; no servers shown");
    return out;
  }
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto& e = json[i];
    // The order matters: each type is checked before its value is read, because get<> throws on a
    // wrong type. The port is compared as 64 bits before it is narrowed to int, so 70000 is
    // skipped rather than wrapped, and so are "7000" as text and 7000.5.
    const bool ok = e.is_object() && e.contains("name") && e["name"].is_string() && e.contains("description") &&
                    e["description"].is_string() && e.contains("address") && e["address"].is_string() &&
                    !e["address"].get<std::string>().empty() && e.contains("port") &&
                    e["port"].is_number_integer() && e["port"].get<std::int64_t>() >= 1 &&
                    e["port"].get<std::int64_t>() <= 65535;
    if (!ok) {
      server_list_log()->warn(
          "Server list entry {} skipped: not a server with name, description, address and port", i);
      continue;
    }
    out.push_back({e["name"].get<std::string>(), e["description"].get<std::string>(),
                   e["address"].get<std::string>(), static_cast<int>(e["port"].get<std::int64_t>())});
  }
  return out;
}

std::vector<ServerEntry> fetch_server_list() {
  static std::once_flag curl_ready;
  // curl's global setup has to come before the first handle and is done once per process, however
  // often the list is fetched.
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const std::string url = server_list_url();
  if (!allowed_url(url)) {
    server_list_log()->error("Server list address refused (HTTPS only): {}", url);
    return {};
  }
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    server_list_log()->error("Server list request could not be prepared");
    return {};
  }
  Body body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // HTTPS, or plain HTTP to the loopback stand-in of the tests.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
  // A redirect is not followed; its 3xx status then fails the check for 200 below.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kServerListTimeoutSeconds);
  // This limit covers the whole transfer, connecting included, so the menu waits about 5 s at
  // most, not 5 s twice.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kServerListTimeoutSeconds);
  // Keeps curl from using signals for its timeouts, which a program with several threads needs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Checked before the result code, since stopping in collect also makes curl report a write
  // error, and the log would then name the wrong cause.
  if (body.too_long) {
    server_list_log()->warn("The server list answer is longer than {} bytes; no servers shown",
                            kServerListMaxBody);
    return {};
  }
  if (result != CURLE_OK) {
    server_list_log()->warn("Server list request failed: {}", curl_easy_strerror(result));
    return {};
  }
  if (status != 200) {
    server_list_log()->warn("Server list request answered status {}", status);
    return {};
  }
  return parse_server_list(body.text);
}

ServerListMenu::ServerListMenu() {
  const std::string header = _("Select a server from the following list");
  add(text_item(header));
  // Spoken before the fetch, because the constructor then blocks until the request has ended.
  speak(_("Retrieving information... please wait"));
  for (const ServerEntry& server : fetch_server_list()) {
    tessal::utils::Kwargs data;
    // "server" and "port" are the keys the handler below reads back, so the names must match.
    data.set("server", tessal::utils::Json(server.address));
    data.set("port", tessal::utils::Json(server.port));
    add(event_item(server.name + ". " + server.description, "server-selected", std::move(data)));
  }
  add(scene_item(_("Go back"), "SettingsMenu"));
  speak(header);
  subscribe("server-selected", [this](const tessal::utils::Kwargs& kwargs) {
    handle_server_selected(kwargs.get_string("server"), static_cast<int>(kwargs.get_int("port")));
  });
}

// The new values are in the configuration at once and only the file is written in the background,
// so the next menu does not depend on that write having finished.
void ServerListMenu::handle_server_selected(const std::string& server, int port) {
  auto& connection = configuration::app()["connection"];
  connection.set("server", server);
  connection.set("port", std::int64_t{port});
  configuration::app().write_in_background();
  switch_scene("ServerOptionsMenu");
}

// On failure the menu stays without items and only sets failed_; update() does the switching.
ServerOptionsMenu::ServerOptionsMenu() {
  try {
    client::init_client();
  } catch (const std::exception& e) {
    server_list_log()->error("Could not create a session for the stored server: {}", e.what());
    failed_ = true;
    speak(_("Could not connect to the selected server."));
    return;
  }
  add(scene_item(_("Login"), "LoginDialog"));
  add(scene_item(_("Create an account"), "RegistrationDialog"));
  add(scene_item(_("Disconnect from the server"), "MainMenu"));
  speak(_("Login"));
}

void ServerOptionsMenu::update() {
  Menu::update();
  // Back to the list from the first frame: never from inside the switch
  // that is building this menu.
  if (failed_) {
    // Cleared before the switch, so a further frame of this menu does not ask for the list a
    // second time.
    failed_ = false;
    running = false;
    switch_scene("ServerListMenu");
  }
}

}  // namespace game_client::game_components::menus
