// The transport's wire format: one message per UDP datagram.
//
//   offset 0  channel   u8   application channel, handed to the receiver unchanged
//   offset 1  flags     u8   delivery bits below
//   offset 2  sequence  u32  big-endian; in an acknowledgement: the session tag it answers
//   offset 6  ack       u32  big-endian; in a data frame: the sender's session tag
//   offset 10 payload        UTF-8 message text; in an acknowledgement: empty,
//                            or the bitmap of further acknowledged numbers
//
// There is no length, version or checksum: the payload runs to the end of the
// datagram. Both ends run this code, so the format is symmetric.
//
// Session tags. Each end numbers its frames per peer from 1 and forgets a peer
// it has evicted or given up on. Without a marker, a peer that kept its old
// receive state would then drop the restarted numbering as "old" forever and go
// deaf. So every data frame carries a random non-zero tag naming the sender's
// current state for that peer, and every acknowledgement echoes the tag of the
// frame it answers. A sender ignores acknowledgements of another session, and
// a receiver ignores data frames of any session but the one it serves.
//
// Handshake. Anyone can send a datagram with a peer's address as its source,
// so a session counts only once it has shown that it receives at that
// address. The first data frame of a session the server does not serve there
// is answered with a challenge: flags exactly flag::kChallenge, sequence = the
// frame's session tag, ack = a cookie the server computes from its secret, the
// address, the tag and a coarse time (handshake.hpp: nothing is stored). The
// client sends it back as an answer (flags flag::kAnswer, the same two fields).
// An answer carrying a valid cookie is the proof: the server starts serving
// the session (replacing the one it served at the address, if any) and names
// its own sending session in a welcome (flags flag::kWelcome, sequence = the
// client's tag, ack = the server's tag). A client serves only a server session
// a welcome named, and only from its streams' first frames. The three frames
// carry kWireVersion in their channel byte and are 10 bytes long, no longer
// than any frame that causes them: until it answers, an address gets at most
// as many bytes back as it sent. Tag 0 names no session: a data frame without
// one is the wire before the handshake, answered with a refusal for another
// version.
//
// Moving. A session is its tag, not its address: a client whose address
// changes under it (a home router or a phone's network rebinding its port)
// keeps its session. Its frames from the new address are challenged there
// like a stranger's; a client that already serves a server session sends
// that session's tag back in its answer, as a 4-byte payload (big-endian).
// Only the client the welcome reached knows it, so an answer whose cookie
// proves the new address and whose payload names the live server session of
// that client tag moves the session there: its streams, its unacknowledged
// frames and its program's state go on, and the old address's frames are
// ignored from then on. An answer without the payload (a client that has
// not been welcomed) starts a new session as before.
//
// Closing. A client that disconnects says so in a close frame (flags exactly
// flag::kClose, sequence = its tag, ack = the server session's tag it
// served), so the server forgets the session at once instead of waiting for
// it to go quiet. Only the two tags together close a session.
//
// Stream start. A receiver meeting a reliable-ordered stream for the first
// time cannot tell a stream whose first frames were lost from one it joined
// late (it forgot the peer, the peer did not forget it). Frames sent before
// the stream's first frame was acknowledged carry flag::kStreamStart: for
// them the stream begins at 1; for others it begins at the first frame seen.
//
// Acknowledgement bitmap. One acknowledgement may answer many frames of one
// stream: its ack field names one accepted frame A, and its payload, when not
// empty, is a bitmap of up to kAckBitmapBytes bytes in which bit j (least
// significant first) of byte i stands for frame A - 1 - (8i + j). A receiver
// answers everything it accepted in one turn with as few datagrams as this
// allows, instead of one datagram per frame. An acknowledgement of a single
// frame has an empty bitmap and so is the plain 10-byte form; an end that
// ignored the bitmap would still clear frame A and merely resend the others
// (which are acknowledged again). Bytes past kAckBitmapBytes are ignored.
//
// Refusal. A server that will not take a new peer (its address already holds
// the most sessions one address may, the table is full, or the answer came
// from another version of the wire) answers with a refusal: flags exactly
// flag::kRefusal, sequence = the session tag the refused frame carried, ack =
// the reason code, no payload. The echoed tag keeps a stray datagram from
// ending a session it did not answer. It is never longer than the frame it
// answers, so it cannot amplify a forged flood.
//
// Control frames (refusal, challenge, answer, welcome) have neither the
// reliable nor the unreliable bit, so classify() calls them invalid: they are
// recognised by control_kind() before a frame is classified.
//
// Everything here is pure and allocation-light: no sockets, no clocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tessal_core/src/support/utf8.hpp"

