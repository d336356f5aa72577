/*
 * Turns frames into datagram bytes and back, and builds the small frames that steer a session. A
 * sender maps a delivery mode to a flags byte and encodes header and payload into one buffer. A
 * receiver decodes, then sorts by flags, trying control_kind() before classify(), which finds
 * control frames invalid. Replies are built from the tags and numbers of the frame they answer.
 * The functions share no mutable state, so the calls depend only on their arguments.
 */
#include "tessal_core/src/net/frame.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>

namespace tessal_core::net {

namespace {

// Indexed by the numeric value of DeliveryMode, as is kModeNames, so both tables and the enum must
// keep one order. Each entry must also classify() back to its own mode: 0x14 is unreliable plus
// sequenced.
constexpr std::array<std::uint8_t, 4> kModeFlags{0x09, 0x01, 0x14, 0x04};
constexpr std::array<std::string_view, 4> kModeNames{"reliable_ordered", "reliable_unordered",
                                                     "unreliable_sequenced", "unreliable"};

void put_u32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value >> 24);
  p[1] = static_cast<std::uint8_t>(value >> 16);
  p[2] = static_cast<std::uint8_t>(value >> 8);
  p[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t get_u32(const std::uint8_t* p) {
  // Each byte is widened before the shift; a plain uint8_t would promote to signed int, and a top
  // byte of 0x80 or more would not fit after shifting by 24.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

std::uint8_t mode_flags(DeliveryMode mode) { return kModeFlags[static_cast<std::size_t>(mode)]; }

bool is_reliable(DeliveryMode mode) {
  return mode == DeliveryMode::kReliableOrdered || mode == DeliveryMode::kReliableUnordered;
}

DeliveryMode parse_delivery_mode(std::optional<bool> reliable, std::optional<std::string_view> delivery) {
  if (delivery) {
    for (std::size_t i = 0; i < kModeNames.size(); ++i) {
      // The position in the table becomes the enum value, so the match at index 2 yields
      // kUnreliableSequenced.
      if (*delivery == kModeNames[i]) return static_cast<DeliveryMode>(i);
    }
    throw TransportError(
        fmt::format("Unknown delivery mode '{}'. Expected reliable_ordered, reliable_unordered, "
                    "unreliable_sequenced, or unreliable",
                    *delivery));
  }
  return reliable.value_or(true) ? DeliveryMode::kReliableOrdered : DeliveryMode::kUnreliable;
}

void check_payload_limit(std::size_t size) {
  if (size > kMaxPayloadSize) {
    throw TransportError(fmt::format(
        "Network payload is {} bytes; the UDP transport permits at most {} bytes ({}-byte datagram "
        "including its {}-byte header)",
        size, kMaxPayloadSize, kMaxDatagramSize, kHeaderSize));
  }
}


Datagram encode_frame(const TransportFrame& frame) {
  Datagram out;
  encode_frame_into(frame, out);
  return out;
}

void encode_frame_into(const TransportFrame& frame, Datagram& out) {
  // Checked before the resize, so a refused frame leaves `out` as it was.
  if (frame.payload.size() > kMaxPayloadSize) {
    throw TransportError("UDP frame exceeds the transport datagram limit");
  }
  out.resize(kHeaderSize + frame.payload.size());
  out[0] = frame.channel;
  out[1] = frame.flags;
  put_u32(out.data() + 2, frame.sequence);
  put_u32(out.data() + 6, frame.ack);
  if (!frame.payload.empty()) std::memcpy(out.data() + kHeaderSize, frame.payload.data(), frame.payload.size());
}

std::optional<TransportFrame> decode_frame(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < kHeaderSize) return std::nullopt;
  TransportFrame frame;
  frame.channel = datagram[0];
  frame.flags = datagram[1];
  frame.sequence = get_u32(datagram.data() + 2);
  frame.ack = get_u32(datagram.data() + 6);
  // A datagram of exactly 10 bytes gives an empty payload. No upper limit is applied here, so a
  // decoded payload can exceed kMaxPayloadSize.
  frame.payload.assign(reinterpret_cast<const char*>(datagram.data()) + kHeaderSize,
                       datagram.size() - kHeaderSize);
  return frame;
}

FrameKind classify(std::uint8_t flags) {
  using namespace flag;
  // Must come first: make_ack() keeps the data frame's bits, so the answer to 0x09 is 0x0B and
  // would otherwise pass for reliable data.
  if (flags & kAck) return FrameKind::kAck;
  if (flags & kReliable) {
    if (flags & (kUnreliable | kSequenced)) return FrameKind::kInvalid;
    return (flags & kOrdered) ? FrameKind::kReliableOrdered : FrameKind::kReliableUnordered;
  }
  // Masking both bits tests two things at once: 0x14 leaves 0x04 and passes, while 0x0C keeps the
  // ordered bit and falls through to invalid.
  if ((flags & (kUnreliable | kOrdered)) == kUnreliable) {
    return (flags & kSequenced) ? FrameKind::kUnreliableSequenced : FrameKind::kUnreliable;
  }
  return FrameKind::kInvalid;
}

TransportFrame make_ack(const TransportFrame& data_frame) {
  TransportFrame ack;
  ack.channel = data_frame.channel;
  ack.flags = static_cast<std::uint8_t>(data_frame.flags | flag::kAck);
  // The two numbers trade places, because a data frame holds its session tag in `ack`.
  ack.sequence = data_frame.ack;
  ack.ack = data_frame.sequence;
  return ack;
}

TransportFrame make_refusal(const TransportFrame& refused, RefusalReason reason) {
  return make_refusal(refused.ack, reason);
}

TransportFrame make_refusal(std::uint32_t tag, RefusalReason reason) {
  TransportFrame refusal;
  refusal.flags = flag::kRefusal;
  refusal.sequence = tag;
  refusal.ack = static_cast<std::uint32_t>(reason);
  return refusal;
}

ControlKind control_kind(std::uint8_t flags) {
  // Compares the whole byte, since control values share bits: kAnswer (0xC0) contains both
  // kRefusal (0x40) and kChallenge (0x80). A data frame with the stream-start bit, such as 0x29,
  // lands in the default.
  switch (flags) {
    case flag::kRefusal:
      return ControlKind::kRefusal;
    case flag::kChallenge:
      return ControlKind::kChallenge;
    case flag::kAnswer:
      return ControlKind::kAnswer;
    case flag::kWelcome:
      return ControlKind::kWelcome;
    case flag::kClose:
      return ControlKind::kClose;
    default:
      return ControlKind::kNone;
  }
}

namespace {
TransportFrame control_frame(std::uint8_t flags, std::uint32_t sequence, std::uint32_t ack) {
  TransportFrame frame;
  frame.channel = kWireVersion;
  frame.flags = flags;
  frame.sequence = sequence;
  frame.ack = ack;
  return frame;
}
}  // namespace

TransportFrame make_challenge(std::uint32_t tag, std::uint32_t cookie) {
  return control_frame(flag::kChallenge, tag, cookie);
}

TransportFrame make_answer(const TransportFrame& challenge, std::optional<std::uint32_t> served) {
  TransportFrame answer = control_frame(flag::kAnswer, challenge.sequence, challenge.ack);
  if (served) {
    answer.payload.resize(4);
    put_u32(reinterpret_cast<std::uint8_t*>(answer.payload.data()), *served);
  }
  return answer;
}

std::optional<std::uint32_t> answer_served_tag(const TransportFrame& answer) {
  // The length alone tells whether a tag is present; any size but 4 counts as naming no session.
  if (answer.payload.size() != 4) return std::nullopt;
  return get_u32(reinterpret_cast<const std::uint8_t*>(answer.payload.data()));
}

TransportFrame make_close(std::uint32_t client_tag, std::uint32_t server_tag) {
  return control_frame(flag::kClose, client_tag, server_tag);
}

TransportFrame make_welcome(std::uint32_t client_tag, std::uint32_t server_tag) {
  return control_frame(flag::kWelcome, client_tag, server_tag);
}

std::string refusal_text(std::uint32_t reason) {
  // The code comes off the wire and may match no enumerator; such values leave the switch and get
  // the general text.
  switch (static_cast<RefusalReason>(reason)) {
    case RefusalReason::kHostFull:
      return "the server refused the connection: too many connections from this address";
    case RefusalReason::kTableFull:
      return "the server refused the connection: it has no room for more connections";
    case RefusalReason::kVersion:
      return "the server refused the connection: it runs another version of the network protocol";
  }
  return "the server refused the connection";
}

bool add_to_ack(TransportFrame& ack, std::uint32_t sequence) {
  // Unsigned subtraction carries the distance across the wrap: ack 2 and sequence 0xFFFFFFFF are 3
  // apart. A sequence newer than the ack field wraps to a huge distance and is rejected, so start
  // from the newest frame.
  const std::uint32_t below = ack.ack - sequence;
  if (below == 0) return true;
  if (below > kAckBitmapSpan) return false;
  const std::size_t bit = below - 1;
  // Grows only to the byte needed, at most 16. With ack 100 and sequence 90, `below` is 10 and
  // `bit` 9, so the payload becomes 2 bytes and byte 1 gains 0x02. Adding the same number again
  // changes nothing.
  if (ack.payload.size() <= bit / 8) ack.payload.resize(bit / 8 + 1, '\0');
  ack.payload[bit / 8] =
      static_cast<char>(static_cast<std::uint8_t>(ack.payload[bit / 8]) | (1u << (bit % 8)));
  return true;
}

}  // namespace tessal_core::net
