// Real players beside a flood: the engine's own client transport, signing in
// with a typed name (web accounts off) and timing what they get.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

#include "tessal_core/src/net/native_client.hpp"

namespace netflood {

std::string login_text(const std::string& nickname, const std::string& version);

class Player {
 public:
  Player(std::string name, std::uint16_t port);
  // Sends the login and waits for "logged"; the seconds it took from the
  // connect, or nothing after `cap` seconds.
  std::optional<double> sign_in(const std::string& version, double cap);
  // Sends `text` reliably and waits for a message of `action`: the round
  // trip, or nothing after `cap`.
  std::optional<double> ask(const std::string& text, const std::string& action, double cap);
  // Reads what arrived; true once "server_shutdown" came.
  bool told_shutdown();
  // Sends the engine's heartbeat when one is due (every 10 s, reliably, as
  // the game client does), so the server keeps the session.
  void keep_alive();
  const std::string& name() const { return name_; }

 private:
  void take(const std::string& data);
  std::string name_;
  tessal_core::net::NativeClient client_;
  double connected_at_ = 0;
  double last_heartbeat_ = 0;
  bool shutdown_seen_ = false;
};

// Resident memory of process `pid` in bytes (0 when it cannot be read).
std::size_t rss_of(pid_t pid);
// CPU seconds (user + system) process `pid` has used so far.
double cpu_of(pid_t pid);
// Datagrams the system dropped for want of room in the receive buffer of
// the UDP socket bound to local `port` (all sockets of that port together).
std::uint64_t socket_drops(int port);
// True once process `pid` has ended (gone, or a zombie waiting for its parent).
bool ended(pid_t pid);

}  // namespace netflood