namespace tessal_core::net {

// Every failure a caller of the transport sees; the message is the fixed text.
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kHeaderSize = 10;
// Fits the common 1280-byte IPv6 minimum MTU with room for IP/UDP headers, so
// a frame is never fragmented on any path.
inline constexpr std::size_t kMaxDatagramSize = 1200;
inline constexpr std::size_t kMaxPayloadSize = kMaxDatagramSize - kHeaderSize;

namespace flag {
inline constexpr std::uint8_t kReliable = 0x01;
inline constexpr std::uint8_t kAck = 0x02;
inline constexpr std::uint8_t kUnreliable = 0x04;
inline constexpr std::uint8_t kOrdered = 0x08;
inline constexpr std::uint8_t kSequenced = 0x10;
// Set on a reliable-ordered frame sent while the first frame of its stream
// (sequence 1 of the session) is not yet acknowledged: tells a receiver that
// meets the stream fresh to wait for frame 1 rather than start where it
// joined. Classification ignores it, as it ignores every bit above 0x10.
inline constexpr std::uint8_t kStreamStart = 0x20;
// The control frames (see the top of this file); each is the whole flags
// byte, never combined with another bit.
inline constexpr std::uint8_t kRefusal = 0x40;
inline constexpr std::uint8_t kChallenge = 0x80;
inline constexpr std::uint8_t kAnswer = 0xC0;
inline constexpr std::uint8_t kWelcome = 0xA0;
inline constexpr std::uint8_t kClose = 0x60;
}  // namespace flag

// The wire's version, in the channel byte of every challenge, answer and
// welcome: both ends of a session agree on it before anything of it counts.
// 1 was the format before the handshake, which had none.
inline constexpr std::uint8_t kWireVersion = 2;

// Why a server refused a new peer: the code in a refusal's ack field.
enum class RefusalReason : std::uint32_t {
  kHostFull = 1,   // the sender's address holds the most sessions one address may
  kTableFull = 2,  // the server keeps as many peers as it can
  kVersion = 3,    // the answer came from another version of the wire
};

// The code travels in commands; the flags byte is what a data frame carries.
enum class DeliveryMode : std::uint8_t {
  kReliableOrdered = 0,
  kReliableUnordered = 1,
  kUnreliableSequenced = 2,
  kUnreliable = 3,
};

// Flags byte of a data frame in `mode` (0x09, 0x01, 0x14, 0x04).
std::uint8_t mode_flags(DeliveryMode mode);
bool is_reliable(DeliveryMode mode);

// Chooses the mode of a send. A given `delivery` name alone decides (exact,
// case-sensitive match); otherwise `reliable` false means unreliable and true
// or absent means reliable ordered. Throws TransportError
// "Unknown delivery mode '<name>'. Expected ..." for any other name.
DeliveryMode parse_delivery_mode(std::optional<bool> reliable, std::optional<std::string_view> delivery);

// Throws TransportError "Network payload is N bytes; ..." when `size` (UTF-8
// bytes) exceeds kMaxPayloadSize.
void check_payload_limit(std::size_t size);

// Payloads must be well-formed UTF-8 (no overlongs, surrogates or values above
// U+10FFFF); the check is the tree's one strict validator.
using tessal_core::is_valid_utf8;

// A frame in memory, as encoded and decoded.
struct TransportFrame {
  std::string payload;
  std::uint32_t sequence = 0;
  std::uint32_t ack = 0;
  std::uint8_t channel = 0;
  std::uint8_t flags = 0;

