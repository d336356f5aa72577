// A stand-in of the makers' update host for tests: HTTPS on loopback with a
// certificate from a CA the test makes (make_test_ca), serving whatever the
// test puts under each path: manifests and packages, error statuses, bodies
// without a content length, redirects, slow or stalled transfers. It counts
// the requests per path.
//
// Until the one stand-in service program of the web-service work carries the
// update host too, the client's tests start this one in their own process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace game_client::testing {

struct TestCa {
  std::filesystem::path ca_file;     // the CA certificate the client trusts
  std::filesystem::path cert_file;   // the server's, for 127.0.0.1 and localhost
  std::filesystem::path key_file;
};
// Writes a fresh CA and a server certificate signed by it into `dir`.
TestCa make_test_ca(const std::filesystem::path& dir);

struct Route {
  Route() = default;
  Route(int status, std::string body = {}, std::string content_type = "application/octet-stream",
        std::string location = {})
      : status(status), body(std::move(body)), content_type(std::move(content_type)), location(std::move(location)) {}

  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";
  std::string location;       // a redirect's target (status 3xx)
  bool no_length = false;     // chunked: no content-length
  // Sent in pieces of this size with this pause between them (0: at once).
  std::size_t piece = 0;
  int pause_ms = 0;
  // Sends this many bytes, then nothing until the service stops.
  std::int64_t stall_after = -1;
};

class UpdateService {
 public:
  explicit UpdateService(const TestCa& ca);
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  void set(const std::string& path, Route route);
  int hits(const std::string& path) const;
  void stop();

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool stopping_ = false;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
};

}  // namespace game_client::testing
