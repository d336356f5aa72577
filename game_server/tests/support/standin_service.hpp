// The stand-in web service for tests: the makers' web API as the server's
// web client expects it, served on loopback by cpp-httplib, over HTTPS with
// a certificate the test makes (or plain HTTP).
//
// It keeps account fixtures (token -> account record, tokens whose account
// still needs a profile name, banned player ids) and answers every endpoint
// from them. Any endpoint can be scripted instead: a status, a body (JSON,
// non-JSON, "True", empty), a delay, or a redirect. Every request is logged
// (method, path, query, headers, body) for the test to inspect.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tessal/utils/pycompat.hpp"

namespace httplib {
class Server;
}

namespace game_server::testing {

using tessal::utils::Json;

// A self-signed certificate and its key for 127.0.0.1 (PEM files).
struct TestCertificate {
  std::filesystem::path cert;
  std::filesystem::path key;
};
// Writes cert.pem and key.pem into `dir` (subject alternative name
// IP:127.0.0.1, valid for a day).
TestCertificate make_test_certificate(const std::filesystem::path& dir);

class StandInService {
 public:
  struct Script {
    int status = 200;
    std::string body;
    // Seconds before the answer is sent.
    double delay = 0;
    // When set: a 302 to this location.
    std::string redirect;
  };
  struct Request {
    std::string method;
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;
    std::string body;
  };

  // tls: serve HTTPS with `certificate`; otherwise HTTP.
  explicit StandInService(std::optional<TestCertificate> certificate = std::nullopt);
  ~StandInService();
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:PORT" (or http://).
  std::string url() const;

  // Endpoint as the client names it ("auth/resolve/").
  void script(const std::string& endpoint, Script script);
  void unscript(const std::string& endpoint);
  // A script for one endpoint only for requests whose JSON body carries
  // this "token" (takes precedence over the endpoint's script).
  void script_for_token(const std::string& endpoint, const std::string& token, Script script);

  // Fixtures.
  void add_account(const std::string& token, Json record);
  void needs_profile_name(const std::string& token, Json record_after);
  void ban_player(const std::string& player_id);
  void set_languages(Json languages);

  std::vector<Request> requests() const;
  std::vector<Request> requests_to(const std::string& endpoint) const;
  // Every request's text: request line, headers, body (for secret checks).
  std::string log_text() const;
  // Waits (bounded) until `count` requests reached the endpoint.
  bool wait_for(const std::string& endpoint, std::size_t count, double seconds) const;

 private:
  void serve(const std::string& endpoint, const std::string& method, const std::string& body,
             int& status, std::string& out);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  bool tls_ = false;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Script> scripts_;
  std::map<std::pair<std::string, std::string>, Script> token_scripts_;
  std::map<std::string, Json> accounts_;
  std::map<std::string, Json> name_required_;
  std::set<std::string> banned_ids_;
  Json languages_;
  std::vector<Request> log_;
};

}  // namespace game_server::testing
