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
// An operator's mistake is one line on standard error naming the option or
// the setting and its file, never a program's own words: a bad command line
// ends the start with exit 2 (and the usage), a setting the server refuses,
// a port it cannot listen on or a logs folder it cannot write with exit 3
// ("Refusing to start: ..."). A failure that escapes the loop is reported
// with its message as one CRITICAL record when "debug" is false, on standard
// error when it is true, and ends the process with status 1.
#include "game_server/server_main.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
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

// Whether the transport's socket came up within the wait.
bool wait_for_bind(Server& server) {
  auto& clock = tessal_core::system_clock();
  const double deadline = clock.monotonic() + kBindWaitSeconds;
  while (!server.native_server().is_running()) {
    if (clock.monotonic() >= deadline) return false;
    clock.sleep_for(kBindPollSeconds);
  }
  return true;
}

// Why a UDP socket cannot be bound to host:port right now, in an operator's
// words, or "" when it can. Tried on a socket of its own before the
// transport starts, which reports only that its socket did not come up.
std::string bind_problem(std::string host, std::uint16_t port) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (auto* v4 = reinterpret_cast<sockaddr_in*>(&address); ::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
             ::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    return "it is not an IP address";
  }
  const int fd = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  const int result = ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  const int error = errno;
  ::close(fd);
  if (result == 0) return "";
  if (error == EADDRINUSE) return "another program is using that port";
  if (error == EADDRNOTAVAIL) return "that address is not one of this machine's";
  return std::strerror(error);
}

// What names the listening address and port for the operator: the option
// of the offline server, the setting and file of a dedicated one.
std::string listen_source(bool offline, bool address_fault) {
  if (offline) return "the option --port";
  return std::string("the setting \"") + (address_fault ? "bind_address" : "port") + "\" in " +
         config::path().string();
}

// The one line that refuses a start because of what the operator gave.
int refuse_start(const std::string& problem, int status) {
  std::cerr << "Refusing to start: " << problem << std::endl;
  return status;
}

// An exception's message for an operator: a file system error names its
// path and the system's words, without the library's wording around them.
std::string described(const std::exception& e) {
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    return fs->path1().string() + ": " + fs->code().message();
  }
  return e.what();
}

// The folder the logs go in (made when missing). Throws
// std::filesystem::filesystem_error when it cannot be made, ConfigError when
// something else stands at its name.
std::filesystem::path logs_folder() {
  const auto dir = paths::logs_path();
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return dir;
  throw config::ConfigError(dir.string() +
                            (std::filesystem::is_regular_file(dir, ec) ? " is a file, not a folder" : " is not a folder"));
}

// Reports a failure that ends the process the way the mode asks.
void report_fatal(const std::exception& e, bool debug) {
  if (debug) {
    std::cerr << "The server stopped on an error: " << described(e) << std::endl;
  } else {
    logger::get("root")->critical("The server stopped on an error: {}", described(e));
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
    std::cerr << e.what() << std::endl;  // a bad "--port" (the command line's check comes first)
    return kExitBadArguments;
  } catch (const std::exception& e) {
    // A refused setting, a settings file that cannot be read or written, the
    // questions' end of input: each names its file.
    return refuse_start(described(e), kExitRefused);
  }
  const bool offline = config::is_offline_mode();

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
      return refuse_start(
          "debug mode makes every player an administrator and is allowed only on a loopback address "
          "(127.0.0.0/8 or ::1), not on " +
              host + " (the settings \"debug\" and \"bind_address\" in " + config::path().string() + ")",
          kExitRefused);
    }
    // The API key and players' tokens travel to the web service: only over
    // TLS, or in the clear to this very machine.
    if (!config::get_flag("api_off")) {
      const Json url = config::get("api_url");
      const std::string problem =
          url.is_string() && !url.get_ref<const std::string&>().empty()
              ? api::api_url_problem(url.get<std::string>())
              : "api_url is empty while the web API is on";
      if (!problem.empty()) return refuse_start(problem + " (the settings \"api_off\" and \"api_url\" in " +
                                                    config::path().string() + ")",
                                                kExitRefused);
    }
    const int listen_refused = offline ? kExitBadArguments : kExitRefused;
    const std::string listen_on = host + ":" + std::to_string(port);
    if (const std::string problem = bind_problem(host, port); !problem.empty()) {
      return refuse_start(
          "cannot listen on " + listen_on + ", which " +
              listen_source(offline, problem == "that address is not one of this machine's") + " names: " + problem,
          listen_refused);
    }
    log->info("Starting Duskward's server at port {}", port);
    Server::Options options;
    options.host = host;
    options.port = port;
    options.inactivity_timeout = offline ? std::nullopt : std::optional<double>(Server::kInactivityTimeout);
    auto server = std::make_unique<Server>(options);
    // A start given up once the Server runs: its threads end before the line.
    const auto abandon = [&server](const std::string& problem, int refused) {
      server->stop_background();
      server.reset();
      tessal::utils::thread_registry().shutdown();
      return refuse_start(problem, refused);
    };
    if (!wait_for_bind(*server)) {
      // Taken since the check above.
      return abandon("cannot listen on " + listen_on + ", which " + listen_source(offline, false) +
                         " names: " + bind_problem(host, port),
                     listen_refused);
    }
    // The port is this server's: the folder's logs are its own now.
    try {
      logger::setup(logs_folder());
    } catch (const std::exception& e) {
      return abandon("cannot write the server's logs: " + described(e), kExitRefused);
    }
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
