// Reliable and ordered delivery with one peer: pure logic, no sockets, no clock.
//
// A PeerLink holds everything one end knows about one peer: sequence counters
// per (channel, mode), the reliable frames waiting for acknowledgement, and the
// receive side of every stream (ordered, sequenced, unordered duplicates). The
// caller hands it the current monotonic time with each call and sends the
// datagrams it appends to `out`; tests drive it on a made-up time line.
//
// Rules, briefly:
// - Numbering starts at 1 per (channel, mode) and wraps modulo 2^32; "older"
//   means the signed 32-bit difference is negative.
// - A reliable frame is resent, byte for byte, when its resend wait has passed
//   since its last transmission. The first wait follows the measured round
//   trip (smoothed time plus four deviations, as TCP does, from frames
//   acknowledged after one transmission), kept between kMinResendInterval and
//   kResendInterval. A resend doubles the frame's wait (up to kResendInterval)
//   only while the peer acknowledges nothing at all: under random loss the
//   path is alive and a lost frame goes out again after about one round trip,
//   while a dead peer costs one datagram per frame every 100 ms. An
//   acknowledgement that covers newer frames than a hole resends the hole at
//   once (at most once per round trip): the bitmap is the loss report.
//   At most kSendWindow frames of one stream are in flight; later messages
//   wait in a backlog. Because the window equals the receiver's reorder
//   window, an ordered frame in flight always fits the receiver's hold.
// - A reliable frame is acknowledged only once it is accepted: delivered (or
//   consumed: a payload that is not UTF-8 takes its place in the stream and is
//   dropped), held in the reorder window, or recognised as a duplicate of one
//   this state accepted. Acknowledgements are owed, not sent at once:
//   take_acks() answers everything accepted since its last call with one
//   datagram per stream and window (frame.hpp's bitmap), so a burst of frames
//   read in one turn costs one acknowledgement, not one each. That datagram
//   names the newest frame of the stream this state accepted and, in its
//   bitmap, every accepted frame below it (delivered or held), not only this
//   turn's: under loss, an acknowledgement lost on the way is repeated by the
//   next one, so the sender rarely resends a frame that arrived. A frame
//   beyond the window, one
//   older than where this state joined its stream (it never saw it), or one
//   that arrives while the caller has no room for deliveries, is not
//   acknowledged, so the sender keeps it and no message is lost unreported.
// - If the oldest unacknowledged frame has waited kGiveUpAfter, the peer is
//   gone: expired() turns true and the owner ends the sending session
//   (restart_sending counts what was given up, for the program to learn).
//   Nothing is resent forever.
// - Session tags (see frame.hpp). A link serves the one session of the peer
//   its owner named (accept_remote_session), once that session proved itself
//   in the handshake; data frames under any other tag are ignored, so no
//   datagram of a stranger is delivered or acknowledged. Naming another
//   session retires the old tag for good and starts the receive streams
//   afresh. Acknowledgements count only when they carry this end's own tag.
//   A stream met fresh starts at 1 when its frame carries the stream-start
//   bit (so a lost first frame is waited for) or when the session was named
//   as one that began its streams for this link; otherwise at the first
//   frame seen (a receiver that forgot a peer joins its streams where they
//   are).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tessal_core/src/net/datagram_pool.hpp"
#include "tessal_core/src/net/frame.hpp"

