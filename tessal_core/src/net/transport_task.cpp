#include "tessal_core/src/net/transport_task.hpp"

#include <asio/buffer.hpp>
#ifdef __linux__
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <asio/post.hpp>
#include <chrono>
#include <cstring>
#include <spdlog/spdlog.h>

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace tessal_core::net {

namespace {
const std::shared_ptr<spdlog::logger>& net_log() {
  static const auto logger = tessal_core::log::get("tessal_core.net");
  return logger;
}

// Writes one record unless `throttle` holds it back; a record that follows a
// held-back stretch says how many were held back, so nothing is hidden.
template <typename... Args>
void log_limited(LogThrottle& throttle, double now, spdlog::level::level_enum level,
                 fmt::format_string<Args...> format, Args&&... args) {
  std::size_t suppressed = 0;
  const bool allowed = throttle.allow(now, suppressed);
  if (suppressed > 0) net_log()->log(level, "({} similar records were suppressed)", suppressed);
  if (allowed) net_log()->log(level, format, std::forward<Args>(args)...);
}
}  // namespace

std::uint32_t new_session_tag() { return static_cast<std::uint32_t>(default_rng().randint(1, 0xFFFFFFFFLL)); }

// ---------------------------------------------------------------- common ----

struct TransportTask::ReceiveSlots {
  std::array<std::array<std::uint8_t, kReceiveSlotSize>, kReceiveBatch> data{};
#ifdef __linux__
  std::array<sockaddr_storage, kReceiveBatch> sources{};
  std::array<iovec, kReceiveBatch> vectors{};
  std::array<mmsghdr, kReceiveBatch> headers{};
#endif
};

TransportTask::TransportTask(asio::io_context& io, TaskShared shared)
    : socket_(io),
      budget_(std::make_shared<SendBudget>()),
      shared_(std::move(shared)),
      io_(io),
      timer_(io),
#ifndef __linux__
      buffer_(std::make_unique<std::array<std::uint8_t, kReceiveBufferSize>>()),
#endif
      slots_(std::make_unique<ReceiveSlots>()) {
}

TransportTask::~TransportTask() = default;

std::shared_ptr<CommandQueue> TransportTask::make_command_queue() {
  commands_ = std::make_shared<CommandQueue>();
  return commands_;
}

void TransportTask::send_queued() {
  std::unique_lock turn(turn_, std::try_to_lock);
  if (!turn.owns_lock()) {
    // The I/O thread is in a turn and may already have taken its batch.
    return post_drain();
  }
  drain_commands();
}

void TransportTask::post_drain() {
  if (drain_posted_.exchange(true)) return;  // a drain is already on its way
  asio::post(io_, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before the drain: a command queued after this point is either
    // taken by it or posts a drain of its own.
    self->drain_posted_ = false;
    std::lock_guard turn(self->turn_);
    self->drain_commands();
  });
}

namespace {
std::int64_t steady_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

bool TransportTask::caller_polling() const {
  const std::int64_t polled = caller_polled_.load(std::memory_order_relaxed);
  return polled != 0 && steady_nanoseconds() - polled < static_cast<std::int64_t>(kCallerPollWindow * 1e9);
}

void TransportTask::receive_waiting() {
  caller_polled_.store(steady_nanoseconds(), std::memory_order_relaxed);
  std::unique_lock turn(turn_, std::try_to_lock);
  // A running turn is reading already; what it delivers reaches the queue
  // when it ends.
  if (!turn.owns_lock() || stopped_ || !socket_ready()) return;
  // The reactor reports new arrivals only, so what a full batch left behind
  // is read by the I/O thread now rather than at the next arrival or poll.
  if (read_in_turn()) post_read();
}

bool TransportTask::read_in_turn() {
  bool more = false;
  guarded("receive", [&] { more = drain_socket(); });
  guarded("send", [&] { flush(); });
  return more;
}

void TransportTask::post_read() {
  asio::post(io_, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard turn(self->turn_);
    if (self->stopped_ || !self->socket_ready()) return;
    if (self->read_in_turn()) self->post_read();
  });
}

