#include "game_server/api.hpp"

#include <spdlog/spdlog.h>

#include "game_server/config.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::api {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = tessal_core::log::get("API");
  return logger;
}

constexpr std::string_view kApiPath = "/duskward/api";

}  // namespace

std::string _api_url(const std::string& endpoint) {
  const Json setting = config::get("api_url");
  std::string base = setting.is_string() ? setting.get<std::string>() : std::string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.size() < kApiPath.size() ||
      base.compare(base.size() - kApiPath.size(), kApiPath.size(), kApiPath) != 0) {
    base += kApiPath;
  }
  std::string tail = endpoint;
  while (!tail.empty() && tail.front() == '/') tail.erase(tail.begin());
  return base + "/" + tail;
}

Json call(const std::string& method, const std::string& endpoint, const Json& body) {
  (void)body;
  if (config::get_flag("api_off")) {
    log()->debug("API is off; not calling {} {}", method, endpoint);
    return false;
  }
  log()->warn("Web API request {} {} is not made: this server has no web API client", method, endpoint);
  return Json();
}

void post_ping() {
  Json body = Json::object();
  body["name"] = config::get("server_name");
  body["address"] = config::get("server_address");
  body["port"] = config::get("port");
  body["description"] = config::get("server_description");
  body["is_beta"] = config::get("beta");
  (void)call("POST", "ping/", body);
}

Json get_languages() {
  const Json answer = call("GET", "languages/");
  if (answer.is_array() && !answer.empty()) return answer;
  Json english = Json::object();
  english["name"] = "English";
  english["locale_name"] = "English";
  english["code"] = "en";
  return Json::array({english});
}

Json get_ranking() {
  const Json answer = call("GET", "ranking/");
  return answer.is_array() ? answer : Json::array();
}

bool is_banned(const std::string& token, const std::string& uuid) {
  Json body = Json::object();
  body["token"] = token;
  body["uuid"] = uuid;
  const Json answer = call("POST", "is_banned/", body);
  if (answer.is_boolean()) return answer.get<bool>();
  if (answer.is_object()) {
    const auto banned = answer.find("banned");
    return banned != answer.end() && banned->is_boolean() && banned->get<bool>();
  }
  return false;
}

Json get_user(const std::string& user_name) {
  Json body = Json::object();
  body["user_name"] = user_name;
  return call("GET", "user/", body);
}

Json post_user(const std::string& token, const Json& fields) {
  Json body = Json::object();
  body["token"] = token;
  if (fields.is_object())
    for (const auto& [k, v] : fields.items()) body[k] = v;
  return call("POST", "user/update/", body);
}

}  // namespace game_server::api