namespace tessal_core::net {

// The longest a frame waits for its acknowledgement before it goes out again
// (strictly more than this since its last transmission). It is also the wait
// before the first round trip has been measured: several LAN round trips,
// short enough that a lost frame costs a player barely a tenth of a second.
inline constexpr double kResendInterval = 0.100;
// The shortest such wait, however fast the link: a few scheduler time slices,
// so a frame is rarely resent merely because a thread ran late (a spurious
// resend costs one datagram; the receiver drops the copy).
inline constexpr double kMinResendInterval = 0.005;
// Period of the resend pass: the shortest resend wait, so a lost frame on a
// fast link is recovered within about two ticks.
inline constexpr double kTickInterval = kMinResendInterval;
// Frames an ordered stream may hold ahead of the one it waits for.
inline constexpr std::uint32_t kReorderWindow = 128;
// Reliable frames of one stream in flight at once; equal to the receiver's
// reorder window so an in-flight frame always fits the receiver's hold.
inline constexpr std::uint32_t kSendWindow = kReorderWindow;
// Bytes of one stream in flight at once: a burst must fit the receiver's
// socket buffer (about 200 KiB by default on Linux, each datagram costing some
// twice its size there), or the overflow is lost and waits for a resend.
inline constexpr std::size_t kSendWindowBytes = 96 * 1024;
// A peer whose oldest reliable frame is unacknowledged this long is gone (some
// 200 transmissions). Matches the engine's 30 s inactivity timeout and rides
// out any outage a player would sit through.
inline constexpr double kGiveUpAfter = 30.0;
// Messages of one peer waiting for window space; bounds memory for a peer that
// acknowledges slowly (about 78 MB at the largest payload).
inline constexpr std::size_t kMaxBacklogPerPeer = 65536;
// Reliable-unordered sequence numbers remembered per channel for duplicate
// detection; far beyond the send window, so every resend is still recognised.
inline constexpr std::size_t kUnorderedMemory = 4096;
// Earlier session tags of a peer whose stray frames are ignored.
inline constexpr std::size_t kRetiredTagMemory = 8;
// Bookkeeping counted against the send budget for every queued message on top
// of its payload, so a flood of tiny messages is bounded too.
inline constexpr std::size_t kMessageOverhead = 96;
inline constexpr std::size_t message_cost(std::size_t payload_size) { return payload_size + kMessageOverhead; }

// One message handed to the program.
struct Delivery {
  std::uint8_t channel = 0;
  std::string payload;
  friend bool operator==(const Delivery&, const Delivery&) = default;
};

// a is older than b in modulo-2^32 arithmetic.
bool seq_older(std::uint32_t a, std::uint32_t b);

// True when a data frame may be processed at all: a data kind (not an ack, not
// invalid), a payload within kMaxPayloadSize and valid UTF-8. Anything else is
// garbage: no acknowledgement, no state, no admission of its sender.
bool is_acceptable_data_frame(const TransportFrame& frame);

class PeerLink {
 public:
  // `session_tag` names this end's state for the peer; non-zero. Until
  // accept_remote_session, no data frame of the peer counts.
  explicit PeerLink(std::uint32_t session_tag);

  std::uint32_t session_tag() const { return session_tag_; }
  // Names the peer's session: from now on only its data frames count. A tag
  // other than the current one retires the current tag and starts every
  // receive stream afresh; with `streams_from_start` that session began its
  // streams for this link, so each ordered stream starts at frame 1. False,
  // changing nothing, for a retired tag (or 0).
  bool accept_remote_session(std::uint32_t tag, bool streams_from_start);
  // Whether data frames under `tag` are ignored for good.
  bool is_retired(std::uint32_t tag) const;
  // True once the peer acknowledged something of this end's current sending
  // session: it knows the session's tag.
  bool session_confirmed() const { return session_confirmed_; }
  // Datagram buffers come from `pool` and go back to it once acknowledged,
  // instead of being allocated and freed one by one. The pool must outlive
  // the link; without one (null) every buffer is allocated.
  void use_pool(DatagramPool* pool) { pool_ = pool; }

  // Numbers and sends one message. Unreliable frames, and reliable frames that
  // fit the send window, are appended to `out`; other reliable messages wait in
  // the backlog and go out as acknowledgements open the window. Returns false,
  // dropping the message, when the backlog is full. `payload` must have passed
  // check_payload_limit.
  bool send(std::uint8_t channel, DeliveryMode mode, std::string payload, double now,
            std::vector<Datagram>& out);

  // Handles one received frame (an acknowledgement, or a data frame that passed
  // is_acceptable_data_frame). Window refills go to `out`, messages to
  // `delivered` in delivery order; acknowledgements of accepted frames are
  // owed until take_acks. With `can_deliver` false the caller has no room:
  // nothing is delivered and nothing that would be delivered is acknowledged.
  void receive(TransportFrame frame, double now, bool can_deliver, std::vector<Datagram>& out,
               std::vector<Delivery>& delivered);

  // Appends the acknowledgements owed for frames received since the last call,
  // as few datagrams as the bitmap allows (a single frame gets the plain
  // 10-byte form). Call it once per turn, after the turn's receive calls and
  // before sending, so acknowledgements are never held back longer than the
  // turn's own sends.
  void take_acks(std::vector<Datagram>& out);
  bool acks_due() const { return !acks_due_.empty(); }
  // Frames received since the last take_acks that are owed one.
  std::size_t acks_due_count() const { return acks_due_.size(); }

  // Appends every in-flight frame whose resend wait has passed.
  void resend_due(double now, std::vector<Datagram>& out);
  // Appends every unacknowledged frame in flight, whatever its wait: the
  // peer dropped them unseen (it had not yet admitted this session).
  void resend_all(double now, std::vector<Datagram>& out);
  // Sends the whole backlog now, past the send window (the last words before
  // the transport stops, which cannot wait for acknowledgements to open it).
  void flush_backlog(double now, std::vector<Datagram>& out);
  // Drops acknowledgements owed and not yet taken (the frames are then sent
  // again and answered later).
  void discard_owed_acks() { acks_due_.clear(); }

