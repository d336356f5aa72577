// What the transport benchmark drives: one client and one server of a stack
// (ours or ENet) on loopback, serviced from the calling thread, optionally
// through a relay that loses, duplicates and holds back datagrams; and the
// bare link through such a relay, whose round trip the stacks settle to.
#pragma once

#include <asio.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace bench_support::net {

using Clock = std::chrono::steady_clock;
inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A stack that takes longer than this to connect or to deliver has failed the case.
inline constexpr double kGiveUp = 120.0;
// Longest a relay holds back a datagram it reorders.
inline constexpr int kMaxHoldMs = 40;

// What a relay does to each datagram, each way.
struct Impairment {
  double loss = 0;       // share dropped
  double duplicate = 0;  // share sent twice
  double reorder = 0;    // share held back 1-kMaxHoldMs ms, so later ones overtake it
  bool any() const { return loss > 0 || duplicate > 0 || reorder > 0; }
};

// Stands between one client and one server (at `server_port` on loopback)
// and impairs what passes, both ways, from a seeded generator.
class LossyRelay {
 public:
  LossyRelay(std::uint16_t server_port, Impairment impairment);
  ~LossyRelay();
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;
  std::uint16_t port() const { return front_.local_endpoint().port(); }

 private:
  bool chance(double p);
  void forward(const char* data, std::size_t n, bool to_server);
  void emit(const char* data, std::size_t n, bool to_server);
  void read_front();
  void read_back();

  Impairment impairment_;
  std::mt19937_64 rng_{7};
  asio::io_context io_{1};
  asio::ip::udp::socket front_{io_, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  asio::ip::udp::socket back_{io_, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::array<char, 65536> front_buf_{}, back_buf_{};
  asio::ip::udp::endpoint source_, client_;
  std::thread thread_;
};

// One client and one server of a stack, driven from the calling thread.
class Pair {
 public:
  virtual ~Pair() = default;
  // A reliable, ordered message on channel 0.
  virtual void to_server(const std::string& payload) = 0;
  virtual void to_client(const std::string& payload) = 0;
  // An unreliable message on channel 1, which waits for no reliable one.
  virtual void ping_server(const std::string& payload) = 0;
  virtual void ping_client(const std::string& payload) = 0;
  // Services the stack once, appending what each side received.
  virtual void pump(std::vector<std::string>& at_server, std::vector<std::string>& at_client) = 0;
  // The stack's own estimate of the round trip in seconds, the larger of its
  // two ends', when the stack publishes one (ENet does; ours keeps its
  // estimate inside the transport).
  virtual std::optional<double> round_trip_estimate() const = 0;
  // Whether both ends know each other (the constructor waits up to kGiveUp)
  // and neither has given the other up since.
  virtual bool connected() const = 0;
};

// A connected pair of ours (true) or ENet's, through a relay when `impairment` has any.
std::unique_ptr<Pair> make_pair(bool ours, Impairment impairment = {});

// The link's own round trip through a relay like `impairment`'s: a bare UDP
// echo behind one, `pings` datagrams sent `interval` apart, the mean round
// trip of those that came back (seconds; nothing when none did). A smoothed
// estimate of a stack on that path tends to this mean.
std::optional<double> link_round_trip(Impairment impairment, int pings, double interval);

}  // namespace bench_support::net
