#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "game_client/client/sign_in.hpp"

#include <curl/curl.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <map>
#include <chrono>
#include <stdexcept>

#include "game_client/configuration/configuration.hpp"
#include "tessal/utils/threading_utils.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::client {

namespace {

// The makers' account service unless the settings name another.
constexpr const char* kDefaultAccountService = "https://accounts.brannocksoftware.com";
// The listener's threads: one serves, one spare so a stray connection that
// never sends a request cannot hold the callback back.
constexpr std::size_t kListenerThreads = 2;
// How long a callback connection may take to send its request.
constexpr time_t kListenerReadSeconds = 5;

const std::shared_ptr<spdlog::logger>& sign_in_log() {
  static const auto logger = tessal_core::log::get("client.sign_in");
  return logger;
}

std::mutex g_service_mutex;
std::optional<AccountService> g_service_override;

std::string trim_slash(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string escape_html(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The query of the request target as form-encoded pairs ("+" is a space,
// percent escapes decoded); a repeated name keeps its first value.
std::map<std::string, std::string> form_query(const httplib::Request& req) {
  std::map<std::string, std::string> out;
  const auto mark = req.target.find('?');
  if (mark == std::string::npos) return out;
  const std::string query = req.target.substr(mark + 1);
  std::size_t begin = 0;
  while (begin <= query.size()) {
    const std::size_t end = std::min(query.find('&', begin), query.size());
    const std::string pair = query.substr(begin, end - begin);
    const auto equals = pair.find('=');
    const std::string name = httplib::detail::decode_url(pair.substr(0, equals), true);
    const std::string value =
        equals == std::string::npos ? std::string() : httplib::detail::decode_url(pair.substr(equals + 1), true);
    if (!name.empty()) out.emplace(name, value);  // emplace keeps the first
    begin = end + 1;
  }
  return out;
}

std::string param(const std::map<std::string, std::string>& query, const char* name) {
  const auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Replies that must not be kept or passed on: the callback's URL holds
// tokens.
void private_reply(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
}

struct Body {
  std::string text;
  bool too_long = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  if (body->text.size() + n > kMaxRefreshBody) {
    body->too_long = true;
    return 0;
  }
  body->text.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abort = static_cast<const std::atomic<bool>*>(user);
  return abort != nullptr && abort->load() ? 1 : 0;
}

}  // namespace

// --- Addresses ---------------------------------------------------------------

AccountService account_service() {
  {
    std::lock_guard lock(g_service_mutex);
    if (g_service_override) return *g_service_override;
  }
  const auto* connection = configuration::app().section("connection");
  const std::string base =
      connection != nullptr ? connection->get_string("account_service", kDefaultAccountService) : kDefaultAccountService;
  return AccountService{trim_slash(base.empty() ? kDefaultAccountService : base), std::nullopt};
}

void set_account_service_for_testing(std::optional<AccountService> service) {
  if (service) service->base = trim_slash(service->base);
  std::lock_guard lock(g_service_mutex);
  g_service_override = std::move(service);
}

std::string account_url(const std::string& path) { return account_service().base + path; }

std::string authorize_url(int port, const std::string& state) {
  return account_url(kAuthorizePath) + "?client_id=" + kAccountClientId + "&port=" + std::to_string(port) +
         "&state=" + state;
}

std::string new_callback_state() {
  std::array<unsigned char, kCallbackStateBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("no random bytes for the sign-in state");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// --- Callback listener -------------------------------------------------------

std::string callback_page_html(const CallbackPage& page) {
  return "<!DOCTYPE html>\n<html lang=\"" + escape_html(page.language) +
         "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + escape_html(page.title) +
         "</title>\n<style>\n"
         "body { margin: 0; height: 100vh; display: flex; align-items: center; justify-content: center;"
         " background: #121214; color: #e1e1e6; font-family: 'Segoe UI', Tahoma, Geneva, Verdana, sans-serif; }\n"
         ".card { text-align: center; padding: 40px; background: #1d1d22; border-radius: 12px;"
         " box-shadow: 0 8px 24px rgba(0, 0, 0, 0.5); max-width: 400px; }\n"
         "h1 { color: #00e676; margin-bottom: 10px; }\n"
         "p { color: #a8a8b3; font-size: 16px; line-height: 1.5; }\n"
         "</style>\n</head>\n<body>\n<div class=\"card\">\n<h1>" +
         escape_html(page.heading) + "</h1>\n<p>" + escape_html(page.done) + "</p>\n<p>" +
         escape_html(page.close_tab) + "</p>\n</div>\n</body>\n</html>\n";
}

CallbackListener::CallbackListener(std::string state, CallbackPage page)
    : shared_(std::make_shared<Shared>()), server_(std::make_unique<httplib::Server>()) {
  shared_->state = std::move(state);
  shared_->page = std::move(page);
  server_->new_task_queue = [] { return new httplib::ThreadPool(kListenerThreads); };
  server_->set_read_timeout(kListenerReadSeconds, 0);
  std::weak_ptr<Shared> weak = shared_;
  httplib::Server* server = server_.get();
  server_->Get(kCallbackPath, [weak, server](const httplib::Request& req, httplib::Response& res) {
    const auto shared = weak.lock();
    if (!shared) return;
    private_reply(res);
    std::lock_guard lock(shared->mutex);
    const auto query = form_query(req);
    if (shared->values || !same_secret(param(query, "state"), shared->state)) {
      res.status = 400;
      res.set_content("Bad request", "text/plain; charset=utf-8");
      return;
    }
    CallbackValues values{param(query, "token"), param(query, "refresh_token"), param(query, "username")};
    if (values.token.empty() || values.refresh_token.empty() || values.username.empty()) {
      res.status = 400;
      res.set_content(shared->page.missing, "text/plain; charset=utf-8");
      return;
    }
    shared->values = std::move(values);
    res.status = 200;
    res.set_content(callback_page_html(shared->page), "text/html; charset=utf-8");
    // One accepted callback is all there is: stop listening (this reply is
    // still finished).
    server->stop();
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot open the sign-in callback listener");
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([server, ended] {
    server->listen_after_bind();
    ended->store(true);
  });
  // stop() only reaches a server that is already listening.
  while (!server_->is_running() && !ended->load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (ended->load()) {
    thread_.join();
    throw std::runtime_error("cannot serve the sign-in callback listener");
  }
}

CallbackListener::~CallbackListener() { close(); }

void CallbackListener::close() {
  if (!server_) return;
  // Stopping only closes the listening socket; the listener's thread then
  // waits for its connections, and an idle browser connection holds one for
  // the whole read time-out. That wait is a registry worker's, never the
  // caller's (the dialog's frame): it keeps the server alive until the
  // thread is joined.
  server_->stop();
  std::shared_ptr<httplib::Server> server(std::move(server_));
  auto thread = std::make_shared<std::thread>(std::move(thread_));
  tessal::utils::thread_registry().spawn(
      "duskward-sign-in-listener-close",
      [server, thread] {
        if (thread->joinable()) thread->join();
      },
      {}, true);
}

std::optional<CallbackValues> CallbackListener::values() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->values;
}

// --- Refresh -----------------------------------------------------------------

RefreshResult run_silent_refresh(const AccountService& service, const std::string& refresh_token,
                                 const std::atomic<bool>* abort) {
  RefreshResult result{"error", std::nullopt, std::nullopt};
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) return result;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return result;
  tessal::utils::Json request = tessal::utils::Json::object();
  request["refresh_token"] = refresh_token;
  request["client_id"] = kAccountClientId;
  const std::string payload = tessal::utils::wire::dump(request);
  const std::string url = service.base + kRefreshPath;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Accept: application/json");
  Body body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (service.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, service.ca_file->c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kRefreshRequestSeconds);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, abort);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  if (code != CURLE_OK) {
    // curl's text names the failure (time-out, certificate), never the body.
    sign_in_log()->warn("Session refresh request failed: {}",
                        body.too_long ? "answer too long" : curl_easy_strerror(code));
    return result;
  }
  if (status == 401) {
    result.status = "expired";
    return result;
  }
  if (status != 200) {
    sign_in_log()->warn("Session refresh answered with status {}", status);
    return result;
  }
  tessal::utils::Json reply;
  try {
    reply = tessal::utils::wire::parse(body.text);
  } catch (const std::exception&) {
    sign_in_log()->warn("Session refresh answer is not JSON");
    return result;
  }
  if (!reply.is_object()) {
    sign_in_log()->warn("Session refresh answer is not a JSON object");
    return result;
  }
  const auto text = [&reply](const char* key) -> std::optional<std::string> {
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  result.access_token = text("access_token");
  result.username = text("username");
  if (result.access_token && !result.access_token->empty() && result.username && !result.username->empty()) {
    result.status = "success";
  }
  return result;
}

RefreshWorker::RefreshWorker(AccountService service, std::string refresh_token)
    : shared_(std::make_shared<Shared>()) {
  auto shared = shared_;
  tessal::utils::thread_registry().spawn(
      "duskward-session-refresh",
      [shared, service = std::move(service), token = std::move(refresh_token)] {
        RefreshResult result{"error", std::nullopt, std::nullopt};
        try {
          result = run_silent_refresh(service, token, &shared->abort);
        } catch (const std::exception&) {
          // Counted as a failed refresh; nothing of the request is logged.
        }
        shared->result = std::move(result);
        shared->finished.store(true, std::memory_order_release);
      },
      [shared] { shared->abort.store(true); }, true);
}

RefreshResult RefreshWorker::result() const {
  if (!finished()) return RefreshResult{"error", std::nullopt, std::nullopt};
  return shared_->result;
}

}  // namespace game_client::client
