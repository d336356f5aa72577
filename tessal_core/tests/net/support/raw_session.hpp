// A raw UDP socket proving a transport session as a client does: its first
// frame, the challenge it earns answered, the welcome read. For tests that
// write the wire themselves (hostile senders, floods); header-only, so the
// engine's and the server's tests share it.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "tessal_core/src/net/frame.hpp"

namespace tessal_core::net::testing {

// True once the server has welcomed session `tag` of socket `fd`, false
// after `wait_seconds` without the welcome. Frames of other sessions that
// reach the socket meanwhile are passed over. The socket may be blocking or
// not.
inline bool join_session(int fd, const sockaddr* to, socklen_t to_length, std::uint32_t tag,
                         double wait_seconds) {
  const auto send = [&](const Datagram& d) { (void)::sendto(fd, d.data(), d.size(), 0, to, to_length); };
  send(encode_frame({"", 1, tag, 0, flag::kUnreliable}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_seconds);
  std::array<std::uint8_t, kMaxDatagramSize> buffer{};
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    constexpr int kPollMilliseconds = 10;
    if (::poll(&ready, 1, kPollMilliseconds) <= 0) continue;
    const auto n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n <= 0) continue;
    const auto frame = decode_frame(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    if (!frame || frame->sequence != tag) continue;
    if (control_kind(frame->flags) == ControlKind::kChallenge) {
      send(encode_frame(make_answer(*frame)));
    } else if (control_kind(frame->flags) == ControlKind::kWelcome) {
      return true;
    }
  }
  return false;
}

}  // namespace tessal_core::net::testing