void TransportTask::begin_serving() {
  std::error_code ignored;
  socket_.set_option(asio::socket_base::receive_buffer_size(kSocketReceiveBuffer), ignored);
  if (shared_.port) {  // before the flag: whoever sees "running" can read the port
    std::error_code ignored;
    shared_.port->store(socket_.local_endpoint(ignored).port());
  }
  protocol_ = socket_.local_endpoint(ignored).protocol();
  shared_.flag->store(true);
  arm_timer();
  arm_receive(false);
  drain_commands();  // commands queued before the socket was ready
}

void TransportTask::stop() {
  std::lock_guard turn(turn_);
  if (stopped_) return;
  shared_.flag->store(false);
  if (shared_.port) shared_.port->store(0);
  abandon();
}

void TransportTask::abandon() {
  std::lock_guard turn(turn_);
  if (stopped_) return;
  stopped_ = true;
  if (commands_) commands_->close();
  std::error_code ignored;
  timer_.cancel();
  socket_.close(ignored);
#ifdef __linux__
  if (released_fd_ >= 0) ::close(released_fd_);
  released_fd_ = -1;
#endif
  on_stop();
}

void TransportTask::arm_receive(bool more_waiting) {
  listening_ = false;
  if (stopped_) return;
  listening_ = true;
  // The I/O thread waits for the socket to become readable and reads it
  // inside its turn, never before: a datagram taken off the socket outside
  // the turn could be overtaken by later ones that a poll reads meanwhile,
  // and a stranger's frame 2 handled before its frame 1 is dropped (it
  // admits nobody), which costs a resend.
  auto handler = [this, self = shared_from_this()](const std::error_code& error) {
    std::lock_guard turn(turn_);
    if (stopped_ || error == asio::error::operation_aborted) return;
    // A readiness error (for example the system reporting that an earlier
    // datagram was refused) is not fatal: the read takes it off the socket.
    const bool more = read_in_turn();
    // A program that polls busily reads the socket itself; the timer
    // listens again once it slows down.
    if (caller_polling()) {
      listening_ = false;
      release_socket();
      return;
    }
    arm_receive(more);
  };
  if (more_waiting) {
    // The reactor reports new arrivals only: what a full batch left behind
    // is read in a turn of its own, after the timers and commands had theirs.
    asio::post(io_, [handler = std::move(handler)]() mutable { handler(std::error_code()); });
  } else {
    socket_.async_wait(asio::socket_base::wait_read, std::move(handler));
  }
}

void TransportTask::release_socket() {
#ifdef __linux__
  if (released_fd_ >= 0 || stopped_) return;
  std::error_code error;
  const int fd = static_cast<int>(socket_.release(error));
  if (!error && fd >= 0) released_fd_ = fd;
#endif
}

void TransportTask::reclaim_socket() {
#ifdef __linux__
  if (released_fd_ < 0 || stopped_) return;
  std::error_code error;
  socket_.assign(protocol_, released_fd_, error);
  if (error) return;  // stays with the polls and the ticks; tried again next tick
  released_fd_ = -1;
#endif
}

