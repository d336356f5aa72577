// The server task's handshake answers, a session's move to a new address,
// and a client's close (server_task.hpp, frame.hpp).
#include <spdlog/spdlog.h>

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/net/server_task.hpp"
#include "tessal_core/src/net/transport_log.hpp"

namespace tessal_core::net {

void ServerTask::on_answer(const TransportFrame& frame, const Endpoint& from) {
  const std::uint32_t tag = frame.sequence;
  if (tag == 0) return log_garbage(from, "an answer to no challenge of this server");
  const double t = now();
  const SourceKey host = host_key(from.address());
  // Checking costs a keyed hash; guessing costs the guesser's address its
  // budget of wrong answers, and once that is spent nothing is checked.
  if (!wrong_answers_.admit(host, t, false)) {
    ++ignored_unreported_;
    last_ignored_ = from;
    if (shared_.counters) shared_.counters->answers_ignored.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (shared_.counters) shared_.counters->answers_checked.fetch_add(1, std::memory_order_relaxed);
  if (!cookies_.valid(from, tag, frame.ack, t)) {
    wrong_answers_.charge(host, t);
    return log_garbage(from, "an answer to no challenge of this server");
  }
  // From here on `from` has shown that it receives what is sent to it.
  if (frame.channel != kWireVersion) {
    log_limited(handshake_log_, t, spdlog::level::warn,
                "Refusing {}: it speaks version {} of the network protocol, this server {}", address_text(from),
                frame.channel, kWireVersion);
    return send_control(from, make_refusal(tag, RefusalReason::kVersion));
  }
  auto it = peers_.find(from);
  if (it != peers_.end() && it->second.leaving()) {
    if (it->second.link.remote_tag() == tag) return;  // sent away: it is heard for acknowledgements only
    forget(it, false);  // its address belongs to a new session now
    it = peers_.end();
  }
  if (session_over(from, tag, it)) return;
  const bool served_here = it != peers_.end() && it->second.link.remote_tag() == tag;
  if (const auto served = answer_served_tag(frame); served && !served_here) {
    const auto moving = by_server_tag_.find(*served);
    if (moving != by_server_tag_.end() && moving->second != from) {
      auto peer = peers_.find(moving->second);
      if (peer != peers_.end() && peer->second.link.remote_tag() == tag) return move_session(peer, from);
    }
    // It names no live session of this client. Coming back where its state
    // is kept (a parked guest, a forgotten session) it goes on below;
    // anything else is a guess and costs what a wrong cookie does (a client
    // whose session ended starts anew at that price once).
    const auto kept = remembered_.find(from);
    if (kept == remembered_.end() || kept->second.link.remote_tag() != tag) wrong_answers_.charge(host, t);
  }
  if (it != peers_.end()) {
    if (!served_here) replace_session(it, tag);
    // A repeated answer means its welcome may have been lost: it goes again.
    send_welcome(from, it->second);
    return;
  }
  admit(from, tag);
}

void ServerTask::move_session(PeerIt it, const Endpoint& to) {
  const Endpoint from = it->first;
  if (auto there = peers_.find(to); there != peers_.end()) {
    // The new address still holds another session: its client is not there
    // any more (its NAT handed the port on).
    give_up(there, "another session moved to its address", 0);
  }
  auto node = peers_.extract(it);
  Peer& before = node.mapped();
  if (!before.player) count_guest(from, before, -1);
  if (auto host = per_host_.find(from.address()); host != per_host_.end() && --host->second == 0) per_host_.erase(host);
  ++per_host_[to.address()];
  budget_->set_held(from, 0);
  node.key() = to;
  before.text = address_text(to);
  before.held_reported = 0;
  Peer& peer = peers_.insert(std::move(node)).position->second;
  if (!peer.player) count_guest(to, peer, +1);
  sessions_[peer.session] = to;
  by_server_tag_[peer.link.session_tag()] = to;
  for (auto& owed : acks_owed_) {
    if (owed == from) owed = to;
  }
  report_held(to, peer);
  // The old address's frames are ignored from now on: whatever still comes
  // from there is a straggler of the old path, or a forgery.
  make_memory_room(from);
  PeerLink moved_away(new_session_tag());
  moved_away.accept_remote_session(*peer.link.remote_tag(), false);
  remembered_.insert_or_assign(
      from, Remembered{std::move(moved_away), true, now() + kMovedAwayMemory, peer.session, false});
  if (shared_.counters) shared_.counters->moves.fetch_add(1, std::memory_order_relaxed);
  const std::string old_text = address_text(from);
  log_limited(move_log_, now(), spdlog::level::info, "Peer {} moved to {}", old_text, peer.text);
  TransportNotice notice{peer.text, 0, "it moved to another address", peer.session};
  notice.kind = NoticeKind::kMoved;
  notice.moved_from = old_text;
  shared_.notices->push(std::move(notice));
  // The same server session as before; what went to the old address since
  // the client left it was lost on the way and goes again now.
  send_welcome(to, peer);
  std::vector<Datagram> out;
  peer.link.resend_all(now(), out);
  send_to_peer(to, peer, out);
}

void ServerTask::on_stray_ack(const TransportFrame& frame, const Endpoint& from) {
  // Its sequence field names the server session it acknowledges.
  const auto moving = by_server_tag_.find(frame.sequence);
  if (moving == by_server_tag_.end()) return;
  auto it = peers_.find(moving->second);
  if (it == peers_.end()) return;
  Peer& peer = it->second;
  const auto tag = peer.link.remote_tag();
  if (!tag || session_over(from, *tag, peers_.end())) return;
  // A client that only listens (a match streaming to it) moves at its
  // first acknowledgement from the new address: it is challenged there, at
  // most once per resend interval however fast it acknowledges.
  const double t = now();
  if (t - peer.challenged_at < kMinResendInterval) return;
  peer.challenged_at = t;
  send_control(from, make_challenge(*tag, cookies_.make(from, *tag, t)));
}

void ServerTask::on_close(const TransportFrame& frame, const Endpoint& from) {
  auto it = peers_.find(from);
  if (it != peers_.end()) {
    Peer& peer = it->second;
    if (peer.link.remote_tag() != frame.sequence || peer.link.session_tag() != frame.ack) return;
    transport_log()->debug("Peer {} closed its session", peer.text);
    TransportNotice notice{peer.text, peer.link.unacknowledged(), "it closed the connection", peer.session};
    notice.kind = NoticeKind::kClosed;
    shared_.notices->push(std::move(notice));
    forget(it, true);
    return settle_linger();
  }
  auto parked = remembered_.find(from);
  if (parked != remembered_.end() && parked->second.parked && parked->second.link.remote_tag() == frame.sequence &&
      parked->second.link.session_tag() == frame.ack) {
    end_parked(parked, "it closed the connection");
    parked->second.dead = true;
  }
}

}  // namespace tessal_core::net
