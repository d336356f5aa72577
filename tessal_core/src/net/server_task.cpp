// The server task's datagrams, commands and ticks (server_task.hpp); who
// becomes a peer is in server_admission.cpp, the handshake's answers and
// moves in server_moves.cpp, the last words in server_linger.cpp.
#include "tessal_core/src/net/server_task.hpp"

#include <spdlog/spdlog.h>

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/net/transport_log.hpp"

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
  report_drops(now(), true);
  peers_.clear();
  per_host_.clear();
  remembered_.clear();
  sessions_.clear();
  by_server_tag_.clear();
  guests_.clear();
  guests_per_host_.clear();
  guests_per_network_.clear();
  acks_owed_.clear();
  awaited_.clear();
  budget_->clear_held();
  if (linger_timer_) linger_timer_->cancel();
  if (auto done = std::exchange(linger_done_, nullptr)) done();
}

bool ServerTask::within_source_budget(const Endpoint& from, PeerIt it) {
  if (!guests_asked() || (it != peers_.end() && it->second.player)) return true;
  const double t = now();
  const auto& address = from.address();
  // The network pays first: a sender spread over its network's addresses
  // still spends one budget.
  if (network_budget_.admit(network_key(address), t) && host_budget_.admit(host_key(address), t)) return true;
  ++dropped_unreported_;
  last_dropped_ = from;
  if (shared_.counters) shared_.counters->over_budget.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void ServerTask::send_control(const Endpoint& to, const TransportFrame& frame) {
  Datagram bytes = pool_.take();
  encode_frame_into(frame, bytes);
  outbox_add(to, std::move(bytes));
}

void ServerTask::challenge(const TransportFrame& frame, const Endpoint& from, PeerIt it) {
  const std::uint32_t tag = frame.ack;
  // A session that was given up or replaced stays over: its frames get no
  // reply, so its end gives up too instead of coming back.
  if (session_over(from, tag, it)) return;
  send_control(from, make_challenge(tag, cookies_.make(from, tag, now())));
}

void ServerTask::send_welcome(const Endpoint& to, Peer& peer) {
  send_control(to, make_welcome(peer.link.remote_tag().value_or(0), peer.link.session_tag()));
  peer.welcomed_at = now();
}

void ServerTask::send_to_peer(const Endpoint& to, Peer& peer, std::vector<Datagram>& datagrams) {
  if (datagrams.empty()) return;
  // A lost welcome would leave the client ignoring everything we send: until
  // the client acknowledges something of our session, one goes ahead of
  // what we send it, at most every kMinResendInterval (for a client that
  // answers, a round trip's worth of 10-byte datagrams).
  if (!peer.link.session_confirmed() && now() - peer.welcomed_at >= kMinResendInterval)
    send_welcome(to, peer);
  send_datagrams(datagrams, to);
}

void ServerTask::report_held(const Endpoint& address, Peer& peer) {
  if (peer.link.held_bytes() == peer.held_reported) return;
  peer.held_reported = peer.link.held_bytes();
  budget_->set_held(address, peer.held_reported);
}

void ServerTask::update_fanout() { budget_->set_fanout(counted_peers()); }

void ServerTask::on_datagram(std::span<const std::uint8_t> bytes, const Endpoint& from) {
  auto it = peers_.find(from);
  // Before anything is decoded: what a sender that has not signed in may
  // cost is bounded by its address.
  if (!within_source_budget(from, it)) return;
  auto frame = decode_frame(bytes);
  if (!frame) return log_garbage(from, "shorter than a frame header");
  switch (control_kind(frame->flags)) {
    case ControlKind::kNone:
      break;
    case ControlKind::kAnswer:
      return on_answer(*frame, from);
    case ControlKind::kClose:
      return on_close(*frame, from);
    default:
      return log_garbage(from, "a handshake frame only a server sends");
  }
  const FrameKind kind = classify(frame->flags);
  if (it != peers_.end() && it->second.leaving() && kind != FrameKind::kAck) return;  // heard for acknowledgements only
  if (kind == FrameKind::kAck) {
    if (it == peers_.end()) return on_stray_ack(*frame, from);  // no reply, no state, unless it moved
  } else if (!is_acceptable_data_frame(*frame)) {
    return log_garbage(from, kind == FrameKind::kInvalid ? "invalid flags" : "oversize payload");
  } else if (frame->ack == 0) {
    // The wire before the handshake had no tags: such a peer learns why it
    // is not heard, in a reply no longer than its frame.
    log_limited(handshake_log_, now(), spdlog::level::warn,
                "Refusing {}: its frames carry no session tag (another version of the network protocol)",
                address_text(from));
    return send_control(from, make_refusal(0, RefusalReason::kVersion));
  } else if (it == peers_.end() || it->second.link.remote_tag() != frame->ack) {
    // Nothing of a session counts before it has proved itself at this
    // address: its frame is not delivered, acknowledged or kept, and costs
    // only the challenge.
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
  check_linger(from);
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

void ServerTask::send_message(const Endpoint& to, Peer& peer, const TransportCommand& command,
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

ServerTask::Endpoint ServerTask::current_address(const Endpoint& address, std::uint64_t session) const {
  if (session == 0) return address;
  const auto it = sessions_.find(session);
  return it == sessions_.end() ? address : it->second;
}

void ServerTask::on_command(TransportCommand& command) {
  const auto named = command.target ? parse_socket_address(*command.target) : std::nullopt;
  if (command.evict) {
    if (named) evict(*named, command.session, command.after_delivery);
    return;
  }
  if (command.make_player) {
    if (named) make_player(*named, command.session);
    return;
  }
  const std::size_t cost = message_cost(command.data.size());
  if (command.broadcast) {
    budget_->release_broadcast(command.reserved);
    std::vector<Endpoint> targets;
    for (auto& [address, peer] : peers_) {
      if (!peer.leaving()) targets.push_back(address);
    }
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
  if (!named) return;
  // The reservation was made under the address the program named.
  budget_->release(*named, command.reserved);
  const Endpoint target = current_address(*named, command.session);
  auto it = peers_.find(target);
  if (it == peers_.end() || it->second.leaving() ||
      (command.session != 0 && it->second.session != command.session)) {
    if (send_to_parked(target, command, command.data)) return;
    // Only a proven session is sent to: an address that never answered a
    // challenge (or whose session is over) gets nothing from us.
    if (!is_reliable(command.delivery)) return;
    std::uint64_t session = command.session;
    if (session == 0) {
      const auto remembered = remembered_.find(target);
      if (remembered != remembered_.end()) session = remembered->second.session;
    }
    return report_unsendable(target, session);
  }
  send_message(target, it->second, command, std::move(command.data));
}

void ServerTask::report_unsendable(const Endpoint& to, std::uint64_t session) {
  std::string text = address_text(to);
  log_limited(send_log_, now(), spdlog::level::warn, "Dropped a reliable message for {}: it is not connected",
              text);
  shared_.notices->push(TransportNotice{std::move(text), 1, "it is not connected", session});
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
  forget_left(t);
  expire_guests(t);
  expire_remembered(t);
  report_drops(t);
  settle_linger();
}

void ServerTask::report_drops(double t, bool now_or_never) {
  if (dropped_unreported_ == 0 && ignored_unreported_ == 0) return;
  if (!now_or_never && t - last_drop_report_ < kLogWindow) return;
  last_drop_report_ = t;
  if (dropped_unreported_ > 0) {
    transport_log()->warn(
        "Dropped {} datagram(s) unread from senders that have not signed in, over their address's budget "
        "(the latest from {})",
        dropped_unreported_, address_text(last_dropped_));
  }
  if (ignored_unreported_ > 0) {
    transport_log()->warn(
        "Ignored {} challenge answer(s) unchecked: their address had sent its budget of wrong ones (the latest "
        "from {})",
        ignored_unreported_, address_text(last_ignored_));
  }
  dropped_unreported_ = 0;
  ignored_unreported_ = 0;
}

void ServerTask::admit_player(const Endpoint& peer, std::uint64_t session) {
  std::lock_guard turn(turn_);
  make_player(peer, session);
}

void ServerTask::evict(const Endpoint& peer, std::uint64_t session, bool after_delivery) {
  std::lock_guard turn(turn_);
  const Endpoint where = current_address(peer, session);
  auto it = peers_.find(where);
  if (it != peers_.end() && (session == 0 || it->second.session == session)) {
    if (it->second.leaving()) {
      if (!after_delivery) forget(it, false);
    } else if (after_delivery && it->second.link.in_flight() > 0) {
      send_away(it);
    } else {
      forget(it, false);
    }
  } else if (auto parked = remembered_.find(where);
             parked != remembered_.end() && parked->second.parked &&
             (session == 0 || parked->second.session == session)) {
    // The program is done with it: an ordinary forgotten session from now on.
    parked->second.parked = false;
    parked->second.link.restart_sending(new_session_tag());
    sessions_.erase(parked->second.session);
    budget_->set_held(where, 0);
  }
  settle_linger();
}

}  // namespace tessal_core::net
