// The server variant of the transport task: many peers on one bound socket.
#include <spdlog/spdlog.h>

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/net/transport_log.hpp"
#include "tessal_core/src/net/transport_task.hpp"

namespace tessal_core::net {

ServerTask::ServerTask(asio::io_context& io, TaskShared shared, asio::ip::udp::endpoint bind_address)
    : TransportTask(io, std::move(shared)), bind_address_(bind_address) {}

void ServerTask::start() {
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
  begin_serving();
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
  log_limited(peer_log_, now(), spdlog::level::warn, "Ignoring {}: {}", address_text(address),
              host_full ? "its host already has the most peers one host may have" : "the peer table is full");
  return host_full ? RefusalReason::kHostFull : RefusalReason::kTableFull;
}

PeerLink ServerTask::take_link(const asio::ip::udp::endpoint& address, bool& restored) {
  restored = false;
  auto it = remembered_.find(address);
  if (it == remembered_.end()) return PeerLink(new_session_tag());
  if (!it->second.dead) {
    restored = true;
    PeerLink link = std::move(it->second.link);
    remembered_.erase(it);
    return link;
  }
  PeerLink fresh(new_session_tag());
  if (auto tag = it->second.link.remote_tag()) fresh.retire_remote_tag(*tag);
  return fresh;
}

ServerTask::Peer& ServerTask::insert_peer(const asio::ip::udp::endpoint& address, PeerLink link,
                                          bool admitted) {
  link.set_last_heard(now());
  link.use_pool(&pool_);
  remembered_.erase(address);  // the retired tag, if any, went into the link
  auto [it, inserted] = peers_.try_emplace(address, Peer{std::move(link), address_text(address), admitted});
  if (inserted) ++per_host_[address.address()];
  if (admitted) update_fanout();
  return it->second;
}

void ServerTask::forget(std::map<asio::ip::udp::endpoint, Peer>::iterator it, bool dead) {
  const asio::ip::udp::endpoint address = it->first;
  if (remembered_.size() >= kMaxRemembered && !remembered_.contains(address)) {
    auto oldest = std::min_element(remembered_.begin(), remembered_.end(), [](const auto& a, const auto& b) {
      return a.second.until < b.second.until;
    });
    remembered_.erase(oldest);
  }
  it->second.link.restart_sending(new_session_tag());
  it->second.link.discard_owed_acks();
  remembered_.insert_or_assign(address, Remembered{std::move(it->second.link), dead, now() + kSessionMemory});
  auto host = per_host_.find(address.address());
  if (host != per_host_.end() && --host->second == 0) per_host_.erase(host);
  peers_.erase(it);
  budget_->set_held(address, 0);
  update_fanout();
}

void ServerTask::give_up(std::map<asio::ip::udp::endpoint, Peer>::iterator it, const std::string& reason,
                         std::size_t extra_lost) {
  const std::size_t lost = it->second.link.unacknowledged() + extra_lost;
  transport_log()->warn("Gave up on peer {}: {}; {} reliable message(s) were not delivered", it->second.text,
                        reason, lost);
  shared_.notices->push(TransportNotice{it->second.text, lost, reason});
  forget(it, true);
}

void ServerTask::update_fanout() {
  std::size_t admitted = 0;
  for (const auto& [address, peer] : peers_) admitted += peer.admitted ? 1 : 0;
  budget_->set_fanout(admitted);
}

void ServerTask::on_datagram(std::span<const std::uint8_t> bytes, const asio::ip::udp::endpoint& from) {
  auto frame = decode_frame(bytes);
  if (!frame) return log_garbage(from, "shorter than a frame header");
  auto it = peers_.find(from);
  const FrameKind kind = classify(frame->flags);
  if (kind == FrameKind::kAck) {
    if (it == peers_.end()) return;  // acknowledges nothing we know: no reply, no state
  } else if (!is_acceptable_data_frame(*frame)) {
    return log_garbage(from, kind == FrameKind::kInvalid ? "invalid flags" : "oversize payload");
  }

  std::vector<Datagram> out;
  std::vector<Delivery> delivered;
  Peer* peer = nullptr;
  if (it != peers_.end()) {
    peer = &it->second;
    peer->link.receive(std::move(*frame), now(), events_have_room(), out, delivered);
    if (!delivered.empty() && !peer->admitted) {
      peer->admitted = true;
      update_fanout();
    }
  } else {
    // A stranger becomes a peer only when its frame delivers a message; until
    // then it costs nothing and gets no reply. One that cannot be taken is
    // told so at once, rather than resending into silence until it gives up.
    if (const auto refused = refusal_for(from)) {
      Datagram refusal = encode_frame(make_refusal(*frame, *refused));
      outbox_add(from, std::move(refusal));
      return;
    }
    bool restored = false;
    PeerLink link = take_link(from, restored);
    if (!restored) link.set_last_heard(now());
    link.receive(std::move(*frame), now(), events_have_room(), out, delivered);
    if (delivered.empty()) {
      if (restored) {
        link.discard_owed_acks();
        remembered_.insert_or_assign(from, Remembered{std::move(link), false, now() + kSessionMemory});
      }
      if (link.take_invalid_count()) log_garbage(from, "payload is not UTF-8");
      return;
    }
    peer = &insert_peer(from, std::move(link), true);
  }
  log_invalid_payloads(peer->link, peer->text);
  budget_->set_held(from, peer->link.held_bytes());
  send_datagrams(out, from);
  if (!delivered.empty()) push_deliveries(delivered, peer->text);
  if (peer->link.acks_due() && !peer->owes_acks) {
    peer->owes_acks = true;
    acks_owed_.push_back(from);
  }
  check_linger();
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
  budget_->set_held(to, peer.link.held_bytes());
  send_datagrams(out, to);
}

void ServerTask::on_command(TransportCommand& command) {
  if (command.evict) {
    if (const auto target = command.target ? parse_socket_address(*command.target) : std::nullopt)
      evict(*target);
    return;
  }
  const std::size_t cost = message_cost(command.data.size());
  if (command.broadcast) {
    budget_->release_broadcast(command.reserved);
    std::vector<asio::ip::udp::endpoint> targets;
    for (auto& [address, peer] : peers_) {
      if (peer.admitted) targets.push_back(address);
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
  if (!command.target) return;
  const auto target = parse_socket_address(*command.target);
  if (!target) return;
  budget_->release(*target, command.reserved);
  auto it = peers_.find(*target);
  Peer* peer = nullptr;
  if (it != peers_.end()) {
    peer = &it->second;
  } else if (!refusal_for(*target)) {
    bool restored = false;
    peer = &insert_peer(*target, take_link(*target, restored), false);
  } else {
    if (is_reliable(command.delivery)) {
      shared_.notices->push(TransportNotice{address_text(*target), 1, "the peer table is full"});
    }
    return;
  }
  send_message(*target, *peer, command, std::move(command.data));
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
    send_datagrams(out, current->first);
  }
  for (auto it = remembered_.begin(); it != remembered_.end();) {
    it = t > it->second.until ? remembered_.erase(it) : std::next(it);
  }
}

void ServerTask::evict(const asio::ip::udp::endpoint& peer) {
  std::lock_guard turn(turn_);
  auto it = peers_.find(peer);
  if (it != peers_.end()) forget(it, false);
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
    send_datagrams(out, address);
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
