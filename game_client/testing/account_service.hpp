// A stand-in of the makers' account service for tests: HTTPS on loopback
// with a certificate from a CA the test makes (make_test_ca of the update
// stand-in), answering what the client asks of the real one:
//
// - GET /oauth/authorize/?client_id=..&port=..&state=..: 302 to
//   http://127.0.0.1:<port>/callback with the state echoed and the account
//   the test set (or, with `redirect_query` set, exactly that query);
// - POST /oauth/token/refresh/: the outcome the test chose (a full or
//   partial 200, 401, 403, 500, a body that is not JSON, a JSON array, or an
//   answer 12 s late);
// - GET /accounts/signup/, /duskward/terms/, /duskward/privacy/: a page.
//
// It records each request's path and the refresh bodies, never prints them.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game_client/testing/update_service.hpp"

namespace game_client::testing {

enum class RefreshReply { full, partial, unauthorized, forbidden, server_error, not_json, array, late };

// How late a late refresh answer is: past the client's request limit.
inline constexpr int kLateRefreshSeconds = 12;

struct Account {
  std::string username = "Ann Player";
  std::string access_token = "access-token-7f3a";
  std::string refresh_token = "refresh-token-91c2";
};

class AccountService {
 public:
  explicit AccountService(const TestCa& ca);
  ~AccountService();
  AccountService(const AccountService&) = delete;
  AccountService& operator=(const AccountService&) = delete;

  std::string base() const;
  int port() const { return port_; }
  void set_account(Account account);
  void set_refresh_reply(RefreshReply reply);
  // Replaces the callback's whole query (state included) when set.
  void set_redirect_query(std::optional<std::string> query);

  // Every request's path and query, in order ("/oauth/authorize/?...").
  std::vector<std::string> requests() const;
  // The bodies of the refresh requests, in order.
  std::vector<std::string> refresh_bodies() const;
  // Ends the service; a late answer in progress is released.
  void stop();

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  Account account_;
  RefreshReply reply_ = RefreshReply::full;
  std::optional<std::string> redirect_query_;
  std::vector<std::string> requests_;
  std::vector<std::string> refresh_bodies_;
};

}  // namespace game_client::testing
