// A peer played by the test itself on a plain UDP socket: it sends exactly
// the frames a test writes (any tag, any number, a plain-format peer's frames,
// forgeries) and reads what the transport sends back, with a deadline so a
// test fails instead of hanging.
#pragma once

#include <asio.hpp>
#include <functional>
#include <optional>
#include <string>

#include "tessal_core/src/net/frame.hpp"

namespace tessal_core::net::testing {

class ScriptedPeer {
 public:
  // Bound to `host` (any loopback address works on Linux) on a free port.
  explicit ScriptedPeer(std::uint16_t server_port, const char* host = "127.0.0.1");

  // "127.0.0.1:port", as the server names this peer.
  std::string address() const;
  void send(const TransportFrame& frame);
  // A data frame as this library sends it: the tag in the ack field.
  void send_data(std::uint32_t sequence, std::uint32_t tag, std::string payload, std::uint8_t flags = 0x09,
                 std::uint8_t channel = 0);
  // Has the server admit session `tag` as a client does: a first frame, the
  // challenge it earns answered, the welcome read. Returns the server's
  // sending tag the welcome named, or none when the handshake did not
  // complete within `seconds`. `pump` runs between reads (a server task
  // that no I/O thread runs is driven by it).
  std::optional<std::uint32_t> join(std::uint32_t tag, const std::function<void()>& pump = {},
                                    double seconds = 5.0);
  // The refusal that ended the last join instead of a welcome, if one did.
  const std::optional<TransportFrame>& refusal() const { return refusal_; }
  // The next datagram, or none within `seconds`.
  std::optional<TransportFrame> receive(double seconds = 2.0);
  // Sends `frame` to whoever sent the last datagram received (a peer
  // playing a server answers its client).
  void answer(const TransportFrame& frame);
  // Acknowledges one data frame as this library does (its tag echoed).
  void acknowledge(const TransportFrame& data_frame) { send(make_ack(data_frame)); }
  // The next data frame (acknowledgements and handshake frames are passed
  // over), or none within `seconds` of silence.
  std::optional<TransportFrame> receive_data(double seconds = 2.0);
  // True when no data frame arrives within `seconds` of silence.
  bool silent_for(double seconds) { return !receive_data(seconds).has_value(); }

 private:
  asio::io_context io_;
  asio::ip::udp::socket socket_;
  asio::ip::udp::endpoint server_;
  asio::ip::udp::endpoint last_sender_;
  std::optional<TransportFrame> refusal_;
};

}  // namespace tessal_core::net::testing
