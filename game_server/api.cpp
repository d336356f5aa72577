#include "game_server/api.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "game_server/config.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::api {
namespace {

const std::shared_ptr<spdlog::logger>& api_log() {
  static const auto logger = tessal_core::log::get("API");
  return logger;
}

thread_local const std::atomic<bool>* t_abort_flag = nullptr;

bool aborting() { return t_abort_flag && t_abort_flag->load(); }

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string setting_text(const char* key) {
  const Json value = config::get(key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One HTTP exchange as the transport saw it.
struct Exchange {
  bool answered = false;  // a status line arrived
  long status = 0;
  std::string body;
  std::string error;  // why there is no answer
};

struct Transfer {
  std::string body;
  bool too_large = false;
  // The last moment a byte went out or came in (the answer time-out counts
  // from it).
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  bool timed_out = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer->body.size() + bytes > static_cast<size_t>(kMaxAnswerBytes)) {
    transfer->too_large = true;
    return 0;  // ends the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  if (aborting()) return 1;
  auto* transfer = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (down != transfer->last_down || up != transfer->last_up) {
    transfer->last_down = down;
    transfer->last_up = up;
    transfer->last_progress = now;
    return 0;
  }
  if (now - transfer->last_progress > std::chrono::seconds(kAnswerTimeoutSeconds)) {
    transfer->timed_out = true;
    return 1;
  }
  return 0;
}

std::string escape(CURL* curl, const std::string& text) {
  char* out = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
  std::string result = out ? out : "";
  curl_free(out);
  return result;
}

std::string query_value(const Json& value) {
  return value.is_string() ? value.get<std::string>() : tessal::utils::wire::dump(value);
}

// Sends one request. `headers` is a dictionary of texts; `params` a
// dictionary (or null); `body` the JSON text to send (or nullopt).
Exchange perform(const std::string& method, const std::string& url, const Json& headers, const Json& params,
                 const std::optional<std::string>& body) {
  Exchange exchange;
  if (const std::string problem = api_url_problem(url); !problem.empty()) {
    exchange.error = problem;
    return exchange;
  }
  if (aborting()) {
    exchange.error = "the server is shutting down";
    return exchange;
  }
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    exchange.error = "the HTTP client could not be initialised";
    return exchange;
  }
  CURL* c = curl.get();
  std::string full_url = url;
  if (params.is_object() && !params.empty()) {
    std::string query;
    for (const auto& [k, v] : params.items()) {
      if (!query.empty()) query += "&";
      query += escape(c, k) + "=" + escape(c, query_value(v));
    }
    full_url += "?" + query;
  }
  curl_slist* list = nullptr;
  for (const auto& [k, v] : headers.items()) {
    const std::string line = k + ": " + (v.is_string() ? v.get<std::string>() : tessal::utils::wire::dump(v));
    list = curl_slist_append(list, line.c_str());
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, &curl_slist_free_all);
  Transfer transfer;
  curl_easy_setopt(c, CURLOPT_URL, full_url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // "No byte for kAnswerTimeoutSeconds" ends the wait for the answer (the
  // progress callback; libcurl's low-speed check averages too loosely to be
  // the only guard); the overall bound covers a service that trickles.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kAnswerTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kConnectTimeoutSeconds + 2 * kAnswerTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca_file = setting_text("api_ca_file");
  if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
  if (method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  const CURLcode result = curl_easy_perform(c);
  if (transfer.too_large) {
    exchange.error = "the answer is larger than " + std::to_string(kMaxAnswerBytes) + " bytes";
    return exchange;
  }
  if (result != CURLE_OK) {
    exchange.error = aborting()            ? "the server is shutting down"
                     : transfer.timed_out ? "no answer within " + std::to_string(kAnswerTimeoutSeconds) + " s"
                                          : curl_easy_strerror(result);
    return exchange;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &exchange.status);
  exchange.answered = true;
  exchange.body = std::move(transfer.body);
  return exchange;
}

// The texts a body may carry that must never reach a log: every "token"
// and "password" value of a request body.
std::vector<std::string> body_secrets(const Json& body) {
  std::vector<std::string> out;
  if (!body.is_object()) return out;
  for (const char* key : {"token", "password"}) {
    const auto it = body.find(key);
    if (it != body.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      out.push_back(it->get<std::string>());
  }
  return out;
}

// The headers of the direct requests: exactly Content-Type and the key.
Json direct_headers(const std::string& key) {
  Json h = get_headers();
  h["X-API-Key"] = key;
  return h;
}

std::optional<Json> parse_json(const std::string& text) {
  try {
    return tessal::utils::wire::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Json users_list(const Json& answer) {
  if (!answer.is_array()) return Json::array();
  const bool all_texts = std::all_of(answer.begin(), answer.end(), [](const Json& e) { return e.is_string(); });
  if (!all_texts) return answer;
  Json out = Json::array();
  for (const auto& e : answer) {
    Json record = Json::object();
    record["name"] = e;
    out.push_back(std::move(record));
  }
  return out;
}

std::pair<bool, std::string> player_name_request(const std::string& endpoint, const std::string& token,
                                                 const std::string& name) {
  if (config::get_flag("api_off")) return {false, "Profile names are unavailable while the API is disabled."};
  const std::string key = setting_text("api_token");
  if (key.empty()) return {false, "The profile service is not configured on this server."};
  const std::string url = _api_url(endpoint);
  Json body = Json::object();
  body["token"] = token;
  body["name"] = name;
  const Exchange ex = perform("POST", url, direct_headers(key), Json(), tessal::utils::wire::dump(body));
  if (!ex.answered) {
    api_log()->error("Could not submit player-name request\n{}", mask_secrets(ex.error, {token}));
    return {false, kServiceUnavailable};
  }
  if (ex.status >= 200 && ex.status < 300) return {true, ""};
  return {false, _response_error(ex.body)};
}

}  // namespace

// ---- Request machinery --------------------------------------------------------

std::string _api_url(const std::string& endpoint) {
  std::string base = setting_text("api_url");
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string_view root = kApiRoot;
  if (base.size() < root.size() || base.compare(base.size() - root.size(), root.size(), root) != 0) {
    base += root;
  }
  std::string tail = endpoint;
  while (!tail.empty() && tail.front() == '/') tail.erase(tail.begin());
  return base + "/" + tail;
}

std::string api_url_problem(const std::string& url) {
  global_init();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return "api_url is not a usable URL";
  char* scheme_raw = nullptr;
  char* host_raw = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme_raw, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host_raw, 0);
  const std::string scheme = scheme_raw ? lower(scheme_raw) : "";
  std::string host = host_raw ? host_raw : "";
  curl_free(scheme_raw);
  curl_free(host_raw);
  if (scheme == "https") return "";
  if (scheme != "http") return "api_url must be an https:// address (or http:// to a loopback address)";
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) return "";
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6)) return "";
  return "api_url may use http:// only for a loopback address (127.0.0.0/8 or ::1); use https://";
}

Json get_headers() {
  Json h = Json::object();
  h["Content-Type"] = "application/json";
  return h;
}

void set_thread_abort_flag(const std::atomic<bool>* flag) { t_abort_flag = flag; }

std::string mask_secrets(std::string text, const std::vector<std::string>& extra) {
  std::vector<std::string> secrets = extra;
  const Json key = config::get("api_token");
  if (key.is_string() && !key.get_ref<const std::string&>().empty()) secrets.push_back(key.get<std::string>());
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

namespace {

// call()'s work, telling a failed request (failed) from a false answer.
struct Outcome {
  bool failed = false;
  Json value;
};

Outcome call_outcome(const std::string& method, const std::string& endpoint, const Json& params, const Json& json,
                     const Json& headers) {
  if (config::get_flag("api_off")) {
    api_log()->debug("API desactivada (api_off=True). Omitiendo {} {}", method, endpoint);
    return {false, false};
  }
  const std::string url = _api_url(endpoint);
  const std::vector<std::string> secrets = body_secrets(json);
  try {
    Json h = get_headers();
    const std::string key = setting_text("api_token");
    if (!key.empty()) h["X-API-Key"] = key;
    if (headers.is_object())
      for (const auto& [k, v] : headers.items()) h[k] = v;
    std::optional<std::string> body;
    if (!json.is_null()) body = tessal::utils::wire::dump(json);
    const Exchange ex = perform(method, url, h, params, body);
    if (!ex.answered) {
      api_log()->error("Fallo de conexión con la API en {}: {}", mask_secrets(url, secrets),
                       mask_secrets(ex.error, secrets));
      return {true, false};
    }
    if (ex.status == 404) {
      api_log()->debug("Recurso no encontrado (404) en {} {}", method, endpoint);
      return {false, Json()};
    }
    if (ex.status >= 200 && ex.status < 300) {
      if (auto value = parse_json(ex.body)) return {false, *value};
      const std::string l = lower(ex.body);
      if (l == "true") return {false, true};
      if (l == "false") return {false, false};
      if (ex.body.empty()) return {false, true};
      return {false, ex.body};
    }
    api_log()->error("Error en API {} {} (Status: {}): {}", method, endpoint, ex.status,
                     mask_secrets(ex.body, secrets));
    return {true, false};
  } catch (const std::exception& e) {
    api_log()->error("Fallo de conexión con la API en {}: {}", mask_secrets(url, secrets),
                     mask_secrets(e.what(), secrets));
    return {true, false};
  }
}

}  // namespace

Json call(const std::string& method, const std::string& endpoint, const Json& params, const Json& json,
          const Json& headers) {
  return call_outcome(method, endpoint, params, json, headers).value;
}

std::string _response_error(const std::string& body) {
  const auto value = parse_json(body);
  if (value && value->is_object()) {
    const auto error = value->find("error");
    if (error != value->end() && error->is_string()) return error->get<std::string>();
  }
  return kGenericServiceError;
}

// ---- Endpoints --------------------------------------------------------------

Json get_user(const std::string& user_name) {
  Json params = Json::object();
  params["username"] = user_name;
  const Json answer = call("GET", "user/", params);
  if (answer.is_boolean() && !answer.get<bool>()) return false;
  if (!tessal::utils::truthy(answer)) return Json();
  return answer;
}

Json create_user(const Json& fields) { return call("POST", "user/create/", Json(), fields); }

Json post_user(const std::string& token, const Json& fields) {
  Json body = Json::object();
  body["token"] = token;
  if (fields.is_object())
    for (const auto& [k, v] : fields.items()) body[k] = v;
  return call("POST", "user/update/", Json(), body);
}

Json resolve_access_token(const std::string& token) {
  if (config::get_flag("api_off")) return Json();
  const std::string key = setting_text("api_token");
  if (key.empty()) return Json();
  const std::string url = _api_url("auth/resolve/");
  Json body = Json::object();
  body["token"] = token;
  const auto unavailable = [&](const std::string& why) {
    api_log()->error("Could not resolve Duskward access token\n{}", mask_secrets(why, {token}));
    Json failure = Json::object();
    failure["_error"] = kServiceUnavailable;
    return failure;
  };
  const Exchange ex = perform("POST", url, direct_headers(key), Json(), tessal::utils::wire::dump(body));
  if (!ex.answered) return unavailable(ex.error);
  if (ex.status == 409) {
    const std::string text = _response_error(ex.body);
    Json failure = Json::object();
    failure["_error"] = text;
    failure["_status"] = 409;
    failure["_profile_name_required"] = text == kProfileNameRequired;
    return failure;
  }
  if (ex.status != 200) {
    api_log()->warn("Access-token resolution failed with status {}", ex.status);
    Json failure = Json::object();
    failure["_error"] = "Your sign-in session could not be verified. Please try again.";
    failure["_status"] = ex.status;
    return failure;
  }
  const auto value = parse_json(ex.body);
  if (!value) return unavailable("the answer is not JSON");
  return value->is_object() ? *value : Json();
}

std::pair<bool, std::string> choose_player_name(const std::string& token, const std::string& name) {
  return player_name_request("user/name/choose/", token, name);
}

std::pair<bool, std::string> request_player_name_change(const std::string& token, const std::string& name) {
  return player_name_request("user/name/change-request/", token, name);
}

Json search_users(const std::string& user) {
  Json params = Json::object();
  params["username"] = user;
  return users_list(call("GET", "user/search/", params));
}

Json user_duplicates(const std::string& token) {
  Json body = Json::object();
  body["token"] = token;
  return users_list(call("POST", "user/duplicates/", Json(), body));
}

Json users_muted() { return users_list(call("GET", "user/muted/")); }

Json get_ranking() {
  const Json answer = call("GET", "ranking/");
  return answer.is_array() ? answer : Json::array();
}

BanState ban_state(const std::string& token, const std::string& uuid) {
  Json body = Json::object();
  body["token"] = token;
  body["uuid"] = uuid;
  const Outcome outcome = call_outcome("POST", "user/is_banned/", Json(), body, Json());
  // A query that failed cannot say "not banned": the login refuses then.
  if (outcome.failed) return BanState::failed;
  const Json& answer = outcome.value;
  if (answer.is_boolean()) return answer.get<bool>() ? BanState::banned : BanState::not_banned;
  if (answer.is_object()) {
    const auto banned = answer.find("banned");
    return banned != answer.end() && banned->is_boolean() && banned->get<bool>() ? BanState::banned
                                                                                 : BanState::not_banned;
  }
  return BanState::not_banned;  // 404 (null) and any other answer
}

bool is_banned(const std::string& token, const std::string& uuid) {
  return ban_state(token, uuid) == BanState::banned;
}

Json users_banned() {
  const Json answer = call("GET", "user/banned/");
  return tessal::utils::truthy(answer) ? answer : Json::array();
}

Json ban(const Json& player_id) {
  Json body = Json::object();
  body["player_id"] = player_id;
  return call("POST", "user/ban/", Json(), body);
}

Json unban(const Json& player_id) {
  Json body = Json::object();
  body["player_id"] = player_id;
  return call("POST", "user/unban/", Json(), body);
}

Json get_languages() {
  const Json answer = call("GET", "languages/");
  if (tessal::utils::truthy(answer)) return answer;
  Json english = Json::object();
  english["name"] = "English";
  english["locale_name"] = "English";
  english["code"] = "en";
  return Json::array({english});
}

Json get_language(const std::string& lang_code) {
  Json params = Json::object();
  params["code"] = lang_code;
  const Json answer = call("GET", "language/", params);
  return tessal::utils::truthy(answer) ? answer : Json();
}

Json create_language(const Json& fields) { return call("POST", "language/create/", Json(), fields); }

Json remove_language(const std::string& code) {
  Json body = Json::object();
  body["code"] = code;
  return call("POST", "language/delete/", Json(), body);
}

Json post_ping() {
  if (config::get_flag("api_off")) return false;
  Json body = Json::object();
  body["name"] = config::get("server_name");
  body["address"] = config::get("server_address");
  body["port"] = config::get("port");
  body["description"] = config::get("server_description");
  body["is_beta"] = config::get("beta");
  return call("POST", "ping/", Json(), body);
}

Json get_server_list() {
  const Json answer = call("GET", "server_list/");
  return tessal::utils::truthy(answer) ? answer : Json::array();
}

}  // namespace game_server::api
