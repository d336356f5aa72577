/*
 * Times one client's exchanges with a server on the local machine and reads a process's memory,
 * CPU time and dropped datagrams from /proc. The Player methods that poll share one client, and a
 * polled message is not kept for a later call. The shutdown notice can therefore turn up in any of
 * them, so they pass what they read to take(), which remembers it in shutdown_seen_. The /proc
 * readers keep no state, so a rate needs two readings.
 */
#include "players.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace netflood {

std::string login_text(const std::string& nickname, const std::string& version) {
  using tessal::utils::Json;
  return tessal::utils::wire::dump(Json{{"action", "account.login"},
                                        {"nickname", nickname},
                                        {"token", ""},
                                        {"version", version},
                                        {"uuid", "netflood-" + nickname},
                                        {"serial_number", "netflood"},
                                        {"channel", "english"}});
}

Player::Player(std::string name, std::uint16_t port) : name_(std::move(name)) {
  // Read before connect(), so the time sign_in() reports includes setting up the connection.
  connected_at_ = tessal_core::system_clock().monotonic();
  last_heartbeat_ = connected_at_;
  client_.connect("127.0.0.1", port);
}

void Player::take(const std::string& data) {
  // Matches raw text, so the blank after the colon matters: {"action":"server_shutdown"} would not
  // be recognised.
  if (data.find("\"action\": \"server_shutdown\"") != std::string::npos) shutdown_seen_ = true;
}

std::optional<double> Player::sign_in(const std::string& version, double cap) {
  auto& clock = tessal_core::system_clock();
  client_.send(login_text(name_, version), 0, true);
  // The cap runs from the constructor, not from this call: with a cap of 5, a call made 2 s after
  // connecting waits about 3 s.
  while (clock.monotonic() - connected_at_ < cap) {
    for (const auto& event : client_.poll_events()) {
      take(event.data);
      if (event.data.find("\"action\": \"logged\"") != std::string::npos) return clock.monotonic() - connected_at_;
    }
    clock.sleep_for(0.0005);
  }
  return std::nullopt;
}

std::optional<double> Player::ask(const std::string& text, const std::string& action, double cap) {
  auto& clock = tessal_core::system_clock();
  const double sent = clock.monotonic();
  client_.send(text, 0, true);
  const std::string wanted = "\"action\": \"" + action + "\"";
  while (clock.monotonic() - sent < cap) {
    for (const auto& event : client_.poll_events()) {
      take(event.data);
      if (event.data.find(wanted) != std::string::npos) return clock.monotonic() - sent;
    }
    clock.sleep_for(0.0002);
  }
  return std::nullopt;
}

void Player::keep_alive() {
  const double now = tessal_core::system_clock().monotonic();
  if (now - last_heartbeat_ < 10.0) return;
  // Set before the send, so a send that throws is not tried again for another 10 s.
  last_heartbeat_ = now;
  try {
    client_.send(R"({"action": "__tessal_heartbeat__"})", 0, true);
  } catch (const std::exception&) {
    // an ended transport: the player is gone, which the report shows
  }
  for (const auto& event : client_.poll_events()) take(event.data);
}

bool Player::told_shutdown() {
  for (const auto& event : client_.poll_events()) take(event.data);
  return shutdown_seen_;
}

std::size_t rss_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The value is in kB and stoull stops at the unit: "VmRSS: 2048 kB" gives 2097152.
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

double cpu_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may itself hold blanks or parentheses, so fields
  // are counted from the last one.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  // The first field after the name is number 3, the state; 14 and 15 are user and system time in
  // clock ticks.
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) {
      stime = std::stoul(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::uint64_t socket_drops(int port) {
  std::uint64_t drops = 0;
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local;
      fields >> slot >> local;
      const auto colon = local.rfind(':');
      // The port is in hexadecimal after the address: 1F90 is 8080.
      if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
      std::string field;
      std::vector<std::string> rest;
      while (fields >> field) rest.push_back(field);
      // The drop count is the last column of the row.
      if (!rest.empty()) drops += std::stoull(rest.back());
    }
  }
  return drops;
}

bool ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return true;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  // A zombie keeps its /proc entry until its parent reaps it, so the state letter decides.
  return close == std::string::npos || (close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X'));
}

}  // namespace netflood
