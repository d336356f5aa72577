/*
 * Runs an HTTPS server on a loopback port with its own listener thread, and answers from settings
 * a test may change while it runs. The handlers run on the server's threads, so mutex_ guards the
 * account, the chosen reply, the redirect query, the stop flag and the request logs they share
 * with the test's calls. Each handler logs its request before it answers. The OpenSSL macro has to
 * be defined before httplib.h is first included, or httplib::SSLServer does not exist.
 */
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include "game_client/testing/account_service.hpp"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace game_client::testing {

namespace {

// Rebuilds the query from the parsed parameters, so they come in the order of req.params and
// encoded afresh, not byte for byte as sent. Without parameters the path stands alone, with no
// "?".
std::string target(const httplib::Request& req) {
  std::string out = req.path;
  if (!req.params.empty()) {
    std::string query;
    for (const auto& [name, value] : req.params) {
      query += (query.empty() ? "" : "&") + httplib::detail::encode_query_param(name) + "=" +
               httplib::detail::encode_query_param(value);
    }
    out += "?" + query;
  }
  return out;
}

}  // namespace

AccountService::AccountService(const TestCa& ca)
    : server_(std::make_unique<httplib::SSLServer>(ca.cert_file.c_str(), ca.key_file.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("the account stand-in cannot load its certificate");
  server_->Get("/oauth/authorize/", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    requests_.push_back(target(req));
    const std::string port = req.get_param_value("port");
    // A set query goes out verbatim, even when empty. Otherwise each value is encoded again, since
    // httplib has already decoded the state: "Ann Player" leaves as "Ann%20Player".
    std::string query = redirect_query_ ? *redirect_query_
                                        : "state=" + httplib::detail::encode_query_param(req.get_param_value("state")) +
                                              "&token=" + httplib::detail::encode_query_param(account_.access_token) +
                                              "&refresh_token=" +
                                              httplib::detail::encode_query_param(account_.refresh_token) +
                                              "&username=" + httplib::detail::encode_query_param(account_.username);
    res.status = 302;
    res.set_header("Location", "http://127.0.0.1:" + port + "/callback?" + query);
  });
  server_->Post("/oauth/token/refresh/", [this](const httplib::Request& req, httplib::Response& res) {
    // Reply and account are copied in one locked step, so a setter called during a late answer
    // changes only later requests.
    RefreshReply reply;
    Account account;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.path);
      refresh_bodies_.push_back(req.body);
      reply = reply_;
      account = account_;
    }
    const auto json = [&res](const std::string& body) { res.set_content(body, "application/json"); };
    switch (reply) {
      case RefreshReply::full:
        json("{\"access_token\":\"" + account.access_token + "\",\"username\":\"" + account.username +
             "\",\"expires_in\":3600}");
        break;
      // Still a 200, but the username is empty and expires_in is left out.
      case RefreshReply::partial:
        json("{\"access_token\":\"" + account.access_token + "\",\"username\":\"\"}");
        break;
      case RefreshReply::unauthorized:
        res.status = 401;
        json("{\"error\":\"invalid_grant\"}");
        break;
      case RefreshReply::forbidden:
        res.status = 403;
        json("{\"error\":\"forbidden\"}");
        break;
      case RefreshReply::server_error:
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain");
        break;
      case RefreshReply::not_json:
        res.set_content("<html>maintenance</html>", "text/html");
        break;
      case RefreshReply::array:
        json("[\"" + account.access_token + "\",\"" + account.username + "\"]");
        break;
      case RefreshReply::late: {
        std::unique_lock lock(mutex_);
        // The wait gives up mutex_ while it sleeps, so other requests and setters go on. It ends
        // after 12 seconds or once stopping_ is set, and the answer is sent either way.
        released_.wait_for(lock, std::chrono::seconds(kLateRefreshSeconds), [this] { return stopping_; });
        json("{\"access_token\":\"" + account.access_token + "\",\"username\":\"" + account.username + "\"}");
        break;
      }
    }
  });
  for (const char* path : {"/accounts/signup/", "/duskward/terms/", "/duskward/privacy/"}) {
    server_->Get(path, [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(req.path);
      }
      res.set_content("<!DOCTYPE html><title>Duskward</title>", "text/html; charset=utf-8");
    });
  }
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the account stand-in cannot bind");
  // The port is bound before the thread starts, so port_ is final by then. The constructor returns
  // only once the server runs, because a stop() before that would not end the listener.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

AccountService::~AccountService() { stop(); }

// The flag is set and the waiters woken before the join, which would otherwise last until a late
// answer had run its full time. A second call, as from the destructor, finds no thread to join.
void AccountService::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string AccountService::base() const { return "https://127.0.0.1:" + std::to_string(port_); }

void AccountService::set_account(Account account) {
  std::lock_guard lock(mutex_);
  account_ = std::move(account);
}

void AccountService::set_refresh_reply(RefreshReply reply) {
  std::lock_guard lock(mutex_);
  reply_ = reply;
}

void AccountService::set_redirect_query(std::optional<std::string> query) {
  std::lock_guard lock(mutex_);
  redirect_query_ = std::move(query);
}

// Returns a copy made under the lock, so the caller can read it while handlers append.
std::vector<std::string> AccountService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> AccountService::refresh_bodies() const {
  std::lock_guard lock(mutex_);
  return refresh_bodies_;
}

}  // namespace game_client::testing
