/*
 * Runs an HTTP or HTTPS server on loopback that answers the game's web API for tests. Each request
 * is logged first, then answered by a scripted reply if one matches its endpoint, or else by
 * serve() from the accounts, bans and languages held in memory. Tests set up that state and read
 * the log from their own thread while the server's threads handle requests, so mutex_ guards both.
 * For HTTPS, make_test_certificate() has to write its two files before the service is constructed
 * with them.
 */
#include "game_server/tests/support/standin_service.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "tessal/utils/wire.hpp"

namespace game_server::testing {
namespace {

constexpr const char* kRoot = "/duskward/api/";

// Gives a string's bare text and any other value's JSON text, so the ids 7 and "7" become the same
// key.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : tessal::utils::wire::dump(v); }

}  // namespace

// Writes a self-signed certificate and its unencrypted key as PEM files in `dir`, creating the
// directory if needed and overwriting earlier files.
TestCertificate make_test_certificate(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (!key) throw std::runtime_error("cannot make a test key");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Starts a minute in the past, so a check made at once does not find the certificate not yet
  // valid; it lasts a day.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  // Issuer equal to subject is what makes it self-signed, so a client can load this same file as
  // its trust root.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  // Clients that connect by IP address look for it among the subject alternative names, so the
  // common name alone would not do.
  for (const auto& [nid, value] : std::vector<std::pair<int, const char*>>{
           {NID_subject_alt_name, "IP:127.0.0.1"}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // The signature covers the fields and extensions set above, so it has to come after them.
  X509_sign(cert, key, EVP_sha256());
  TestCertificate out{dir / "cert.pem", dir / "key.pem"};
  FILE* f = std::fopen(out.cert.c_str(), "wb");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(out.key.c_str(), "wb");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

StandInService::StandInService(std::optional<TestCertificate> certificate) : tls_(certificate.has_value()) {
  languages_ = Json::array({Json{{"name", "English"}, {"locale_name", "English"}, {"code", "en"}},
                            Json{{"name", "Spanish"}, {"locale_name", "Español"}, {"code", "es"}}});
  if (certificate) {
    server_ = std::make_unique<httplib::SSLServer>(certificate->cert.c_str(), certificate->key.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Runs on the server's worker threads, possibly several at once.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Request logged;
    logged.method = req.method;
    logged.path = req.path;
    // Rebuilt from the decoded parameters, so it can differ from the raw query text in escaping.
    for (const auto& [k, v] : req.params) logged.query += (logged.query.empty() ? "" : "&") + k + "=" + v;
    for (const auto& [k, v] : req.headers) logged.headers[k] = v;
    logged.body = req.body;
    std::string endpoint = req.path;
    // "/duskward/api/user/ban/" becomes "user/ban/"; a path outside the root is kept whole and
    // matches only a script under that full path.
    if (endpoint.rfind(kRoot, 0) == 0) endpoint = endpoint.substr(std::string(kRoot).size());
    std::optional<Script> scripted;
    {
      // The script is copied out under the lock, so a long delay below holds up neither other
      // requests nor the test.
      std::lock_guard lock(mutex_);
      log_.push_back(logged);
      if (const auto it = scripts_.find(endpoint); it != scripts_.end()) scripted = it->second;
      if (!token_scripts_.empty()) {
        std::string token;
        try {
          const Json body = tessal::utils::wire::parse(req.body);
          if (body.is_object() && body.value("token", Json()).is_string()) token = body["token"].get<std::string>();
        } catch (const std::exception&) {
        }
        // Looked up after the endpoint's script, so a script for the token wins over it.
        if (const auto it = token_scripts_.find({endpoint, token}); it != token_scripts_.end()) scripted = it->second;
      }
    }
    // Signalled before any scripted delay, so wait_for() can see a request whose answer is still
    // pending.
    changed_.notify_all();
    if (scripted) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(scripted->delay);
      // Sleeps in 10 ms slices so that the destructor can cut a long delay short.
      while (std::chrono::steady_clock::now() < until && !stopping_)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // A redirect takes precedence: the script's status and body are then ignored.
      if (!scripted->redirect.empty()) {
        res.status = 302;
        res.set_header("Location", scripted->redirect);
        return;
      }
      res.status = scripted->status;
      res.set_content(scripted->body, "application/json");
      return;
    }
    int status = 200;
    std::string body;
    serve(endpoint, req.method, req.body, status, body);
    res.status = status;
    res.set_content(body, "application/json");
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  port_ = static_cast<std::uint16_t>(server_->bind_to_any_port("127.0.0.1"));
  if (port_ == 0) throw std::runtime_error("the stand-in service cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Bound already: connections wait in the backlog until the loop accepts.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

StandInService::~StandInService() {
  // Set before stopping, so handlers in a scripted delay return early; the join then keeps the
  // members alive until the listening thread has ended.
  stopping_ = true;
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string StandInService::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// A script stays in force for every later request until it is replaced or removed by unscript();
// using it does not consume it.
void StandInService::script(const std::string& endpoint, Script script) {
  std::lock_guard lock(mutex_);
  scripts_[endpoint] = std::move(script);
}

void StandInService::script_for_token(const std::string& endpoint, const std::string& token, Script script) {
  std::lock_guard lock(mutex_);
  token_scripts_[{endpoint, token}] = std::move(script);
}

// Removes only the endpoint's general script; those set for a token stay.
void StandInService::unscript(const std::string& endpoint) {
  std::lock_guard lock(mutex_);
  scripts_.erase(endpoint);
}

void StandInService::add_account(const std::string& token, Json record) {
  std::lock_guard lock(mutex_);
  accounts_[token] = std::move(record);
}

// Until a name is chosen, resolving this token answers 409; choosing one stores `record_after`,
// with the new name in it, as the token's account.
void StandInService::needs_profile_name(const std::string& token, Json record_after) {
  std::lock_guard lock(mutex_);
  name_required_[token] = std::move(record_after);
}

void StandInService::ban_player(const std::string& player_id) {
  std::lock_guard lock(mutex_);
  banned_ids_.insert(player_id);
}

void StandInService::set_languages(Json languages) {
  std::lock_guard lock(mutex_);
  languages_ = std::move(languages);
}

std::vector<StandInService::Request> StandInService::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// Takes the endpoint without the root: "languages/" finds requests to "/duskward/api/languages/".
std::vector<StandInService::Request> StandInService::requests_to(const std::string& endpoint) const {
  std::vector<Request> out;
  for (auto& r : requests())
    if (r.path == kRoot + endpoint) out.push_back(r);
  return out;
}

std::string StandInService::log_text() const {
  std::string text;
  for (const auto& r : requests()) {
    text += r.method + " " + r.path + "?" + r.query + "\n";
    for (const auto& [k, v] : r.headers) text += k + ": " + v + "\n";
    text += r.body + "\n\n";
  }
  return text;
}

// Counts from the start of the log, not from this call: to await a second request, pass 2. Returns
// false if the total is not reached in time. The wait releases mutex_, which lets handlers add to
// the log.
bool StandInService::wait_for(const std::string& endpoint, std::size_t count, double seconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
    std::size_t n = 0;
    for (const auto& r : log_)
      if (r.path == kRoot + endpoint) ++n;
    return n >= count;
  });
}

// The fixtures' answers.
void StandInService::serve(const std::string& endpoint, const std::string& method, const std::string& body,
                           int& status, std::string& out) {
  (void)method;
  Json request;
  try {
    // An empty body, as a GET usually has, counts as an empty object rather than as bad JSON.
    request = body.empty() ? Json::object() : tessal::utils::wire::parse(body);
  } catch (const std::exception&) {
    status = 400;
    out = R"({"error": "not JSON"})";
    return;
  }
  const std::string token = request.is_object() ? text_of(request.value("token", Json(""))) : "";
  // Held for the whole answer, so moving a token from name_required_ to accounts_ is one step to
  // other requests.
  std::lock_guard lock(mutex_);
  if (endpoint == "auth/resolve/") {
    // Checked before the accounts, so a token in both tables still has to choose a name.
    if (name_required_.count(token)) {
      status = 409;
      out = R"({"error": "A Duskward player name must be selected first."})";
    } else if (const auto it = accounts_.find(token); it != accounts_.end()) {
      out = tessal::utils::wire::dump(it->second);
    } else {
      status = 401;
      out = R"({"error": "unknown token"})";
    }
  } else if (endpoint == "user/name/choose/") {
    if (const auto it = name_required_.find(token); it != name_required_.end()) {
      // Copied because the erase below destroys the entry that `it` points to.
      Json record = it->second;
      record["name"] = request.value("name", Json(""));
      accounts_[token] = record;
      name_required_.erase(it);
      status = 204;
    } else {
      status = 400;
      out = R"({"error": "This account already has a player name."})";
    }
  } else if (endpoint == "user/name/change-request/") {
    status = 202;
  } else if (endpoint == "user/is_banned/") {
    bool banned = false;
    if (const auto it = accounts_.find(token); it != accounts_.end()) {
      // Bans go by player id, not token: "player_id" if the record has it, else "id". An unknown
      // token is reported as not banned.
      const Json id = it->second.value("player_id", it->second.value("id", Json()));
      banned = banned_ids_.count(text_of(id)) > 0;
    }
    out = tessal::utils::wire::dump(Json{{"banned", banned}});
  } else if (endpoint == "user/ban/") {
    banned_ids_.insert(text_of(request.value("player_id", Json(""))));
    out = "true";
  } else if (endpoint == "user/unban/") {
    banned_ids_.erase(text_of(request.value("player_id", Json(""))));
    out = "true";
  } else if (endpoint == "languages/") {
    out = tessal::utils::wire::dump(languages_);
  } else if (endpoint == "user/") {
    status = 404;
  } else if (endpoint == "user/search/" || endpoint == "user/muted/" || endpoint == "user/banned/" ||
             endpoint == "user/duplicates/" || endpoint == "ranking/" || endpoint == "server_list/") {
    out = "[]";
  } else {
    status = 200;  // user/update/, user/create/, ping/, language/create/ and delete/
    out = "";
  }
}

}  // namespace game_server::testing
