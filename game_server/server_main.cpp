// Start-up, in order: the command line; the settings (the fixed offline set,
// or config.json with its questions) and the checks that keep a
// misconfigured server from starting; the Server with the lobby, bound to its
// port; only then the log files (until then records go to standard error
// and are kept for them: a second copy started in the same folder finds the
// port taken and leaves the running one's logs as they are); the
// translations; the network loop until SIGINT, SIGTERM, SIGHUP or SIGQUIT;
// the shutdown notice to every client; every background thread joined; the
// logging thread's last records written; exit 0.
//
// Failures that end the start or escape the loop are reported as one
// CRITICAL record (type and message) when "debug" is false, on standard
// error when it is true, and end the process with a non-zero status. A
// refused setting is one line on standard error ("Refusing to start: ...").
#include "game_server/server_main.hpp"

#include <arpa/inet.h>
#include <cxxabi.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "game_server/api.hpp"
#include "game_server/command_line.hpp"
#include "game_server/config.hpp"
#include "game_server/logger.hpp"
#include "game_server/messages.hpp"
#include "game_server/parent_watch.hpp"
#include "game_server/paths.hpp"
#include "game_server/server.hpp"
#include "game_server/version.hpp"
#include "tessal/utils/threading_utils.hpp"
#include "tessal_core/src/net/native_server.hpp"

namespace game_server {
namespace {

// Exit statuses of a start that fails.
constexpr int kExitStartFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitRefused = 3;
// How long the start waits for the transport's socket to be bound (it binds
// on its own I/O thread, at once unless the port is taken).
constexpr double kBindWaitSeconds = 5.0;
constexpr double kBindPollSeconds = 0.005;

std::atomic<Server*> running_server{nullptr};

extern "C" void on_stop_signal(int) {
  if (Server* s = running_server.load()) s->interrupt();
}

// Ctrl+C, a termination, the console closing under the server (SIGHUP) and
// the quit key (SIGQUIT) all end it the orderly way: every player is told,
// the logs are written out, the process exits 0.
void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &action, nullptr);
}

std::string type_name(const std::exception& e) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? demangled.get() : typeid(e).name();
}

// 127.0.0.0/8 or ::1 (also written "[::1]", as the transport takes it).
bool is_loopback(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

std::string bind_address() {
  const Json value = config::get("bind_address");
  if (!tessal::utils::truthy(value)) return "0.0.0.0";
  if (!value.is_string()) throw config::ConfigError("bind_address must be a text");
  return value.get<std::string>();
}

// Both sources hold a checked port: the offline set's from "--port", the
// file's checked when it was loaded.
std::uint16_t listen_port() { return static_cast<std::uint16_t>(config::get("port").get<std::int64_t>()); }

void wait_for_bind(Server& server, const std::string& host, std::uint16_t port) {
  auto& clock = tessal_core::system_clock();
  const double deadline = clock.monotonic() + kBindWaitSeconds;
  while (!server.native_server().is_running()) {
    if (clock.monotonic() >= deadline) {
      throw std::runtime_error("Cannot listen on " + host + ":" + std::to_string(port) +
                               " (the port is in use or the address is not local)");
    }
    clock.sleep_for(kBindPollSeconds);
  }
}

// Reports a failure that ends the process the way the mode asks.
void report_fatal(const std::exception& e, bool debug) {
  if (debug) {
    std::cerr << "Traceback: " << type_name(e) << ": " << e.what() << std::endl;
  } else {
    logger::get("root")->critical("Uncaught exception\n{}: {}", type_name(e), e.what());
  }
}

}  // namespace

int server_main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Answered before logging starts and before any setting is read: asking
  // for help or mistyping an option writes no file and asks no question.
  const auto request = command_line::parse(args);
  switch (request.request) {
    case command_line::Request::help:
      std::cout << command_line::usage() << std::flush;
      return 0;
    case command_line::Request::version:
      std::cout << "Duskward server " << version::VERSION() << " (accepts client "
                << version::CLIENT_VERSION() << ")" << std::endl;
      return 0;
    case command_line::Request::bad:
      std::cerr << request.problem << "\n" << command_line::usage() << std::flush;
      return kExitBadArguments;
    case command_line::Request::run:
      break;
  }
  if (!follow_parent()) {
    std::cerr << "The client that started this server has already ended" << std::endl;
    return kExitStartFailed;
  }
  config::set_arguments(std::move(args));
  // Until the server holds its port, nothing of the folder's logs is touched:
  // another copy may be running there (records go to standard error and are
  // kept for the files).
  logger::start_early();
  struct LogsEnd {
    ~LogsEnd() { logger::shutdown(); }
  } logs_end;

  bool debug = false;
  try {
    debug = config::get("debug") == Json(true);
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << std::endl;  // a bad "--port"
    return kExitBadArguments;
  } catch (const config::SettingError& e) {
    std::cerr << "Refusing to start: " << e.what() << std::endl;
    return kExitRefused;
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return kExitStartFailed;
  }

  const auto log = logger::get("duskward-server");
  if (debug) {
    logger::set_debug(true);
    log->debug("Setting debug mode on the server...");
  }

  int status = 0;
  try {
    const std::string host = bind_address();
    const std::uint16_t port = listen_port();
    // Debug mode makes every player an administrator: only for a server that
    // nobody else can reach.
    if (debug && !is_loopback(host)) {
      std::cerr << "Refusing to start: debug mode makes every player an administrator and is allowed "
                   "only on a loopback address (127.0.0.0/8 or ::1), not on "
                << host << std::endl;
      return kExitRefused;
    }
    // The API key and players' tokens travel to the web service: only over
    // TLS, or in the clear to this very machine.
    if (!config::get_flag("api_off")) {
      const Json url = config::get("api_url");
      const std::string problem =
          url.is_string() && !url.get_ref<const std::string&>().empty()
              ? api::api_url_problem(url.get<std::string>())
              : "api_url is empty while the web API is on";
      if (!problem.empty()) {
        std::cerr << "Refusing to start: " << problem << std::endl;
        return kExitRefused;
      }
    }
    log->info("Starting Duskward's server at port {}", port);
    Server::Options options;
    options.host = host;
    options.port = port;
    options.inactivity_timeout =
        config::is_offline_mode() ? std::nullopt : std::optional<double>(Server::kInactivityTimeout);
    auto server = std::make_unique<Server>(options);
    wait_for_bind(*server, host, port);
    // The port is this server's: the folder's logs are its own now.
    logger::setup(paths::logs_path());
    messages::setup();
    running_server.store(server.get());
    install_signal_handlers();
    try {
      server->run();
    } catch (const std::exception& e) {
      running_server.store(nullptr);
      server->stop_background();
      report_fatal(e, debug);
      status = kExitStartFailed;
    }
    running_server.store(nullptr);
    server->stop_background();
    server.reset();
  } catch (const std::exception& e) {
    report_fatal(e, debug);
    status = kExitStartFailed;
  }
  tessal::utils::thread_registry().shutdown();
  return status;
}

}  // namespace game_server
