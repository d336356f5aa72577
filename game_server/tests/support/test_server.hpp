// The real `server` of one end-to-end test, in a directory of its own on a
// free loopback port, played by `probe` sessions: either a dedicated server
// with the debug settings (its config.json: loopback, web API off, debug on so
// that the scripts' administrator commands are allowed, no performance
// lines) or an offline one (`server --offline` in a zombie mode).
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "probe_script.hpp"
#include "process.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server::testing {

// Longest the server may take to start or stop under a loaded sanitizer build.
inline constexpr double kServerStopWait = 30.0;

// A dedicated server's settings: the debug ones, with `settings` added or
// put in their place (an easy zombie mode).
struct DebugConfig {
  tessal::utils::Json settings = tessal::utils::Json::object();
};

// `server --offline --port P --zombie-mode M`.
struct OfflineMode {
  std::string zombie_mode;
};

class TestServer {
 public:
  TestServer(const std::string& name, const DebugConfig& config)
      : dir_(name),
        port_(free_udp_port()),
        process_(configured(dir_, port_, config), {}, dir_.path(), "server") {}
  TestServer(const std::string& name, const OfflineMode& offline)
      : dir_(name),
        port_(free_udp_port()),
        process_(dir_.exe(),
                 {"--offline", "--port", std::to_string(port_), "--zombie-mode", offline.zombie_mode},
                 dir_.path(), "server") {}
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  const ServerDir& dir() const { return dir_; }
  std::uint16_t port() const { return port_; }
  // The server's standard error (its debug lines go there).
  std::string err() const { return process_.err(); }

  // `script` run by the probe against this server, for at most `seconds`.
  ProbeRun probe(const std::vector<std::string>& script, const std::string& tag, double seconds) const {
    return run_probe(dir_, port_, script, tag, seconds);
  }

  // SIGINT, as an operator's Ctrl+C; the exit status once it has ended (none
  // when it still runs after kServerStopWait).
  std::optional<int> stop() {
    process_.signal(SIGINT);
    return process_.wait(kServerStopWait);
  }

 private:
  // Writes the dedicated server's config.json; the program to start.
  static std::filesystem::path configured(const ServerDir& dir, std::uint16_t port,
                                          const DebugConfig& config) {
    tessal::utils::Json settings{{"port", port},    {"bind_address", "127.0.0.1"},
                                 {"debug", true},   {"api_off", true},
                                 {"api_token", ""}, {"performance_debug", false}};
    for (const auto& [key, value] : config.settings.items()) settings[key] = value;
    dir.write("config.json", tessal::utils::wire::dump(settings));
    return dir.exe();
  }

  ServerDir dir_;
  std::uint16_t port_;
  Process process_;
};

}  // namespace game_server::testing