  friend bool operator==(const TransportFrame&, const TransportFrame&) = default;
};

using Datagram = std::vector<std::uint8_t>;

// Writes header and payload exactly (10 + payload bytes); the flags are not
// looked at. Throws TransportError "UDP frame exceeds the transport datagram
// limit" for a payload over kMaxPayloadSize.
Datagram encode_frame(const TransportFrame& frame);
// The same bytes written into `out`, replacing what it held; its room is
// reused, so a recycled buffer costs no allocation.
void encode_frame_into(const TransportFrame& frame, Datagram& out);

// Reads one received datagram. Under kHeaderSize bytes gives no frame; any
// longer datagram decodes (the payload is copied, not validated).
std::optional<TransportFrame> decode_frame(std::span<const std::uint8_t> datagram);

// What a received frame is, from its flags byte alone.
enum class FrameKind : std::uint8_t {
  kAck,
  kReliableOrdered,
  kReliableUnordered,
  kUnreliableSequenced,
  kUnreliable,
  kInvalid,
};

// Classifies by flags: the ack bit wins; reliable with an unreliable or
// sequenced bit is invalid; unreliable with the ordered bit is invalid; neither
// reliable nor unreliable is invalid. Bits 0x20..0x80 are ignored.
FrameKind classify(std::uint8_t flags);

// The acknowledgement of a reliable data frame: same channel, flags | ack bit,
// sequence = the frame's session tag (its ack field), ack = its sequence, an
// empty bitmap.
TransportFrame make_ack(const TransportFrame& data_frame);

// The refusal of data frame `refused`: its session tag echoed, `reason` in
// the ack field.
TransportFrame make_refusal(const TransportFrame& refused, RefusalReason reason);
// The refusal of session `tag`.
TransportFrame make_refusal(std::uint32_t tag, RefusalReason reason);
// A refusal's flags byte (classify() calls it invalid, as an older end does).
inline bool is_refusal(std::uint8_t flags) { return flags == flag::kRefusal; }
// What a refusal's ack field means to a program.
std::string refusal_text(std::uint32_t reason);

enum class ControlKind : std::uint8_t { kNone, kRefusal, kChallenge, kAnswer, kWelcome, kClose };
// Which control frame a flags byte makes, or kNone for every other byte.
ControlKind control_kind(std::uint8_t flags);
// The server's challenge to session `tag` at an address.
TransportFrame make_challenge(std::uint32_t tag, std::uint32_t cookie);
// The client's answer to `challenge`: its tag and cookie sent back, and the
// server session it serves, if it serves one (see Moving above).
TransportFrame make_answer(const TransportFrame& challenge, std::optional<std::uint32_t> served = std::nullopt);
// The server session an answer names, if it names one.
std::optional<std::uint32_t> answer_served_tag(const TransportFrame& answer);
// The client's close of its session `client_tag`, served by `server_tag`.
TransportFrame make_close(std::uint32_t client_tag, std::uint32_t server_tag);
// The server's welcome of client session `client_tag`: it sends under
// `server_tag`.
TransportFrame make_welcome(std::uint32_t client_tag, std::uint32_t server_tag);

// Bitmap bytes an acknowledgement carries at most, and the frame numbers below
// its ack field that they cover: the reorder window, so one acknowledgement
// can answer a whole window of one stream.
inline constexpr std::size_t kAckBitmapBytes = 16;
inline constexpr std::uint32_t kAckBitmapSpan = kAckBitmapBytes * 8;

// Adds frame `sequence` to acknowledgement `ack`. True when it is covered (it
// is the ack field itself or up to kAckBitmapSpan below it, modulo 2^32);
// false, leaving `ack` unchanged, when it is out of reach.
bool add_to_ack(TransportFrame& ack, std::uint32_t sequence);

// Calls `visit(sequence)` for every frame number acknowledgement `ack`
// answers: its ack field first, then the bitmap's numbers, newest first.
template <typename Visit>
void for_each_acknowledged(const TransportFrame& ack, Visit&& visit) {
  visit(ack.ack);
  const std::size_t bytes = ack.payload.size() < kAckBitmapBytes ? ack.payload.size() : kAckBitmapBytes;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto byte = static_cast<std::uint8_t>(ack.payload[i]);
    for (std::uint32_t j = 0; j < 8; ++j) {
      if (byte & (1u << j)) visit(static_cast<std::uint32_t>(ack.ack - 1 - (8 * i + j)));
    }
  }
}

// As for_each_acknowledged, but only for the numbers `first` to
// `first + count - 1` (modulo 2^32), in the same order; the bits outside that
// range are not visited at all.
template <typename Visit>
void for_each_acknowledged_in(const TransportFrame& ack, std::uint32_t first, std::size_t count, Visit&& visit) {
  if (count == 0) return;
  if (static_cast<std::uint32_t>(ack.ack - first) < count) visit(ack.ack);
  // Bit k names ack - 1 - k, which lies in the range when k is between
  // newest - (count - 1) and newest, newest being ack - 1 - first.
  const auto newest = static_cast<std::int64_t>(static_cast<std::int32_t>(ack.ack - 1 - first));
  const std::size_t bytes = ack.payload.size() < kAckBitmapBytes ? ack.payload.size() : kAckBitmapBytes;
  const std::int64_t k_hi = std::min<std::int64_t>(newest, static_cast<std::int64_t>(bytes * 8) - 1);
  const std::int64_t k_lo = std::max<std::int64_t>(0, newest - static_cast<std::int64_t>(count) + 1);
  for (std::int64_t k = k_lo; k <= k_hi; ++k) {
    const auto byte = static_cast<std::uint8_t>(ack.payload[static_cast<std::size_t>(k / 8)]);
    if (byte & (1u << (k % 8))) visit(static_cast<std::uint32_t>(ack.ack - 1 - static_cast<std::uint32_t>(k)));
  }
}

}  // namespace tessal_core::net
