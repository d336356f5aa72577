// How many messages senders that have not signed in may hand the loop, taken
// before a payload is parsed.
//
// The transport's per-peer budget bounds each socket; it does not bound a
// crowd of sockets, and a sender that never signs in gets itself
// disconnected and opens a new session with every other datagram, each
// costing a parse, a session and its end. Before sign-in a client sends a
// handful of messages (a login, a retry, a heartbeat), so senders that have
// not signed in share a small budget per host address and one for the whole
// server; a signed-in session is not held to it. The excess costs a lookup
// and is dropped unparsed, and counted for a report line.
//
// The sign-in itself has a share of its own: a crowd that spends the common
// budget (a few dozen proven addresses sending heartbeats, each under its
// host's limit) must not keep newcomers from signing in. A message is taken
// for a sign-in step by the start of its text as every client writes it, a
// check that costs no parse. Network loop only.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "tessal/networking/inbound_budget.hpp"

namespace game_server {

class UnsignedSenders {
 public:
  // Per host address (every port of it together), messages a second: many
  // players behind one address (a household, a carrier's NAT) signing in at
  // once after a server restart, each with a few messages.
  static constexpr double kPerHostPerSecond = 100.0;
  static constexpr double kPerHostBurst = 200.0;
  // The whole server: what the loop parses of strangers without noticing
  // it, a few percent of what it parses in a second.
  static constexpr double kAllPerSecond = 1000.0;
  static constexpr double kAllBurst = 2000.0;
  // Sign-in steps of one host address, beyond the common budget: a few
  // dozen players behind one address signing in at once, and their retries.
  static constexpr double kSignInsPerHostPerSecond = 10.0;
  static constexpr double kSignInsPerHostBurst = 40.0;
  // Sign-in steps of the whole server beyond the common budget: far more
  // players than ever sign in within a second, a small share of the loop.
  static constexpr double kSignInsPerSecond = 100.0;
  static constexpr double kSignInsBurst = 200.0;

  UnsignedSenders() = default;
  UnsignedSenders(double per_second, double burst) : per_host_(per_second, burst), all_(per_second, burst) {}

  // Whether one more message of `peer` ("host:port") may be parsed at `now`;
  // `sign_in`: the message is a sign-in step (is_sign_in), which may use
  // the sign-in share when the common budget is spent.
  bool admit(std::string_view peer, double now, bool sign_in = false);
  // Messages refused since the last call.
  std::uint64_t take_dropped() { return std::exchange(dropped_, 0); }

  // Whether a payload is a login or a profile-name step, by its first bytes.
  static bool is_sign_in(std::string_view payload);
  // "1.2.3.4" of "1.2.3.4:5678", "[::1]" of "[::1]:5678".
  static std::string_view host_of(std::string_view peer);

 private:
  tessal::networking::InboundBudget per_host_{kPerHostPerSecond, kPerHostBurst};
  tessal::networking::InboundBudget all_{kAllPerSecond, kAllBurst};
  tessal::networking::InboundBudget sign_ins_per_host_{kSignInsPerHostPerSecond, kSignInsPerHostBurst};
  tessal::networking::InboundBudget sign_ins_{kSignInsPerSecond, kSignInsBurst};
  std::uint64_t dropped_ = 0;
};

}  // namespace game_server
