/*
 * Counts accepted bytes per peer, as queued and held, and for the whole transport in total_.
 * Reservations are checked against the limits and end with the matching release, while set_held
 * records the peer's new figure without checking one. Entries with both counts at zero are erased,
 * so idle peers don't pile up.
 */
#include "tessal_core/src/net/send_budget.hpp"

namespace tessal_core::net {

bool SendBudget::reserve(const Peer& peer, std::size_t cost) {
  std::lock_guard lock(mutex_);
  if (total_ + cost > total_limit_) return false;
  auto& use = peers_[peer];
  if (use.queued + use.held + cost > per_peer_) {
    // The lookup above may have just created this entry, and a refused peer must not leave an
    // empty one.
    if (use.queued == 0 && use.held == 0) peers_.erase(peer);
    return false;
  }
  use.queued += cost;
  total_ += cost;
  return true;
}

bool SendBudget::reserve_broadcast(std::size_t cost, std::size_t& reserved) {
  std::lock_guard lock(mutex_);
  // A fan-out of 0 counts as one peer: cost 100 reserves 100, and 500 with five peers. The caller
  // hands this figure to release_broadcast, as fanout_ may have changed by then.
  reserved = cost * (fanout_ > 0 ? fanout_ : 1);
  if (total_ + reserved > total_limit_) return false;
  total_ += reserved;
  return true;
}

void SendBudget::release(const Peer& peer, std::size_t cost) {
  std::lock_guard lock(mutex_);
  auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  // Capped at what is queued, so neither unsigned count is lowered by more than this peer
  // reserved.
  const std::size_t taken = std::min(cost, it->second.queued);
  it->second.queued -= taken;
  total_ -= taken;
  if (it->second.queued == 0 && it->second.held == 0) peers_.erase(it);
}

void SendBudget::release_broadcast(std::size_t reserved) {
  std::lock_guard lock(mutex_);
  total_ -= std::min(reserved, total_);
}

bool SendBudget::peer_has_room(const Peer& peer, std::size_t cost) const {
  std::lock_guard lock(mutex_);
  if (total_ + cost > total_limit_) return false;
  auto it = peers_.find(peer);
  return it == peers_.end() || it->second.queued + it->second.held + cost <= per_peer_;
}

void SendBudget::set_held(const Peer& peer, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  auto it = peers_.find(peer);
  if (it == peers_.end()) {
    if (bytes == 0) return;
    it = peers_.emplace(peer, Use{}).first;
  }
  total_ = total_ - it->second.held + bytes;
  it->second.held = bytes;
  if (it->second.queued == 0 && it->second.held == 0) peers_.erase(it);
}

void SendBudget::set_fanout(std::size_t peers) {
  std::lock_guard lock(mutex_);
  fanout_ = peers;
}

void SendBudget::clear_held() {
  std::lock_guard lock(mutex_);
  for (auto it = peers_.begin(); it != peers_.end();) {
    total_ -= it->second.held;
    it->second.held = 0;
    it = it->second.queued == 0 ? peers_.erase(it) : std::next(it);
  }
}

std::size_t SendBudget::total() const {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace tessal_core::net
