/*
 * Builds the addresses of the account service and trades a stored refresh token for an access
 * token. Both the page addresses and the refresh rest on account_service(), which picks an
 * override or the settings and hands back a base without trailing slashes, so a path constant can
 * be appended directly. run_silent_refresh() blocks its thread for one request and turns every
 * outcome into a status text instead of throwing for a bad answer. RefreshWorker runs that
 * function on a spawned thread; the two sides meet only in a shared record, where the result is
 * written first and the finished flag second.
 */
#include "game_client/client/sign_in.hpp"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <array>
#include <mutex>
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

const std::shared_ptr<spdlog::logger>& sign_in_log() {
  static const auto logger = tessal_core::log::get("client.sign_in");
  return logger;
}

// Guards g_service_override, which may be set on one thread while account_service() copies it on
// another.
std::mutex g_service_mutex;
std::optional<AccountService> g_service_override;

std::string trim_slash(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// What on_body gathers during one request; too_long lets the caller tell an oversized answer from
// other transfer errors, since curl reports only a write error for it.
struct Body {
  std::string text;
  bool too_long = false;
};

// curl calls this for each piece of the body, so the limit is tested against the running total
// before anything is appended: 65,536 bytes in all still pass, one more does not.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  if (body->text.size() + n > kMaxRefreshBody) {
    body->too_long = true;
    // Returning fewer bytes than were offered makes curl abandon the transfer, so
    // curl_easy_perform() fails and the partial text is never parsed.
    return 0;
  }
  body->text.append(data, n);
  return n;
}

// A non-zero return makes curl end the transfer; this is how a raised abort flag reaches a request
// that is blocked in curl_easy_perform(). A null flag means the request cannot be called off.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* abort = static_cast<const std::atomic<bool>*>(user);
  return abort != nullptr && abort->load() ? 1 : 0;
}

}  // namespace

// --- Addresses ---------------------------------------------------------------

AccountService account_service() {
  {
    // The lock covers only the copy of the override; the settings are read after it is released.
    std::lock_guard lock(g_service_mutex);
    if (g_service_override) return *g_service_override;
  }
  const auto* connection = configuration::app().section("connection");
  const std::string base =
      connection != nullptr ? connection->get_string("account_service", kDefaultAccountService) : kDefaultAccountService;
  // An account_service key that is present but empty falls back to the default just as a missing
  // one does. No CA file is named on this way, so curl keeps its usual certificate store.
  return AccountService{trim_slash(base.empty() ? kDefaultAccountService : base), std::nullopt};
}

// Passing no service removes the override, and account_service() reads the settings again.
void set_account_service_for_testing(std::optional<AccountService> service) {
  if (service) service->base = trim_slash(service->base);
  std::lock_guard lock(g_service_mutex);
  g_service_override = std::move(service);
}

std::string account_url(const std::string& path) { return account_service().base + path; }

std::string authorize_url(int port, const std::string& state) {
  // The state is appended without URL escaping, which holds for the hex digits
  // new_callback_state() makes; a state with other characters would need escaping here.
  return account_url(kAuthorizePath) + "?client_id=" + kAccountClientId + "&port=" + std::to_string(port) +
         "&state=" + state;
}

std::string new_callback_state() {
  std::array<unsigned char, kCallbackStateBytes> bytes{};
  // A failed call must not go on with the zeroed array, which would give the same state every
  // time.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("no random bytes for the sign-in state");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    // The high half of the byte comes first: 0x3f gives '3' and then 'f', so 16 bytes make 32
    // digits.
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// --- Refresh -----------------------------------------------------------------

RefreshResult run_silent_refresh(const AccountService& service, const std::string& refresh_token,
                                 const std::atomic<bool>* abort) {
  // The result starts as "error", so each early return below reports a failure without setting
  // anything.
  RefreshResult result{"error", std::nullopt, std::nullopt};
  // A function-local static is initialised once even when several threads arrive together, so
  // curl's global set-up runs a single time; if it fails, every later refresh in this process ends
  // as "error".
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
  // With https as the only protocol, a base address of another scheme makes the request fail
  // before the token is sent.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (service.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, service.ca_file->c_str());
  // Keeps curl from using signals for its time-outs, which is needed because this runs on worker
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kRefreshRequestSeconds);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // curl keeps this pointer without copying the text, so payload must stay alive and unchanged
  // until curl_easy_perform() returns.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // curl calls the progress function only when NOPROGRESS is off; without this line the abort flag
  // would have no effect.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, abort);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // The status belongs to the handle, so it is read before the clean-up; the header list is freed
  // only after the handle that uses it.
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
  // Reads a key as text; a missing key and a value of another type both give none.
  const auto text = [&reply](const char* key) -> std::optional<std::string> {
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  result.access_token = text("access_token");
  result.username = text("username");
  // The fields may be filled while the status stays "error": an answer with an access token but no
  // username keeps the token in the result. Callers must go by the status.
  if (result.access_token && !result.access_token->empty() && result.username && !result.username->empty()) {
    result.status = "success";
  }
  return result;
}

RefreshWorker::RefreshWorker(AccountService service, std::string refresh_token)
    : shared_(std::make_shared<Shared>()) {
  // The thread captures the shared record and not this object, so the RefreshWorker may be
  // destroyed while the request still runs.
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
        // Must come after the result is stored: the release pairs with the acquire in finished(),
        // so a reader that sees true also sees the whole result.
        shared->finished.store(true, std::memory_order_release);
      },
      [shared] { shared->abort.store(true); }, true);
}

RefreshResult RefreshWorker::result() const {
  // An unfinished worker also answers "error", so ask finished() first to tell waiting from
  // failure. The record is not touched before then because the worker may be writing it.
  if (!finished()) return RefreshResult{"error", std::nullopt, std::nullopt};
  return shared_->result;
}

}  // namespace game_client::client
