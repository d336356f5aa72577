// The server variant of the transport task: many peers on one bound socket,
// each a session that proved it receives at its address (the handshake,
// frame.hpp and transport_task.hpp).
#include <spdlog/spdlog.h>

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/net/transport_log.hpp"
#include "tessal_core/src/net/transport_task.hpp"

namespace tessal_core::net {

ServerTask::ServerTask(asio::io_context& io, TaskShared shared, asio::ip::udp::endpoint bind_address)
    : TransportTask(io, std::move(shared)), bind_address_(bind_address) {}

void ServerTask::start(bool in_callers_turn) {
  std::lock_guard turn(turn_);
  if (stopped_) return;
  std::error_code error;
  socket_.open(bind_address_.protocol(), error);
  if (!error) socket_.bind(bind_address_, error);
  if (error) {
    transport_log()->error("Failed to bind server UDP socket on {}: {}", address_text(bind_address_),
                           error.message());
    abandon();  // the flag stays as it was
    return;
  }
  begin_serving(bind_address_.protocol(), in_callers_turn);
}

void ServerTask::on_stop() {
  peers_.clear();
  per_host_.clear();
  remembered_.clear();
  acks_owed_.clear();
  budget_->clear_held();
  if (linger_timer_) linger_timer_->cancel();
  if (auto done = std::exchange(linger_done_, nullptr)) done();
}

std::optional<RefusalReason> ServerTask::refusal_for(const asio::ip::udp::endpoint& address) {
  const auto host = per_host_.find(address.address());
  const bool host_full = host != per_host_.end() && host->second >= kMaxPeersPerHost;
  if (peers_.size() < kMaxPeers && !host_full) return std::nullopt;
  log_limited(peer_log_, now(), spdlog::level::warn, "Refusing {}: {}", address_text(address),
              host_full ? "its host already has the most peers one host may have" : "the peer table is full");
  return host_full ? RefusalReason::kHostFull : RefusalReason::kTableFull;
}

bool ServerTask::session_over(const asio::ip::udp::endpoint& from, std::uint32_t tag, PeerIt it) const {
  if (it != peers_.end()) return it->second.link.is_retired(tag);
  const auto remembered = remembered_.find(from);
  if (remembered == remembered_.end()) return false;
  const PeerLink& link = remembered->second.link;
  return link.is_retired(tag) || (remembered->second.dead && link.remote_tag() == tag);
}

void ServerTask::challenge(const TransportFrame& frame, const asio::ip::udp::endpoint& from, PeerIt it) {
  const std::uint32_t tag = frame.ack;
  // A session that was given up or replaced stays over: its frames get no
  // reply, so its end gives up too instead of coming back.
  if (session_over(from, tag, it)) return;
  Datagram bytes = pool_.take();
  encode_frame_into(make_challenge(tag, cookies_.make(from, tag, now())), bytes);
  outbox_add(from, std::move(bytes));
}

void ServerTask::on_answer(const TransportFrame& frame, const asio::ip::udp::endpoint& from) {
  const std::uint32_t tag = frame.sequence;
  if (tag == 0 || !cookies_.valid(from, tag, frame.ack, now())) {
    return log_garbage(from, "an answer to no challenge of this server");
  }
  // From here on `from` has shown that it receives what is sent to it.
  if (frame.channel != kWireVersion) {
    log_limited(handshake_log_, now(), spdlog::level::warn,
                "Refusing {}: it speaks version {} of the network protocol, this server {}",
                address_text(from), frame.channel, kWireVersion);
    Datagram bytes = pool_.take();
    encode_frame_into(make_refusal(tag, RefusalReason::kVersion), bytes);
    outbox_add(from, std::move(bytes));
    return;
  }
  auto it = peers_.find(from);
  if (session_over(from, tag, it)) return;
  if (it != peers_.end()) {
    if (it->second.link.remote_tag() != tag) replace_session(it, tag);
    // A repeated answer means its welcome may have been lost: it goes again.
    send_welcome(from, it->second);
    return;
  }
  if (const auto refused = refusal_for(from)) {
    Datagram bytes = pool_.take();
    encode_frame_into(make_refusal(tag, *refused), bytes);
    outbox_add(from, std::move(bytes));
    return;
  }
  Peer& peer = insert_peer(from, take_link(from, tag));
  send_welcome(from, peer);
}

PeerLink ServerTask::take_link(const asio::ip::udp::endpoint& address, std::uint32_t tag) {
  auto it = remembered_.find(address);
  if (it != remembered_.end() && !it->second.dead && it->second.link.remote_tag() == tag) {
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
  }
  fresh.accept_remote_session(tag, false);
  return fresh;
}

void ServerTask::replace_session(PeerIt it, std::uint32_t tag) {
  Peer& peer = it->second;
  // Both ends start afresh: the old session's streams are over on both
  // sides, and what it left unacknowledged is reported as at a give-up.
  const std::size_t lost = peer.link.restart_sending(new_session_tag());
  peer.link.discard_owed_acks();
  peer.link.accept_remote_session(tag, false);
  log_limited(peer_log_, now(), spdlog::level::warn,
              "Peer {} started a new session; {} reliable message(s) of the old one were not delivered",
              peer.text, lost);
  shared_.notices->push(TransportNotice{peer.text, lost, "it started a new session", peer.session});
  peer.session = ++last_session_;
  peer.welcomed_at = -1e300;
  peer.held_reported = 0;
  budget_->set_held(it->first, 0);
}

ServerTask::Peer& ServerTask::insert_peer(const asio::ip::udp::endpoint& address, PeerLink link) {
  link.set_last_heard(now());
  link.use_pool(&pool_);
  remembered_.erase(address);  // the retired tags, if any, went into the link
  auto [it, inserted] =
      peers_.try_emplace(address, Peer{std::move(link), address_text(address), ++last_session_});
  if (inserted) ++per_host_[address.address()];
  update_fanout();
  return it->second;
}

void ServerTask::send_welcome(const asio::ip::udp::endpoint& to, Peer& peer) {
  Datagram bytes = pool_.take();
  encode_frame_into(make_welcome(peer.link.remote_tag().value_or(0), peer.link.session_tag()), bytes);
  outbox_add(to, std::move(bytes));
  peer.welcomed_at = now();
}

void ServerTask::send_to_peer(const asio::ip::udp::endpoint& to, Peer& peer,
                              std::vector<Datagram>& datagrams) {
  if (datagrams.empty()) return;
  // A lost welcome would leave the client ignoring everything we send: until
  // the client acknowledges something of our session, one goes ahead of
  // what we send it, at most every kMinResendInterval (for a client that
  // answers, a round trip's worth of 10-byte datagrams).
  if (!peer.link.session_confirmed() && now() - peer.welcomed_at >= kMinResendInterval)
    send_welcome(to, peer);
  send_datagrams(datagrams, to);
}

void ServerTask::forget(PeerIt it, bool dead) {
  const asio::ip::udp::endpoint address = it->first;
  if (remembered_.size() >= kMaxRemembered && !remembered_.contains(address)) {
    auto oldest = std::min_element(remembered_.begin(), remembered_.end(), [](const auto& a, const auto& b) {
      return a.second.until < b.second.until;
    });
    remembered_.erase(oldest);
  }
  it->second.link.restart_sending(new_session_tag());
  it->second.link.discard_owed_acks();
  remembered_.insert_or_assign(
      address, Remembered{std::move(it->second.link), dead, now() + kSessionMemory, it->second.session});
  auto host = per_host_.find(address.address());
  if (host != per_host_.end() && --host->second == 0) per_host_.erase(host);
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

void ServerTask::report_unsendable(const asio::ip::udp::endpoint& to, std::uint64_t session) {
  std::string text = address_text(to);
  log_limited(send_log_, now(), spdlog::level::warn, "Dropped a reliable message for {}: it is not connected",
              text);
  shared_.notices->push(TransportNotice{std::move(text), 1, "it is not connected", session});
}

void ServerTask::report_held(const asio::ip::udp::endpoint& address, Peer& peer) {
  if (peer.link.held_bytes() == peer.held_reported) return;
  peer.held_reported = peer.link.held_bytes();
  budget_->set_held(address, peer.held_reported);
}

void ServerTask::update_fanout() { budget_->set_fanout(peers_.size()); }

void ServerTask::on_datagram(std::span<const std::uint8_t> bytes, const asio::ip::udp::endpoint& from) {
  auto frame = decode_frame(bytes);
  if (!frame) return log_garbage(from, "shorter than a frame header");
  switch (control_kind(frame->flags)) {
    case ControlKind::kNone:
      break;
    case ControlKind::kAnswer:
      return on_answer(*frame, from);
    default:
      return log_garbage(from, "a handshake frame only a server sends");
  }
  auto it = peers_.find(from);
  const FrameKind kind = classify(frame->flags);
  if (kind == FrameKind::kAck) {
    if (it == peers_.end()) return;  // acknowledges nothing we know: no reply, no state
  } else if (!is_acceptable_data_frame(*frame)) {
    return log_garbage(from, kind == FrameKind::kInvalid ? "invalid flags" : "oversize payload");
  } else if (frame->ack == 0) {
    return log_garbage(from, "no session tag");
  } else if (it == peers_.end() || it->second.link.remote_tag() != frame->ack) {
    // Nothing of a session counts before it has proved itself: its frame
    // is not delivered, acknowledged or kept, and costs only the challenge.
    return challenge(*frame, from, it);
  }

  Peer& peer = it->second;
  std::vector<Datagram> out;
  std::vector<Delivery> delivered;
  peer.link.receive(std::move(*frame), now(), events_have_room(), out, delivered);
  log_invalid_payloads(peer.link, peer.text);
  report_held(from, peer);
  send_to_peer(from, peer, out);
  if (!delivered.empty()) push_deliveries(delivered, peer.text, peer.session);
  if (peer.link.acks_due() && !peer.owes_acks) {
    peer.owes_acks = true;
    acks_owed_.push_back(from);
  }
  check_linger();
}

bool ServerTask::owes_one_ack() const {
  if (acks_owed_.size() != 1) return false;
  const auto it = peers_.find(acks_owed_.front());
  return it != peers_.end() && it->second.link.acks_due_count() == 1;
}

void ServerTask::collect_acks() {
  std::vector<Datagram> out;
  for (const auto& address : acks_owed_) {
    auto it = peers_.find(address);
    if (it == peers_.end()) continue;  // forgotten during the turn
    it->second.owes_acks = false;
    it->second.link.take_acks(out);
    send_datagrams(out, address);
  }
  acks_owed_.clear();
}

void ServerTask::send_message(const asio::ip::udp::endpoint& to, Peer& peer, const TransportCommand& command,
                              std::string payload) {
  std::vector<Datagram> out;
  if (!peer.link.send(command.channel, command.delivery, std::move(payload), now(), out)) {
    // The budget keeps this from happening; should it, the stream would have
    // a hole, so the session ends loudly instead.
    give_up(peers_.find(to), "its send backlog is full", 1);
    return;
  }
  report_held(to, peer);
  send_to_peer(to, peer, out);
}

void ServerTask::on_command(TransportCommand& command) {
  if (command.evict) {
    if (const auto target = command.target ? parse_socket_address(*command.target) : std::nullopt)
      evict(*target, command.session);
    return;
  }
  const std::size_t cost = message_cost(command.data.size());
  if (command.broadcast) {
    budget_->release_broadcast(command.reserved);
    std::vector<asio::ip::udp::endpoint> targets;
    for (auto& [address, peer] : peers_) targets.push_back(address);
    for (const auto& address : targets) {
      auto it = peers_.find(address);
      if (it == peers_.end()) continue;
      if (is_reliable(command.delivery) && !budget_->peer_has_room(address, cost)) {
        give_up(it, "it fell behind by more than its send budget", 1);
        continue;
      }
      send_message(address, it->second, command, command.data);
    }
    return;
  }
  if (!command.target) return;
  const auto target = parse_socket_address(*command.target);
  if (!target) return;
  budget_->release(*target, command.reserved);
  auto it = peers_.find(*target);
  if (it == peers_.end() || (command.session != 0 && it->second.session != command.session)) {
    // Only a proven session is sent to: an address that never answered a
    // challenge (or whose session is over) gets nothing from us.
    if (!is_reliable(command.delivery)) return;
    std::uint64_t session = command.session;
    if (session == 0) {
      const auto remembered = remembered_.find(*target);
      if (remembered != remembered_.end()) session = remembered->second.session;
    }
    return report_unsendable(*target, session);
  }
  send_message(*target, it->second, command, std::move(command.data));
}

void ServerTask::on_tick() {
  const double t = now();
  for (auto it = peers_.begin(); it != peers_.end();) {
    auto current = it++;
    PeerLink& link = current->second.link;
    if (link.expired(t)) {
      give_up(current, "it stopped acknowledging", 0);
      continue;
    }
    if (t - link.last_heard() > kIdlePeerLimit) {
      transport_log()->info("Forgetting peer {}: silent too long", current->second.text);
      forget(current, false);
      continue;
    }
    std::vector<Datagram> out;
    link.resend_due(t, out);
    send_to_peer(current->first, current->second, out);
  }
  for (auto it = remembered_.begin(); it != remembered_.end();) {
    it = t > it->second.until ? remembered_.erase(it) : std::next(it);
  }
}

void ServerTask::evict(const asio::ip::udp::endpoint& peer, std::uint64_t session) {
  std::lock_guard turn(turn_);
  auto it = peers_.find(peer);
  if (it != peers_.end() && (session == 0 || it->second.session == session)) forget(it, false);
  check_linger();
}

void ServerTask::linger(double max_seconds, std::function<void()> done) {
  std::lock_guard turn(turn_);
  if (stopped_) {
    done();
    return;
  }
  linger_done_ = std::move(done);
  drain_all_commands();
  const double t = now();
  for (auto& [address, peer] : peers_) {
    std::vector<Datagram> out;
    peer.link.flush_backlog(t, out);
    send_to_peer(address, peer, out);
  }
  guarded("send", [&] { flush(); });
  linger_timer_ = std::make_unique<asio::steady_timer>(socket_.get_executor());
  linger_timer_->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(max_seconds)));
  linger_timer_->async_wait([this, self = shared_from_this()](const std::error_code& error) {
    std::lock_guard turn(turn_);
    if (!error) finish_linger();
  });
  check_linger();
}

void ServerTask::check_linger() {
  if (!linger_done_) return;
  for (const auto& [address, peer] : peers_) {
    if (peer.link.in_flight() > 0) return;
  }
  finish_linger();
}

void ServerTask::finish_linger() {
  if (!linger_done_ || stopped_) return;
  // stop() runs on_stop(), which calls the waiting owner back.
  stop();
}

}  // namespace tessal_core::net
