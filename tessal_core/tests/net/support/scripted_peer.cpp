#include "scripted_peer.hpp"

#include <poll.h>

#include <array>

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
    if (classify(frame->flags) != FrameKind::kAck) return frame;
  }
  return std::nullopt;
}

}  // namespace tessal_core::net::testing
