// The client variant of the transport task: one socket connected to one
// server, whose challenges it answers and whose welcome names the one server
// session it serves.
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/net/transport_log.hpp"
#include "tessal_core/src/net/transport_task.hpp"

namespace tessal_core::net {

ClientTask::ClientTask(asio::io_context& io, TaskShared shared, asio::ip::udp::endpoint server)
    : TransportTask(io, std::move(shared)),
      server_(server),
      server_text_(address_text(server)),
      link_(new_session_tag()) {
  link_.use_pool(&pool_);
}

bool is_connected_to_itself(int socket) {
  sockaddr_storage local{}, remote{};
  socklen_t local_size = sizeof(local), remote_size = sizeof(remote);
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
      ::getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &remote_size) != 0) {
    return false;  // not connected at all
  }
  return local_size == remote_size && std::memcmp(&local, &remote, local_size) == 0;
}

void ClientTask::start(bool in_callers_turn) {
  std::lock_guard turn(turn_);
  if (stopped_) return;
  const auto local = server_.address().is_v6() ? asio::ip::udp::endpoint(asio::ip::udp::v6(), 0)
                                               : asio::ip::udp::endpoint(asio::ip::udp::v4(), 0);
  for (int attempt = 1;; ++attempt) {
#ifdef __linux__
    // Opened with the system's own calls, outside the I/O runtime: a socket
    // that the program's polls serve from the start never enters the
    // reactor (registering it and taking it out again was a fifth of a
    // connect); the I/O thread registers it when it takes it over.
    const int socket = ::socket(local.protocol().family(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    auto failed = [&] {
      const std::error_code error(errno, std::system_category());
      if (socket >= 0) ::close(socket);
      return error;
    };
    if (socket < 0 || ::bind(socket, local.data(), static_cast<socklen_t>(local.size())) != 0) {
      transport_log()->error("Failed to bind client UDP socket: {}", failed().message());
      return abandon();
    }
    if (::connect(socket, server_.data(), static_cast<socklen_t>(server_.size())) != 0) {
      transport_log()->error("Failed to connect client socket to {}: {}", server_text_, failed().message());
      return abandon();
    }
    if (!is_connected_to_itself(socket)) {
      adopt_socket(socket);
      break;
    }
    ::close(socket);
#else
    std::error_code error;
    socket_.open(local.protocol(), error);
    if (!error) socket_.bind(local, error);
    if (error) {
      transport_log()->error("Failed to bind client UDP socket: {}", error.message());
      return abandon();
    }
    socket_.connect(server_, error);
    if (error) {
      transport_log()->error("Failed to connect client socket to {}: {}", server_text_, error.message());
      return abandon();
    }
    if (!is_connected_to_itself(static_cast<int>(socket_.native_handle()))) break;
    socket_.close(error);
#endif
    // The system gave this socket the port of a server on this host that
    // has not bound it yet: it would hear only its own frames, and keep the
    // server from binding. Another port is taken instead.
    if (attempt == kSelfConnectAttempts) {
      transport_log()->error(
          "Failed to connect client socket to {}: every local port given was the server's own", server_text_);
      return abandon();
    }
  }
  connected_socket_ = true;
  link_.set_last_heard(now());
  begin_serving(server_.protocol(), in_callers_turn);
}

void ClientTask::on_control(const TransportFrame& frame) {
  // Each names our session by its tag, which nobody off the path between us
  // and the server has seen: one naming another session is a stray or a
  // forgery.
  if (frame.sequence != link_.session_tag())
    return log_garbage(server_, "a handshake frame of another session");
  const double t = now();
  switch (control_kind(frame.flags)) {
    case ControlKind::kRefusal:
      // The server will not take this session: waiting for acknowledgements
      // that never come would only hide that for kGiveUpAfter.
      return give_up(refusal_text(frame.ack), 0);
    case ControlKind::kChallenge: {
      if (frame.channel != kWireVersion) {
        return give_up(fmt::format("the server speaks version {} of the network protocol, this client {}",
                                   frame.channel, kWireVersion),
                       0);
      }
      if (frame.ack == answered_cookie_ && t - answered_at_ <= link_.resend_wait()) return;
      answered_cookie_ = frame.ack;
      answered_at_ = t;
      std::vector<Datagram> out;
      out.push_back(pool_.take());
      // The server session it serves goes with the answer: should the
      // challenge come because our address changed on the way (a NAT that
      // rebound our port), it moves our session instead of starting one.
      encode_frame_into(make_answer(frame, link_.remote_tag()), out.back());
      // What we sent before the server admitted us was dropped unseen: it
      // goes again right behind the answer, so it is in one round trip on.
      link_.resend_all(t, out);
      send_to_server(out);
      return;
    }
    case ControlKind::kWelcome:
      // The server's sending session for ours, which began its streams for
      // us: the only one served from now on.
      if (link_.accept_remote_session(frame.ack, true)) {
        link_.set_last_heard(t);
        if (shared_.last_heard) shared_.last_heard->store(t);
      }
      return;
    default:
      return log_garbage(server_, "a handshake frame only a client sends");
  }
}

void ClientTask::farewell() {
  const auto served = link_.remote_tag();
  if (!served || !connected_socket_) return;
  Datagram bytes = pool_.take();
  encode_frame_into(make_close(link_.session_tag(), *served), bytes);
  outbox_add(server_, std::move(bytes));
}

void ClientTask::on_datagram(std::span<const std::uint8_t> bytes, const asio::ip::udp::endpoint&) {
  auto frame = decode_frame(bytes);
  if (!frame) return log_garbage(server_, "shorter than a frame header");
  if (control_kind(frame->flags) != ControlKind::kNone) return on_control(*frame);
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
  report_held();
  send_to_server(out);
  if (!delivered.empty()) push_deliveries(delivered, server_text_);
}

void ClientTask::send_to_server(std::vector<Datagram>& out) {
  if (out.empty()) return;
  sent_at_ = now();
  send_datagrams(out, server_);
}

void ClientTask::report_held() {
  if (link_.held_bytes() == held_reported_) return;
  held_reported_ = link_.held_bytes();
  budget_->set_held(server_, held_reported_);
}

void ClientTask::collect_acks() {
  std::vector<Datagram> out;
  link_.take_acks(out);
  if (!out.empty()) latest_ack_ = out.back();
  send_to_server(out);
}

void ClientTask::on_command(TransportCommand& command) {
  budget_->release(server_, command.reserved);
  std::vector<Datagram> out;
  if (!link_.send(command.channel, command.delivery, std::move(command.data), now(), out)) {
    return give_up("the send backlog is full", 1);  // the budget keeps this from happening
  }
  report_held();
  send_to_server(out);
}

void ClientTask::give_up(const std::string& reason, std::size_t extra_lost) {
  const std::size_t lost = link_.unacknowledged() + extra_lost;
  transport_log()->error("Connection to server {} lost: {}; {} reliable message(s) were not delivered",
                         server_text_, reason, lost);
  // Over before it is reported: whoever reads the notice (the engine then
  // publishes the loss) finds is_connected() false already.
  stop();
  shared_.notices->push(TransportNotice{server_text_, lost, reason});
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
  // Quiet while the server talks: the latest acknowledgement again (see
  // kKeepAliveAfter), which the server takes as a repeat, or, from an
  // address it does not know, as the sign of a session that moved.
  if (out.empty() && !latest_ack_.empty() && t - sent_at_ >= kKeepAliveAfter &&
      t - link_.last_heard() < kKeepAliveWhileHeard) {
    out.push_back(pool_.copy(latest_ack_));
  }
  send_to_server(out);
}

}  // namespace tessal_core::net
