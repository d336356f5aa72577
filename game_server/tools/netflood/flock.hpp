// A flock of raw UDP sockets that speak the transport's wire as hostile
// clients do: each proves its session (answers the challenge it earns),
// acknowledges every reliable frame it gets and sends what its scenario
// says, from loopback addresses of the operator's choosing. One thread runs
// them all over epoll.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessal_core/src/net/frame.hpp"

namespace netflood {

// What one socket of the flock sends, and when (seconds since the flock
// started); an empty payload ends the socket's part.
struct Outgoing {
  std::string payload;
  bool reliable = false;
};
using Script = std::function<Outgoing(std::size_t socket, std::uint64_t nth)>;

struct FlockOptions {
  sockaddr_in server{};
  // Local addresses, taken in turn for the sockets.
  std::vector<in_addr> addresses;
  std::size_t sockets = 0;
  // Messages a second each socket sends (its first goes at a random moment
  // within the first period, so the crowd is spread out).
  double per_second = 0.1;
  // Seconds sockets are opened over at the start (0: all at once).
  double ramp = 0.0;
  Script script;
};

struct FlockCounts {
  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> datagrams{0};  // every datagram sent, resends and acknowledgements included
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> challenges{0};
  std::atomic<std::uint64_t> welcomes{0};
  std::atomic<std::uint64_t> refusals{0};
  std::atomic<std::uint64_t> logged{0};
  std::atomic<std::uint64_t> shutdown_notices{0};
  std::atomic<std::uint64_t> open{0};
};

class Flock {
 public:
  explicit Flock(FlockOptions options);
  ~Flock();
  Flock(const Flock&) = delete;
  Flock& operator=(const Flock&) = delete;

  void start();
  // Stops sending; the sockets stay open (and keep acknowledging) until
  // close().
  void quiet() { quiet_ = true; }
  void close();
  const FlockCounts& counts() const { return counts_; }

 private:
  struct Peer;
  void run();
  void on_readable(Peer& peer);
  void send_next(Peer& peer, double now);
  void transmit(Peer& peer, const std::string& payload, bool reliable, double now);
  void resend_due(Peer& peer, double now);

  FlockOptions options_;
  FlockCounts counts_;
  std::vector<std::unique_ptr<Peer>> peers_;
  int epoll_ = -1;
  std::atomic<bool> quiet_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Loopback addresses first, first+step, ... (count of them), e.g. 127.10.0.1.
std::vector<in_addr> address_range(const std::string& first, std::size_t count, std::uint32_t step = 1);

}  // namespace netflood
