// Who the server task keeps: proven sessions become players or guests,
// guests give way and are parked, forgotten sessions are remembered
// (server_task.hpp).
#include <spdlog/spdlog.h>

#include <algorithm>

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/net/server_task.hpp"
#include "tessal_core/src/net/transport_log.hpp"

namespace tessal_core::net {

bool ServerTask::session_over(const Endpoint& from, std::uint32_t tag, PeerIt it) const {
  if (it != peers_.end()) return it->second.link.is_retired(tag);
  const auto remembered = remembered_.find(from);
  if (remembered == remembered_.end()) return false;
  const PeerLink& link = remembered->second.link;
  return link.is_retired(tag) || (remembered->second.dead && link.remote_tag() == tag);
}

std::optional<RefusalReason> ServerTask::refusal_for(const Endpoint& address) {
  const auto host = per_host_.find(address.address());
  const bool host_full = host != per_host_.end() && host->second >= kMaxPeersPerHost;
  bool table_full = counted_peers() >= kMaxPeers;
  if (!host_full && guests_asked()) table_full = !make_guest_room(address);
  if (!table_full && !host_full) return std::nullopt;
  log_limited(peer_log_, now(), spdlog::level::warn, "Refusing {}: {}", address_text(address),
              host_full ? "its host already has the most peers one host may have" : "the peer table is full");
  return host_full ? RefusalReason::kHostFull : RefusalReason::kTableFull;
}

bool ServerTask::make_guest_room(const Endpoint& address) {
  const auto host = guests_per_host_.find(address.address());
  const SourceKey network = network_key(address.address());
  const auto net_count = guests_per_network_.find(network);
  const bool host_full = host != guests_per_host_.end() && host->second >= kMaxGuestsPerHost;
  const bool network_full = net_count != guests_per_network_.end() && net_count->second >= kMaxGuestsPerNetwork;
  const bool guests_full = guests_.size() >= kMaxGuests;
  // Guests have room of their own beside the players'.
  const bool table_full = counted_peers() >= kMaxPeers + kMaxGuests;
  if (!host_full && !network_full && !guests_full && !table_full) return true;
  if (guests_.empty()) return false;  // the table is full of players
  // Who gives way: the oldest guest of the newcomer's own host, else of its
  // own network, else of the network that holds the most guests.
  std::function<bool(const Endpoint&)> gives_way;
  if (host_full) {
    gives_way = [&](const Endpoint& e) { return e.address() == address.address(); };
  } else if (network_full) {
    gives_way = [&](const Endpoint& e) { return network_key(e.address()) == network; };
  } else {
    const auto busiest = std::max_element(guests_per_network_.begin(), guests_per_network_.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    const SourceKey crowded = busiest->first;
    gives_way = [crowded](const Endpoint& e) { return network_key(e.address()) == crowded; };
  }
  for (const auto& [admitted, endpoint] : guests_) {
    if (!gives_way(endpoint)) continue;
    park(peers_.find(endpoint), "it gave way to a new guest");
    return true;
  }
  return false;
}

void ServerTask::admit(const Endpoint& address, std::uint32_t tag) {
  if (unpark(address, tag, false)) return;
  if (const auto refused = refusal_for(address)) return send_control(address, make_refusal(tag, *refused));
  Peer& peer = insert_peer(address, take_link(address, tag));
  if (guests_asked()) {
    peer.player = false;
    count_guest(address, peer, +1);
  }
  send_welcome(address, peer);
}

PeerLink ServerTask::take_link(const Endpoint& address, std::uint32_t tag) {
  auto it = remembered_.find(address);
  if (it != remembered_.end() && !it->second.dead && !it->second.parked && it->second.link.remote_tag() == tag) {
    // Forgotten alive (evicted, or silent a while) and speaking again: its
    // streams go on where they were, so nothing it resends is delivered
    // twice. Its sending side was restarted when it was forgotten.
    PeerLink link = std::move(it->second.link);
    remembered_.erase(it);
    return link;
  }
  PeerLink fresh(new_session_tag());
  if (it != remembered_.end()) {
    it->second.link.copy_retired_tags_to(fresh);
    if (const auto old = it->second.link.remote_tag()) fresh.retire_remote_tag(*old);
    if (it->second.parked) end_parked(it, "a new session took its address");
  }
  fresh.accept_remote_session(tag, false);
  return fresh;
}

bool ServerTask::unpark(const Endpoint& address, std::uint32_t tag, bool as_player) {
  auto it = remembered_.find(address);
  if (it == remembered_.end() || !it->second.parked || it->second.link.remote_tag() != tag) return false;
  as_player = as_player || !guests_asked();  // guests no longer asked for
  if (!as_player && refusal_for(address)) {
    // No room even for it: it stays parked and tries again with its next frame.
    return true;
  }
  it = remembered_.find(address);  // making room may have changed the table
  if (it == remembered_.end() || !it->second.parked) return false;
  PeerLink link = std::move(it->second.link);
  const std::uint64_t session = it->second.session;
  remembered_.erase(it);
  Peer& peer = insert_peer(address, std::move(link), session);
  peer.player = as_player;
  if (!as_player) count_guest(address, peer, +1);
  // The same server session as before: the client goes on where it was, and
  // what it missed while parked goes out again now.
  send_welcome(address, peer);
  std::vector<Datagram> out;
  peer.link.resend_all(now(), out);
  send_to_peer(address, peer, out);
  return true;
}

ServerTask::Peer& ServerTask::insert_peer(const Endpoint& address, PeerLink link, std::uint64_t session) {
  link.set_last_heard(now());
  link.use_pool(&pool_);
  remembered_.erase(address);  // the retired tags, if any, went into the link
  if (session == 0) session = ++last_session_;
  auto [it, inserted] = peers_.try_emplace(address, Peer{std::move(link), address_text(address), session});
  if (inserted) ++per_host_[address.address()];
  it->second.admitted_at = now();
  sessions_[it->second.session] = address;
  by_server_tag_[it->second.link.session_tag()] = address;
  report_held(address, it->second);
  update_fanout();
  return it->second;
}

void ServerTask::count_guest(const Endpoint& address, Peer& peer, int change) {
  const auto host = address.address();
  const SourceKey network = network_key(host);
  if (change > 0) {
    guests_.insert({peer.admitted_at, address});
    ++guests_per_host_[host];
    ++guests_per_network_[network];
    return;
  }
  guests_.erase({peer.admitted_at, address});
  if (auto h = guests_per_host_.find(host); h != guests_per_host_.end() && --h->second == 0) guests_per_host_.erase(h);
  if (auto n = guests_per_network_.find(network); n != guests_per_network_.end() && --n->second == 0)
    guests_per_network_.erase(n);
}

void ServerTask::make_player(const Endpoint& address, std::uint64_t session) {
  const Endpoint where = current_address(address, session);
  auto it = peers_.find(where);
  if (it != peers_.end() && (session == 0 || it->second.session == session)) {
    if (it->second.player || it->second.leaving()) return;
    count_guest(where, it->second, -1);
    it->second.player = true;
    return;
  }
  auto parked = remembered_.find(where);
  if (parked != remembered_.end() && parked->second.parked && (session == 0 || parked->second.session == session)) {
    if (const auto tag = parked->second.link.remote_tag()) unpark(where, *tag, true);
  }
}

void ServerTask::send_away(PeerIt it) {
  unlist(it);
  it->second.leaving_until = now() + kLeavingLimit;
  ++leaving_;
  update_fanout();
}

void ServerTask::forget_left(double t) {
  if (leaving_ == 0) return;
  for (auto it = peers_.begin(); it != peers_.end();) {
    auto current = it++;
    const Peer& peer = current->second;
    if (peer.leaving() && (peer.link.in_flight() == 0 || t > peer.leaving_until)) forget(current, false);
  }
}

void ServerTask::park(PeerIt it, const char* why) {
  const Endpoint address = it->first;
  Peer& peer = it->second;
  transport_log()->debug("Setting guest {} aside: {}", peer.text, why);
  if (shared_.counters) shared_.counters->guests_parked.fetch_add(1, std::memory_order_relaxed);
  // What it is owed goes now; the rest of its state waits for it as it is.
  std::vector<Datagram> out;
  peer.link.take_acks(out);
  send_datagrams(out, address);
  PeerLink link = std::move(peer.link);
  const std::uint64_t session = peer.session;
  const std::size_t held = peer.held_reported;
  unlist(it);
  sessions_[session] = address;  // found again by its number
  peers_.erase(it);
  budget_->set_held(address, held);
  make_memory_room(address);
  remembered_.insert_or_assign(address, Remembered{std::move(link), false, now() + kSessionMemory, session, true});
  update_fanout();
}

bool ServerTask::send_to_parked(const Endpoint& to, const TransportCommand& command, std::string& payload) {
  auto it = remembered_.find(to);
  if (it == remembered_.end() || !it->second.parked) return false;
  if (command.session != 0 && it->second.session != command.session) return false;
  // Kept as if sent and lost on the way: it goes out again when the guest
  // comes back.
  std::vector<Datagram> unsent;
  PeerLink& link = it->second.link;
  if (!link.send(command.channel, command.delivery, std::move(payload), now(), unsent)) {
    end_parked(it, "its send backlog is full");
    return true;
  }
  budget_->set_held(to, link.held_bytes());
  return true;
}

void ServerTask::expire_guests(double t) {
  while (!guests_.empty() && t - guests_.begin()->first > kGuestLife) {
    park(peers_.find(guests_.begin()->second), "it did not sign in in time");
  }
}

void ServerTask::replace_session(PeerIt it, std::uint32_t tag) {
  Peer& peer = it->second;
  // Both ends start afresh: the old session's streams are over on both
  // sides, and what it left unacknowledged is reported as at a give-up.
  by_server_tag_.erase(peer.link.session_tag());
  sessions_.erase(peer.session);
  awaited_.erase(peer.session);
  const std::size_t lost = peer.link.restart_sending(new_session_tag());
  peer.link.discard_owed_acks();
  peer.link.accept_remote_session(tag, false);
  log_limited(peer_log_, now(), spdlog::level::warn,
              "Peer {} started a new session; {} reliable message(s) of the old one were not delivered",
              peer.text, lost);
  shared_.notices->push(TransportNotice{peer.text, lost, "it started a new session", peer.session});
  if (!peer.player) count_guest(it->first, peer, -1);
  peer.session = ++last_session_;
  peer.welcomed_at = -1e300;
  peer.held_reported = 0;
  peer.admitted_at = now();
  if (guests_asked()) {
    peer.player = false;  // a new session signs in anew
    count_guest(it->first, peer, +1);
  }
  sessions_[peer.session] = it->first;
  by_server_tag_[peer.link.session_tag()] = it->first;
  budget_->set_held(it->first, 0);
}

void ServerTask::unlist(PeerIt it) {
  Peer& peer = it->second;
  if (peer.leaving()) {
    --leaving_;  // the rest went when it was sent away
    return;
  }
  if (!peer.player) count_guest(it->first, peer, -1);
  sessions_.erase(peer.session);
  by_server_tag_.erase(peer.link.session_tag());
  awaited_.erase(peer.session);
  auto host = per_host_.find(it->first.address());
  if (host != per_host_.end() && --host->second == 0) per_host_.erase(host);
}

void ServerTask::make_memory_room(const Endpoint& address) {
  if (remembered_.size() < kMaxRemembered || remembered_.contains(address)) return;
  auto oldest = std::min_element(remembered_.begin(), remembered_.end(),
                                 [](const auto& a, const auto& b) { return a.second.until < b.second.until; });
  if (oldest->second.parked) end_parked(oldest, "too many sessions were set aside");
  remembered_.erase(oldest);
}

void ServerTask::forget(PeerIt it, bool dead) {
  const Endpoint address = it->first;
  make_memory_room(address);
  unlist(it);
  it->second.link.restart_sending(new_session_tag());
  it->second.link.discard_owed_acks();
  remembered_.insert_or_assign(
      address, Remembered{std::move(it->second.link), dead, now() + kSessionMemory, it->second.session, false});
  peers_.erase(it);
  budget_->set_held(address, 0);
  update_fanout();
}

void ServerTask::give_up(PeerIt it, const std::string& reason, std::size_t extra_lost) {
  const std::size_t lost = it->second.link.unacknowledged() + extra_lost;
  transport_log()->warn("Gave up on peer {}: {}; {} reliable message(s) were not delivered", it->second.text,
                        reason, lost);
  shared_.notices->push(TransportNotice{it->second.text, lost, reason, it->second.session});
  forget(it, true);
}

void ServerTask::end_parked(std::map<Endpoint, Remembered>::iterator it, const char* why) {
  Remembered& r = it->second;
  const std::size_t lost = r.link.unacknowledged();
  // A stranger that went away is no news: a flood's end would be thousands.
  transport_log()->debug("Ended guest {}: {}", address_text(it->first), why);
  shared_.notices->push(TransportNotice{address_text(it->first), lost, why, r.session});
  sessions_.erase(r.session);
  budget_->set_held(it->first, 0);
  r.parked = false;
  r.link.restart_sending(new_session_tag());
}

void ServerTask::expire_remembered(double t) {
  for (auto it = remembered_.begin(); it != remembered_.end();) {
    auto current = it++;
    if (t <= current->second.until) continue;
    if (current->second.parked) end_parked(current, "it did not come back to sign in");
    remembered_.erase(current);
  }
}

}  // namespace tessal_core::net
