#include "tessal_core/src/net/transport_task.hpp"

#include <asio/buffer.hpp>
#ifdef __linux__
#include <sys/socket.h>
#endif
#include <asio/post.hpp>
#include <cstring>

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace tessal_core::net {

namespace {
const std::shared_ptr<spdlog::logger>& net_log() {
  static const auto logger = tessal_core::log::get("tessal_core.net");
  return logger;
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
      shared_(std::move(shared)),
      io_(io),
      timer_(io),
      buffer_(std::make_unique<std::array<std::uint8_t, kReceiveBufferSize>>()),
      slots_(std::make_unique<ReceiveSlots>()) {
  buffer_->fill(0);
}

TransportTask::~TransportTask() = default;

std::shared_ptr<CommandQueue> TransportTask::make_command_queue() {
  std::weak_ptr<TransportTask> weak = weak_from_this();
  asio::io_context* io = &io_;
  commands_ = std::make_shared<CommandQueue>([weak, io] {
    asio::post(*io, [weak] {
      if (auto self = weak.lock()) self->drain_commands();
    });
  });
  return commands_;
}

void TransportTask::begin_serving() {
  std::error_code ignored;
  socket_.set_option(asio::socket_base::receive_buffer_size(kSocketReceiveBuffer), ignored);
  if (shared_.port) {  // before the flag: whoever sees "running" can read the port
    std::error_code ignored;
    shared_.port->store(socket_.local_endpoint(ignored).port());
  }
  shared_.flag->store(true);
  arm_timer();
  arm_receive();
  drain_commands();  // commands queued before the socket was ready
}

void TransportTask::stop() {
  if (stopped_) return;
  shared_.flag->store(false);
  if (shared_.port) shared_.port->store(0);
  abandon();
}

void TransportTask::abandon() {
  if (stopped_) return;
  stopped_ = true;
  if (commands_) commands_->close();
  std::error_code ignored;
  timer_.cancel();
  socket_.close(ignored);
  on_stop();
}

void TransportTask::arm_receive() {
  if (stopped_) return;
  auto self = shared_from_this();
  auto handler = [this, self](const std::error_code& error, std::size_t size) {
    if (stopped_) return;
    // A failed receive (for example the system reporting that an earlier
    // datagram was refused) is not fatal: read on.
    if (!error) {
      on_datagram(std::span<const std::uint8_t>(buffer_->data(), size), source_);
      drain_socket();
      flush();
    }
    arm_receive();
  };
  if (connected_socket_) {
    socket_.async_receive(asio::buffer(*buffer_), std::move(handler));
  } else {
    socket_.async_receive_from(asio::buffer(*buffer_), source_, std::move(handler));
  }
}

void TransportTask::drain_socket() {
#ifdef __linux__
  // recvmmsg: everything already waiting, up to kReceiveBatch datagrams, in
  // one system call instead of a readiness check and a read per datagram.
  ReceiveSlots& slots = *slots_;
  std::size_t taken = 0;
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
        ::recvmmsg(socket_.native_handle(), slots.headers.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    // Nothing waiting, or an error that the next asynchronous read reports.
    if (received <= 0) return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(received) && !stopped_; ++i) {
      const msghdr& header = slots.headers[i].msg_hdr;
      if (!connected_socket_) {
        if (header.msg_namelen > source_.capacity()) continue;  // not an IP sender
        std::memcpy(source_.data(), &slots.sources[i], header.msg_namelen);
        source_.resize(header.msg_namelen);
      }
      on_datagram(std::span<const std::uint8_t>(slots.data[i].data(), slots.headers[i].msg_len), source_);
    }
    taken += static_cast<std::size_t>(received);
    if (static_cast<std::size_t>(received) < count) return;  // drained
  }
#else
  for (std::size_t i = 0; i < kReceiveBatch && !stopped_; ++i) {
    std::error_code error;
    if (socket_.available(error) == 0 || error) return;
    std::size_t size = 0;
    if (connected_socket_) {
      size = socket_.receive(asio::buffer(*buffer_), 0, error);
    } else {
      size = socket_.receive_from(asio::buffer(*buffer_), source_, 0, error);
    }
    if (error) return;
    on_datagram(std::span<const std::uint8_t>(buffer_->data(), size), source_);
  }
#endif
}

void TransportTask::arm_timer() {
  if (stopped_) return;
  timer_.expires_after(std::chrono::milliseconds(static_cast<int>(kTickInterval * 1000)));
  timer_.async_wait([this, self = shared_from_this()](const std::error_code& error) {
    if (stopped_ || error) return;
    on_tick();
    flush();
    arm_timer();
  });
}

void TransportTask::drain_commands() {
  if (stopped_ || !commands_ || !socket_.is_open()) return;
  std::vector<TransportCommand> batch;
  const bool more = commands_->take(batch, kCommandBatch);
  for (auto& command : batch) on_command(command);
  flush();
  if (more) {
    asio::post(io_, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->drain_commands();
    });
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
#ifdef __linux__
  // sendmmsg: one system call for up to kSendBatch datagrams.
  constexpr std::size_t kSendBatch = 64;
  std::array<mmsghdr, kSendBatch> headers{};
  std::array<iovec, kSendBatch> vectors{};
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
    const int sent = ::sendmmsg(socket_.native_handle(), headers.data(), static_cast<unsigned>(count), 0);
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

// ---------------------------------------------------------------- server ----

ServerTask::ServerTask(asio::io_context& io, TaskShared shared, asio::ip::udp::endpoint bind_address)
    : TransportTask(io, std::move(shared)), bind_address_(bind_address) {}

void ServerTask::start() {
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

ServerTask::Peer* ServerTask::add_peer(const asio::ip::udp::endpoint& address) {
  if (peers_.size() >= kMaxPeers) {
    std::size_t suppressed = 0;
    if (peer_log_.allow(now(), suppressed)) {
      net_log()->warn("Ignoring {}: already serving {} peers", address_text(address), kMaxPeers);
    }
    return nullptr;
  }
  auto [it, inserted] = peers_.try_emplace(address, Peer{PeerLink(new_session_tag()), address_text(address)});
  it->second.link.set_last_heard(now());
  return &it->second;
}

void ServerTask::on_datagram(std::span<const std::uint8_t> bytes, const asio::ip::udp::endpoint& from) {
  auto frame = decode_frame(bytes);
  if (!frame) return log_garbage(from, "shorter than a frame header");
  auto it = peers_.find(from);
  const FrameKind kind = classify(frame->flags);
  if (kind == FrameKind::kAck) {
    if (it == peers_.end()) return;  // acknowledges nothing we know: no reply, no state
  } else if (!is_acceptable_data_frame(*frame)) {
    return log_garbage(from, kind == FrameKind::kInvalid               ? "invalid flags"
                             : frame->payload.size() > kMaxPayloadSize ? "oversize payload"
                                                                       : "payload is not UTF-8");
  }
  Peer* peer = it == peers_.end() ? add_peer(from) : &it->second;
  if (!peer) return;
  if (kind != FrameKind::kAck) peer->admitted = true;

  std::vector<Datagram> out;
  std::vector<Delivery> delivered;
  peer->link.receive(std::move(*frame), now(), events_have_room(), out, delivered);
  send_datagrams(out, from);
  if (!delivered.empty()) push_deliveries(delivered, peer->text);
  if (peer->link.acks_due() && !peer->owes_acks) {
    peer->owes_acks = true;
    acks_owed_.push_back(from);
  }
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

void ServerTask::send_message(const asio::ip::udp::endpoint& to, Peer& peer,
                              const TransportCommand& command) {
  std::vector<Datagram> out;
  if (!peer.link.send(command.channel, command.delivery, command.data, now(), out)) {
    std::size_t suppressed = 0;
    if (peer_log_.allow(now(), suppressed)) {
      net_log()->warn("Send backlog for {} is full; message dropped", address_text(to));
    }
  }
  send_datagrams(out, to);
}

void ServerTask::on_command(TransportCommand& command) {
  if (command.broadcast) {
    std::vector<asio::ip::udp::endpoint> targets;
    for (auto& [address, peer] : peers_) {
      if (peer.admitted) targets.push_back(address);
    }
    for (const auto& address : targets) send_message(address, peers_.at(address), command);
    return;
  }
  if (!command.target) return;
  const auto target = parse_socket_address(*command.target);
  if (!target) return;
  auto it = peers_.find(*target);
  Peer* peer = it == peers_.end() ? add_peer(*target) : &it->second;
  if (peer) send_message(*target, *peer, command);
}

void ServerTask::on_tick() {
  const double t = now();
  for (auto it = peers_.begin(); it != peers_.end();) {
    PeerLink& link = it->second.link;
    const bool silent = t - link.last_heard() > kIdlePeerLimit;
    if (link.expired(t) || silent) {
      net_log()->info("Forgetting peer {}: {}", address_text(it->first),
                      silent ? "silent too long" : "stopped acknowledging");
      it = peers_.erase(it);
      continue;
    }
    std::vector<Datagram> out;
    link.resend_due(t, out);
    send_datagrams(out, it->first);
    ++it;
  }
}

void ServerTask::evict(const asio::ip::udp::endpoint& peer) { peers_.erase(peer); }

// ---------------------------------------------------------------- client ----

ClientTask::ClientTask(asio::io_context& io, TaskShared shared, asio::ip::udp::endpoint server)
    : TransportTask(io, std::move(shared)),
      server_(server),
      server_text_(address_text(server)),
      link_(new_session_tag()) {}

void ClientTask::start() {
  if (stopped_) return;
  std::error_code error;
  const auto local = server_.address().is_v6() ? asio::ip::udp::endpoint(asio::ip::udp::v6(), 0)
                                               : asio::ip::udp::endpoint(asio::ip::udp::v4(), 0);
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
  link_.receive(std::move(*frame), now(), events_have_room(), out, delivered);
  send_datagrams(out, server_);
  if (!delivered.empty()) push_deliveries(delivered, server_text_);
}

void ClientTask::collect_acks() {
  std::vector<Datagram> out;
  link_.take_acks(out);
  send_datagrams(out, server_);
}

void ClientTask::on_command(TransportCommand& command) {
  std::vector<Datagram> out;
  if (!link_.send(command.channel, command.delivery, std::move(command.data), now(), out)) {
    std::size_t suppressed = 0;
    if (backlog_log_.allow(now(), suppressed)) net_log()->warn("Send backlog is full; message dropped");
  }
  send_datagrams(out, server_);
}

void ClientTask::on_tick() {
  const double t = now();
  if (link_.expired(t)) {
    // The server has not acknowledged anything for kGiveUpAfter: drop what it
    // never took and start a fresh session, which the server recognises by
    // the new tag, instead of resending forever.
    net_log()->warn("Server {} stopped acknowledging; starting a fresh session", server_text_);
    link_ = PeerLink(new_session_tag());
    link_.set_last_heard(t);
    return;
  }
  std::vector<Datagram> out;
  link_.resend_due(t, out);
  send_datagrams(out, server_);
}

}  // namespace tessal_core::net