  // True once the oldest unacknowledged frame has waited more than kGiveUpAfter.
  bool expired(double now) const;
  // How long the oldest frame in flight has waited for its acknowledgement
  // (0 with nothing in flight).
  double unanswered_for(double now) const;
  // Ends this end's sending session: every reliable message not yet
  // acknowledged (in flight or waiting) is dropped, numbering starts again at
  // 1 under `new_tag`. The receive side is kept. Returns the dropped count.
  std::size_t restart_sending(std::uint32_t new_tag);
  // Frames carrying this tag are ignored from now on.
  void retire_remote_tag(std::uint32_t tag);
  // Every tag retired here is retired in `other` too.
  void copy_retired_tags_to(PeerLink& other) const;
  // The tag of the peer's session, once one was heard.
  std::optional<std::uint32_t> remote_tag() const { return remote_tag_; }
  // Payloads of reliable frames that were consumed without delivery (not
  // UTF-8) since the last call.
  std::size_t take_invalid_count() { return std::exchange(invalid_payloads_, 0); }

  // Time of the last frame accepted from the peer (construction time before).
  double last_heard() const { return last_heard_; }
  void set_last_heard(double now) { last_heard_ = now; }

  std::size_t in_flight() const;
  std::size_t backlog() const { return backlog_count_; }
  // Reliable messages not yet acknowledged, in flight or waiting.
  std::size_t unacknowledged() const;
  // Budget cost (message_cost) of those messages.
  std::size_t held_bytes() const { return held_bytes_; }
  // The wait before a new frame's first resend.
  double resend_wait() const;

 private:
  struct Pending {
    std::uint32_t sequence = 0;
    Datagram bytes;
    double first_sent = 0;
    double last_sent = 0;
    double wait = 0;  // before the next resend
    int transmissions = 1;
    bool acked = false;
    double fast_resent_at = -1e300;  // latest resend triggered by a hole report
  };
  struct SendStream {
    std::uint32_t next_sequence = 1;
    std::deque<Pending> in_flight;  // contiguous sequence numbers, oldest first
    std::size_t in_flight_bytes = 0;
    bool start_acknowledged = false;  // frame 1 of the stream was acknowledged
    bool has_room() const { return in_flight.size() < kSendWindow && in_flight_bytes < kSendWindowBytes; }
    std::deque<std::string> backlog;
  };
  struct OrderedReceive {
    bool started = false;
    std::uint32_t next = 0;
    std::uint32_t first = 0;  // where this state joined the stream
    std::unordered_map<std::uint32_t, std::string> held;
  };
  struct AckDue {
    std::uint32_t tag = 0;  // the session tag the frame carried
    std::uint32_t sequence = 0;
    std::uint8_t channel = 0;
    std::uint8_t flags = 0;  // the frame's own flags
  };
  struct UnorderedReceive {
    std::unordered_set<std::uint32_t> seen;
    std::deque<std::uint32_t> order;
    std::optional<std::uint32_t> floor;  // newest forgotten number
  };

  static std::uint16_t stream_key(std::uint8_t channel, std::uint8_t flags) {
    return static_cast<std::uint16_t>((channel << 8) | flags);
  }
  Datagram transmit(SendStream& stream, std::uint8_t channel, std::uint8_t flags, std::string payload,
                    double now);
  void refill(SendStream& stream, std::uint8_t channel, std::uint8_t flags, double now,
              std::vector<Datagram>& out);
  void handle_ack(const TransportFrame& frame, double now, std::vector<Datagram>& out);
  // The acknowledgement of `due`'s stream that names `newest` (or a newer
  // frame this state accepted) and, in its bitmap, every frame accepted in
  // the span below it.
  TransportFrame stream_ack(const AckDue& due, std::uint32_t newest) const;
  void deliver(std::uint8_t channel, std::string payload, std::vector<Delivery>& delivered);
  void reset_receive_state();

  Datagram new_buffer();
  Datagram copy_of(const Datagram& bytes);
  Datagram encode_ack(const TransportFrame& ack);
  void recycle(Datagram&& bytes);

  std::uint32_t session_tag_;
  DatagramPool* pool_ = nullptr;
  bool session_confirmed_ = false;
  double last_heard_ = 0;
  std::optional<double> smoothed_rtt_;
  double rtt_deviation_ = 0;
  std::map<std::uint16_t, SendStream> send_streams_;
  std::size_t backlog_count_ = 0;
  std::size_t held_bytes_ = 0;
  double last_acknowledged_ = -1e300;  // latest acknowledgement that cleared a frame
  std::size_t invalid_payloads_ = 0;

  std::optional<std::uint32_t> remote_tag_;
  bool streams_from_start_ = false;  // the remote session began its streams for this link
  // Oldest first; a vector, since a deque allocates even empty and every
  // new peer has one of these.
  std::vector<std::uint32_t> retired_tags_;
  std::map<std::uint8_t, OrderedReceive> ordered_;
  std::map<std::uint8_t, std::optional<std::uint32_t>> sequenced_;
  std::map<std::uint8_t, UnorderedReceive> unordered_;
  std::vector<AckDue> acks_due_;
};

}  // namespace tessal_core::net
