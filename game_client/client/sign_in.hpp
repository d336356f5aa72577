// Signing in to the player's account on the makers' account service, the
// mechanisms behind the sign-in dialog:
//
// - The browser sign-in: a one-shot HTTP listener on 127.0.0.1
//   (client/callback_listener.hpp) and the service's sign-in page opened in
//   the default browser with its port and a fresh `state` (32 hex digits
//   from the system's random source). The dialog closes the listener at its
//   time-out or when it is left.
// - The silent refresh: one HTTPS POST of the stored refresh token to the
//   service, certificate checked, no redirect followed, 8 s in all, body at
//   most kMaxRefreshBody, on a worker owned by the engine's thread registry
//   (asked to stop and joined at exit). Its outcome is "success" (both
//   "access_token" and "username" non-empty texts), "expired" (401) or
//   "error" (anything else).
//
// Results are handed to the main thread through records shared with the
// worker threads: a late result lands in the record, never in a dialog that
// has gone. Tokens are never logged; the callback page carries none.
//
// Logger: "client.sign_in" (request failures, without tokens or URLs).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "game_client/client/callback_listener.hpp"

namespace game_client::client {

// The terms of service and privacy policy version a player must accept.
inline constexpr const char* TERMS_VERSION = "2026-09-21";
// The client's public identifier at the account service (no secret).
inline constexpr const char* kAccountClientId = "duskward";
inline constexpr const char* kAuthorizePath = "/oauth/authorize/";
inline constexpr const char* kRefreshPath = "/oauth/token/refresh/";
inline constexpr const char* kTermsPath = "/duskward/terms/";
inline constexpr const char* kPrivacyPath = "/duskward/privacy/";
inline constexpr const char* kSignupPath = "/accounts/signup/";
inline constexpr const char* kCallbackPath = "/callback";
// The refresh request's whole time; the dialog waits kRefreshWaitSeconds
// for it, so a hung request always ends before the dialog gives up.
inline constexpr long kRefreshRequestSeconds = 8;
// A refresh answer is two short texts; anything near this is not one.
inline constexpr std::size_t kMaxRefreshBody = 64 * 1024;
// Random bytes of a callback state (written as twice as many hex digits).
inline constexpr std::size_t kCallbackStateBytes = 16;

struct AccountService {
  std::string base;                             // "https://host[:port]", no trailing slash
  std::optional<std::filesystem::path> ca_file;  // a CA to trust instead of the system's
};
// The service of the settings (connection.account_service), unless a test
// has set one.
AccountService account_service();
void set_account_service_for_testing(std::optional<AccountService> service);
// The base address followed by `path`.
std::string account_url(const std::string& path);
// The sign-in page for a listener on `port` expecting `state`.
std::string authorize_url(int port, const std::string& state);

// 32 lower-case hex digits from the system's random source. Throws
// std::runtime_error when it has none to give.
std::string new_callback_state();

struct RefreshResult {
  std::string status;  // "success", "expired" or "error"
  std::optional<std::string> access_token;
  std::optional<std::string> username;
};
// One refresh request, on the calling thread. `abort` (may be null) ends it
// early with "error".
RefreshResult run_silent_refresh(const AccountService& service, const std::string& refresh_token,
                                 const std::atomic<bool>* abort = nullptr);

// The refresh on a registry-owned worker.
class RefreshWorker {
 public:
  RefreshWorker(AccountService service, std::string refresh_token);
  // True once the result is complete (acquire: the result is then visible).
  bool finished() const { return shared_->finished.load(std::memory_order_acquire); }
  // Meaningful once finished().
  RefreshResult result() const;

 private:
  struct Shared {
    std::atomic<bool> abort{false};
    std::atomic<bool> finished{false};
    RefreshResult result;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace game_client::client
