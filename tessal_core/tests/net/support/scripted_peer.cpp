#include "scripted_peer.hpp"

#include <poll.h>

#include <array>
#include <chrono>

namespace tessal_core::net::testing {

ScriptedPeer::ScriptedPeer(std::uint16_t server_port, const char* host)
    : socket_(io_, asio::ip::udp::endpoint(asio::ip::make_address(host), 0)),
      server_(asio::ip::make_address("127.0.0.1"), server_port) {}

std::string ScriptedPeer::address() const {
  const auto local = socket_.local_endpoint();
  return local.address().to_string() + ":" + std::to_string(local.port());
}

void ScriptedPeer::send(const TransportFrame& frame) { socket_.send_to(asio::buffer(encode_frame(frame)), server_); }

void ScriptedPeer::send_data(std::uint32_t sequence, std::uint32_t tag, std::string payload, std::uint8_t flags,
                             std::uint8_t channel) {
  send(TransportFrame{std::move(payload), sequence, tag, channel, flags});
}

std::optional<TransportFrame> ScriptedPeer::receive(double seconds) {
  pollfd fd{socket_.native_handle(), POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(seconds * 1000)) <= 0) return std::nullopt;
  std::array<std::uint8_t, 2048> buffer{};
  const std::size_t n = socket_.receive_from(asio::buffer(buffer), last_sender_);
  return decode_frame(std::span<const std::uint8_t>(buffer.data(), n));
}

void ScriptedPeer::answer(const TransportFrame& frame) {
  socket_.send_to(asio::buffer(encode_frame(frame)), last_sender_);
}

std::optional<TransportFrame> ScriptedPeer::receive_data(double seconds) {
  while (auto frame = receive(seconds)) {
    if (classify(frame->flags) != FrameKind::kAck && control_kind(frame->flags) == ControlKind::kNone)
      return frame;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ScriptedPeer::join(std::uint32_t tag, const std::function<void()>& pump,
                                                double seconds) {
  // An empty unreliable frame: it earns the challenge, and it is delivered
  // by nobody since the session is not served yet.
  send_data(1, tag, "", flag::kUnreliable);
  refusal_.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool answered = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pump) pump();
    const auto frame = receive(pump ? 0.001 : 0.05);
    if (!frame || frame->sequence != tag) continue;
    if (!answered && control_kind(frame->flags) == ControlKind::kChallenge) {
      send(make_answer(*frame));
      answered = true;
    } else if (control_kind(frame->flags) == ControlKind::kWelcome) {
      return frame->ack;
    } else if (control_kind(frame->flags) == ControlKind::kRefusal) {
      refusal_ = frame;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tessal_core::net::testing
