// One memory budget for everything a transport has accepted and not yet got
// rid of: commands queued for the task, reliable messages waiting for the send
// window, and reliable frames in flight until acknowledged.
//
// Every limit further down (commands, backlog per peer, streams per peer,
// peers) is generous on its own, and together they would multiply to
// gigabytes. So a send is admitted here, on the caller's thread, only when the
// destination peer and the whole transport still have room; otherwise the
// caller gets "send queue is full" at once, instead of a message that is
// accepted and later dropped. The task gives the room back as it sends
// unreliable messages and as reliable ones are acknowledged or given up.
#pragma once

#include <asio/ip/udp.hpp>
#include <cstddef>
#include <map>
#include <mutex>

namespace tessal_core::net {

// What one peer may hold: a few seconds of the heaviest game traffic (world
// snapshots to one player), far beyond what a connected player ever lags.
inline constexpr std::size_t kPeerSendBudget = 4u << 20;
// What one transport may hold in all: a busy server's worth of peers, each
// well behind, without letting a stalled crowd take the machine's memory.
inline constexpr std::size_t kTransportSendBudget = 64u << 20;

class SendBudget {
 public:
  using Peer = asio::ip::udp::endpoint;

  explicit SendBudget(std::size_t per_peer = kPeerSendBudget, std::size_t total = kTransportSendBudget)
      : per_peer_(per_peer), total_limit_(total) {}

  // Caller side: room for a command of `cost` bound for `peer`. False, taking
  // nothing, when the peer or the transport is full.
  bool reserve(const Peer& peer, std::size_t cost);
  // Caller side, broadcast: `cost` for every admitted peer, against the whole
  // transport only (each peer's own share is checked when the task fans out).
  bool reserve_broadcast(std::size_t cost, std::size_t& reserved);
  // Task side: a queued command was taken (its reservation ends).
  void release(const Peer& peer, std::size_t cost);
  void release_broadcast(std::size_t reserved);
  // Task side: whether `peer` has room for `cost` more held bytes.
  bool peer_has_room(const Peer& peer, std::size_t cost) const;
  // Task side: what the peer's reliability state holds now.
  void set_held(const Peer& peer, std::size_t bytes);
  // Task side: admitted peers, the fan-out a broadcast reserves for.
  void set_fanout(std::size_t peers);
  // Task side: the task ended; nothing it held counts any more.
  void clear_held();

  std::size_t total() const;

 private:
  struct Use {
    std::size_t queued = 0;
    std::size_t held = 0;
  };
  const std::size_t per_peer_;
  const std::size_t total_limit_;
  mutable std::mutex mutex_;
  std::map<Peer, Use> peers_;
  std::size_t total_ = 0;
  std::size_t fanout_ = 0;
};

}  // namespace tessal_core::net