bool TransportTask::drain_socket() {
#ifdef __linux__
  // recvmmsg: everything already waiting, up to kReceiveBatch datagrams, in
  // one system call instead of a readiness check and a read per datagram.
  ReceiveSlots& slots = *slots_;
  std::size_t taken = 0;
  bool failed_before = false;
  while (taken < kReceiveBatch && !stopped_) {
    const std::size_t count = kReceiveBatch - taken;
    for (std::size_t i = 0; i < count; ++i) {
      slots.vectors[i] = iovec{slots.data[i].data(), kReceiveSlotSize};
      slots.headers[i] = mmsghdr{};
      slots.headers[i].msg_hdr.msg_iov = &slots.vectors[i];
      slots.headers[i].msg_hdr.msg_iovlen = 1;
      if (!connected_socket_) {
        slots.headers[i].msg_hdr.msg_name = &slots.sources[i];
        slots.headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
      }
    }
    const int received =
        ::recvmmsg(socket_fd(), slots.headers.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && !failed_before) {
      // An error the system held for the socket (an earlier datagram was
      // refused): this call took it off, so the datagrams behind it are read
      // by the next. A second error in a row is the socket's own, not held.
      failed_before = true;
      continue;
    }
    failed_before = false;
    if (received <= 0) return false;  // nothing waiting
    for (std::size_t i = 0; i < static_cast<std::size_t>(received) && !stopped_; ++i) {
      const msghdr& header = slots.headers[i].msg_hdr;
      if (!connected_socket_) {
        if (header.msg_namelen > source_.capacity()) continue;  // not an IP sender
        std::memcpy(source_.data(), &slots.sources[i], header.msg_namelen);
        source_.resize(header.msg_namelen);
      }
      guarded("receive", [&] {
        on_datagram(std::span<const std::uint8_t>(slots.data[i].data(), slots.headers[i].msg_len), source_);
      });
    }
    taken += static_cast<std::size_t>(received);
    if (static_cast<std::size_t>(received) < count) return false;  // drained
  }
  return !stopped_;
#else
  for (std::size_t i = 0; i < kReceiveBatch && !stopped_; ++i) {
    std::error_code error;
    if (socket_.available(error) == 0 || error) return false;
    std::size_t size = 0;
    if (connected_socket_) {
      size = socket_.receive(asio::buffer(*buffer_), 0, error);
    } else {
      size = socket_.receive_from(asio::buffer(*buffer_), source_, 0, error);
    }
    if (error) return false;
    on_datagram(std::span<const std::uint8_t>(buffer_->data(), size), source_);
  }
  return !stopped_;
#endif
}

void TransportTask::arm_timer() {
  if (stopped_) return;
  timer_.expires_after(std::chrono::milliseconds(static_cast<int>(kTickInterval * 1000)));
  timer_.async_wait([this, self = shared_from_this()](const std::error_code& error) {
    std::lock_guard turn(turn_);
    if (stopped_ || error) return;
    if (!listening_) {
      // The socket is left to the program's polls; whatever they have not
      // read waits at most one tick.
      bool more = false;
      guarded("receive", [&] { more = drain_socket(); });
      if (!caller_polling()) {
        reclaim_socket();
        if (released_fd_ < 0) arm_receive(more);
      }
    }
    guarded("timer", [&] { on_tick(); });
    guarded("send", [&] { flush(); });
    arm_timer();
  });
}

void TransportTask::drain_commands() {
  if (stopped_ || !commands_ || !socket_ready()) return;
  std::vector<TransportCommand>& batch = command_batch_;
  batch.clear();
  const bool more = commands_->take(batch, kCommandBatch);
  for (auto& command : batch) guarded("send", [&] { on_command(command); });
  batch.clear();
  // The payload strings this task has finished with go back for the next sends.
  if (!pool_.texts().empty()) commands_->give_texts(pool_.texts());
  guarded("send", [&] { flush(); });
  if (more) post_drain();
}

