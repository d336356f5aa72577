// Budgets by source address that a flood cannot make grow: a fixed table of
// token buckets, each address mapped to one bucket by a keyed hash, so the
// memory is the same for one sender or a million forged ones, and a lookup is
// one hash and one array access (it runs for every datagram of a stranger).
//
// Two addresses may share a bucket; with the hash keyed by a secret drawn at
// start, nobody can aim a flood at another address's bucket, and a forged
// flood spread over every address would have to send table-size times the
// rate to empty a bucket it does not own. Pure logic: the caller passes the
// time. Not thread-safe (a server task uses it inside its turns).
#pragma once

#include <array>
#include <asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessal_core::net {

// The bytes a budget is kept for: a whole address, or its network.
struct SourceKey {
  std::array<std::uint8_t, 16> bytes{};
  bool v6 = false;
  friend bool operator==(const SourceKey&, const SourceKey&) = default;
};
// The sender's host address (every port of it together).
SourceKey host_key(const asio::ip::address& address);
// The network it belongs to: its /24 for IPv4, its /64 for IPv6 (what one
// household, one subscriber or one hosting customer is usually given, so a
// sender cannot spread over more addresses than that to get more budget).
SourceKey network_key(const asio::ip::address& address);

class SourceBudget {
 public:
  // `per_second` sustained, `burst` at once after a quiet while; `buckets`
  // entries (a power of two).
  SourceBudget(double per_second, double burst, std::size_t buckets);

  // Whether `key` has a token at `now` (monotonic seconds); takes it when
  // `take` is true.
  bool admit(const SourceKey& key, double now, bool take = true);
  // Takes one token of `key` if it has one (a cost found out after the
  // work it paid for, such as an answer that turned out wrong).
  void charge(const SourceKey& key, double now);

 private:
  struct Bucket {
    double tokens = 0;
    double last = -1e300;  // monotonic time of the last refill
  };
  Bucket& bucket(const SourceKey& key, double now);

  double per_second_;
  double burst_;
  std::uint64_t salt_[2]{};
  std::vector<Bucket> buckets_;
};

}  // namespace tessal_core::net
