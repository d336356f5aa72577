// Feeds arbitrary datagrams to the frame decoder and to a peer's reliability
// state, as a server's socket would receive them from anyone. Checks that
// decoding never fails on any length, that a decoded frame re-encodes to the
// same bytes, that no handshake frame reads as data, and that the state
// machine stays within its bounds. The first data frame's session is the
// one served (as if it had proved itself); a frame on channel 255 names its
// own session as a new one, so switches are fuzzed too.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "tessal_core/src/net/peer_link.hpp"

using namespace tessal_core::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is a run of datagrams: a length byte, then that many bytes.
  PeerLink link(0x5EED5EED);
  double now = 0;
  std::size_t delivered_total = 0;
  std::size_t pos = 0;
  while (pos < size) {
    const std::size_t length = std::min<std::size_t>(data[pos], size - pos - 1);
    const std::span<const std::uint8_t> datagram(data + pos + 1, length);
    pos += 1 + length;
    now += 0.03;

    const auto frame = decode_frame(datagram);
    if (length < kHeaderSize) {
      if (frame) std::abort();
      continue;
    }
    if (!frame) std::abort();
    if (frame->payload.size() <= kMaxPayloadSize) {
      const Datagram again = encode_frame(*frame);
      if (!std::equal(again.begin(), again.end(), datagram.begin(), datagram.end())) std::abort();
    }
    if (control_kind(frame->flags) != ControlKind::kNone) {
      if (classify(frame->flags) != FrameKind::kInvalid) std::abort();
      continue;
    }
    const FrameKind kind = classify(frame->flags);
    if (kind != FrameKind::kAck && !is_acceptable_data_frame(*frame)) continue;
    if (kind != FrameKind::kAck && (!link.remote_tag() || frame->channel == 255)) {
      link.accept_remote_session(frame->ack, (frame->flags & 0x40) != 0);
    }

    std::vector<Datagram> out;
    std::vector<Delivery> delivered;
    link.receive(*frame, now, (frame->flags & 0x80) == 0, out, delivered);
    link.take_acks(out);
    for (const Delivery& d : delivered) {
      if (!is_valid_utf8(d.payload)) std::abort();
    }
    delivered_total += delivered.size();
    // Every reply is a well-formed frame: an acknowledgement (the header and
    // at most its bitmap), or one of our own frames that an acknowledgement
    // let out of the backlog.
    for (const Datagram& d : out) {
      const auto reply = decode_frame(d);
      if (!reply || classify(reply->flags) == FrameKind::kInvalid) std::abort();
      if (classify(reply->flags) == FrameKind::kAck && d.size() > kHeaderSize + kAckBitmapBytes) std::abort();
    }
    // Our own sends interleave with what arrives.
    if (frame->channel & 1) link.send(frame->channel, DeliveryMode::kReliableOrdered, "x", now, out);
    link.resend_due(now, out);
    if (link.in_flight() > 256 * kSendWindow) std::abort();
    // The budget's count of held bytes never drifts (an underflow would be huge).
    if (link.held_bytes() > link.unacknowledged() * message_cost(kMaxPayloadSize)) std::abort();
  }
  (void)delivered_total;
  return 0;
}
