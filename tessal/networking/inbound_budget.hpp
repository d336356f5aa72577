// How many messages one peer may hand the server's loop per second, checked
// before a payload is parsed. Parsing and dispatching is the loop's cost, and
// the loop serves every player: one socket that sends tens of thousands of
// datagrams a second must not take it from the others. A peer over its budget
// loses the excess (it is misbehaving; no game client comes near the rate).
// Used by the loop thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessal::networking {

// Sustained messages per second a peer may send. A client sends a few dozen at
// most (steps, turns, shots, heartbeats); test scripts send bursts of a few
// hundred. Ten times the busiest client, a small share of what a loop under a
// sanitizer build parses in a second.
inline constexpr double kPeerMessagesPerSecond = 500.0;
// Messages a peer may send at once after a quiet while (a reconnect's replay,
// a scripted burst).
inline constexpr double kPeerMessageBurst = 1000.0;
// A peer unheard for this long is forgotten, so the table follows the live
// peers (it holds no more than the transport admits).
inline constexpr double kPeerBudgetIdleForget = 60.0;

class InboundBudget {
 public:
  explicit InboundBudget(double per_second = kPeerMessagesPerSecond, double burst = kPeerMessageBurst)
      : per_second_(per_second), burst_(burst) {}
  // True when `peer` may hand over one more message at `now` (monotonic
  // seconds); false when it has spent its budget.
  bool admit(std::string_view peer, double now);
  std::size_t tracked() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens;
    double last;
  };
  // Lets a lookup by string_view skip building a key for every message.
  struct PeerHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view peer) const { return std::hash<std::string_view>{}(peer); }
  };
  void forget_idle(double now);

  double per_second_;
  double burst_;
  std::unordered_map<std::string, Bucket, PeerHash, std::equal_to<>> buckets_;
  double last_sweep_ = 0.0;
};

}  // namespace tessal::networking