template <typename Step>
void TransportTask::guarded(const char* what, Step&& step) {
  std::string error;
  try {
    step();
    return;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  // The fault may be the clock itself: reading it must not throw again here.
  double t = 0;
  try {
    t = now();
  } catch (...) {
  }
  log_limited(fault_log_, t, spdlog::level::err, "Transport {} handler failed: {}; carrying on", what, error);
}

void TransportTask::drain_all_commands() {
  if (stopped_ || !commands_) return;
  std::vector<TransportCommand> batch;
  while (!stopped_ && (commands_->take(batch, kCommandBatch) || !batch.empty())) {
    for (auto& command : batch) guarded("send", [&] { on_command(command); });
    batch.clear();
  }
}

void TransportTask::send_datagrams(std::vector<Datagram>& datagrams, const asio::ip::udp::endpoint& to) {
  for (Datagram& d : datagrams) outbox_.emplace_back(to, std::move(d));
  datagrams.clear();
}

void TransportTask::flush() {
  if (stopped_) {
    outbox_.clear();
    pending_events_.clear();
    return;
  }
  if (!pending_events_.empty()) shared_.events->push_all(pending_events_);
  collect_acks();
  if (outbox_.empty()) return;
#ifdef __linux__
  // sendmmsg: one system call for up to kSendBatch datagrams. The headers
  // are filled only as far as they are used: a lone datagram (a send on the
  // caller's thread) must not pay for clearing 64 of them.
  constexpr std::size_t kSendBatch = 64;
  std::array<mmsghdr, kSendBatch> headers;
  std::array<iovec, kSendBatch> vectors;
  std::size_t done = 0;
  while (done < outbox_.size()) {
    const std::size_t count = std::min(kSendBatch, outbox_.size() - done);
    for (std::size_t i = 0; i < count; ++i) {
      auto& [to, bytes] = outbox_[done + i];
      vectors[i] = iovec{bytes.data(), bytes.size()};
      headers[i] = mmsghdr{};
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      if (!connected_socket_) {
        headers[i].msg_hdr.msg_name = to.data();
        headers[i].msg_hdr.msg_namelen = static_cast<socklen_t>(to.size());
      }
    }
    const int sent = ::sendmmsg(socket_fd(), headers.data(), static_cast<unsigned>(count), 0);
    // On an error the first datagram is dropped and the rest tried again.
    done += sent > 0 ? static_cast<std::size_t>(sent) : 1;
  }
#else
  for (auto& [to, bytes] : outbox_) {
    std::error_code ignored;
    if (connected_socket_) {
      socket_.send(asio::buffer(bytes), 0, ignored);
    } else {
      socket_.send_to(asio::buffer(bytes), to, 0, ignored);
    }
  }
#endif
  for (auto& [to, bytes] : outbox_) pool_.give(std::move(bytes));
  outbox_.clear();
}

void TransportTask::push_deliveries(std::vector<Delivery>& delivered, const std::string& peer) {
  for (Delivery& d : delivered) pending_events_.push_back(TransportEvent{std::move(d.payload), peer, d.channel});
}

void TransportTask::log_garbage(const asio::ip::udp::endpoint& from, const char* what) {
  std::size_t suppressed = 0;
  const bool allowed = garbage_log_.allow(now(), suppressed);
  if (suppressed > 0)
    net_log()->warn("{} more malformed datagrams were dropped without a record", suppressed);
  if (allowed) net_log()->warn("Dropped malformed datagram from {}: {}", address_text(from), what);
}

void TransportTask::log_invalid_payloads(PeerLink& link, const std::string& peer) {
  if (const std::size_t n = link.take_invalid_count()) {
    log_limited(invalid_log_, now(), spdlog::level::warn,
                "Dropped {} reliable message(s) from {} whose payload is not UTF-8", n, peer);
  }
}

// ---------------------------------------------------------------- server ----

ServerTask::ServerTask(asio::io_context& io, TaskShared shared, asio::ip::udp::endpoint bind_address)
    : TransportTask(io, std::move(shared)), bind_address_(bind_address) {}

void ServerTask::start() {
  std::lock_guard turn(turn_);
  if (stopped_) return;
  std::error_code error;
  socket_.open(bind_address_.protocol(), error);
  if (!error) socket_.bind(bind_address_, error);
  if (error) {
    net_log()->error("Failed to bind server UDP socket on {}: {}", address_text(bind_address_),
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

bool ServerTask::has_room_for(const asio::ip::udp::endpoint& address) {
  const auto host = per_host_.find(address.address());
  const bool host_full = host != per_host_.end() && host->second >= kMaxPeersPerHost;
  if (peers_.size() < kMaxPeers && !host_full) return true;
  log_limited(peer_log_, now(), spdlog::level::warn, "Ignoring {}: {}", address_text(address),
              host_full ? "its host already has the most peers one host may have" : "the peer table is full");
  return false;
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

ServerTask::Peer& ServerTask::insert_peer(const asio::ip::udp::endpoint& address, PeerLink link, bool admitted) {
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
    auto oldest = std::min_element(remembered_.begin(), remembered_.end(),
                                   [](const auto& a, const auto& b) { return a.second.until < b.second.until; });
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
  net_log()->warn("Gave up on peer {}: {}; {} reliable message(s) were not delivered", it->second.text, reason,
                  lost);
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
    // then it costs nothing and gets no reply.
    if (!has_room_for(from)) return;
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
    if (const auto target = command.target ? parse_socket_address(*command.target) : std::nullopt) evict(*target);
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
  } else if (has_room_for(*target)) {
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
      net_log()->info("Forgetting peer {}: silent too long", current->second.text);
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

// ---------------------------------------------------------------- client ----

ClientTask::ClientTask(asio::io_context& io, TaskShared shared, asio::ip::udp::endpoint server)
    : TransportTask(io, std::move(shared)),
      server_(server),
      server_text_(address_text(server)),
      link_(new_session_tag(), false) {
  link_.use_pool(&pool_);
}

bool is_connected_to_itself(const asio::ip::udp::socket& socket) {
  std::error_code local_error, remote_error;
  const auto local = socket.local_endpoint(local_error);
  const auto remote = socket.remote_endpoint(remote_error);
  return !local_error && !remote_error && local == remote;
}

void ClientTask::start() {
  std::lock_guard turn(turn_);
  if (stopped_) return;
  const auto local = server_.address().is_v6() ? asio::ip::udp::endpoint(asio::ip::udp::v6(), 0)
                                               : asio::ip::udp::endpoint(asio::ip::udp::v4(), 0);
  for (int attempt = 1;; ++attempt) {
    std::error_code error;
    socket_.open(local.protocol(), error);
    if (!error) socket_.bind(local, error);
    if (error) {
      net_log()->error("Failed to bind client UDP socket: {}", error.message());
      return abandon();
    }
    socket_.connect(server_, error);
    if (error) {
      net_log()->error("Failed to connect client socket to {}: {}", server_text_, error.message());
      return abandon();
    }
    if (!is_connected_to_itself(socket_)) break;
    // The system gave this socket the port of a server on this host that
    // has not bound it yet: it would hear only its own frames, and keep the
    // server from binding. Another port is taken instead.
    if (attempt == kSelfConnectAttempts) {
      net_log()->error("Failed to connect client socket to {}: every local port given was the server's own",
                       server_text_);
      return abandon();
    }
    socket_.close(error);
  }
  connected_socket_ = true;
  link_.set_last_heard(now());
  begin_serving();
}

void ClientTask::on_datagram(std::span<const std::uint8_t> bytes, const asio::ip::udp::endpoint&) {
  auto frame = decode_frame(bytes);
  if (!frame) return log_garbage(server_, "shorter than a frame header");
  const FrameKind kind = classify(frame->flags);
  if (kind != FrameKind::kAck && !is_acceptable_data_frame(*frame)) {
    return log_garbage(server_, "invalid frame");
  }
  std::vector<Datagram> out;
  std::vector<Delivery> delivered;
  const double before = link_.last_heard();
  link_.receive(std::move(*frame), now(), events_have_room(), out, delivered);
  // The link moves its mark only for frames it accepted (right session,
  // right tag), so a stray or stale datagram never counts as the server.
  if (shared_.last_heard && link_.last_heard() != before) shared_.last_heard->store(link_.last_heard());
  log_invalid_payloads(link_, server_text_);
  budget_->set_held(server_, link_.held_bytes());
  send_datagrams(out, server_);
  if (!delivered.empty()) push_deliveries(delivered, server_text_);
}

void ClientTask::collect_acks() {
  std::vector<Datagram> out;
  link_.take_acks(out);
  send_datagrams(out, server_);
}

void ClientTask::on_command(TransportCommand& command) {
  budget_->release(server_, command.reserved);
  std::vector<Datagram> out;
  if (!link_.send(command.channel, command.delivery, std::move(command.data), now(), out)) {
    return give_up("the send backlog is full", 1);  // the budget keeps this from happening
  }
  budget_->set_held(server_, link_.held_bytes());
  send_datagrams(out, server_);
}

void ClientTask::give_up(const std::string& reason, std::size_t extra_lost) {
  const std::size_t lost = link_.unacknowledged() + extra_lost;
  net_log()->error("Connection to server {} lost: {}; {} reliable message(s) were not delivered", server_text_,
                   reason, lost);
  shared_.notices->push(TransportNotice{server_text_, lost, reason});
  stop();
}

void ClientTask::on_tick() {
  const double t = now();
  if (link_.expired(t)) {
    // Resending forever helps nobody, and starting a fresh session here
    // would leave the server's session running against forgotten state. The
    // connection is over: the program learns it and connects anew.
    return give_up("the server stopped acknowledging", 0);
  }
  std::vector<Datagram> out;
  link_.resend_due(t, out);
  send_datagrams(out, server_);
}

}  // namespace tessal_core::net
