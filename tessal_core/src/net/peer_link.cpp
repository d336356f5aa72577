#include "tessal_core/src/net/peer_link.hpp"

#include <array>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tessal_core::net {

bool seq_older(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

bool is_acceptable_data_frame(const TransportFrame& frame) {
  const FrameKind kind = classify(frame.flags);
  if (kind == FrameKind::kAck || kind == FrameKind::kInvalid) return false;
  // UTF-8 is checked at delivery: a reliable frame that fails it still takes
  // its place in its stream, or the stream would stall behind it.
  return frame.payload.size() <= kMaxPayloadSize;
}

PeerLink::PeerLink(std::uint32_t session_tag) : session_tag_(session_tag) {}

std::size_t PeerLink::in_flight() const {
  std::size_t n = 0;
  for (const auto& [key, stream] : send_streams_) {
    n += static_cast<std::size_t>(std::count_if(stream.in_flight.begin(), stream.in_flight.end(),
                                                [](const Pending& p) { return !p.acked; }));
  }
  return n;
}

Datagram PeerLink::new_buffer() { return pool_ ? pool_->take() : Datagram{}; }

Datagram PeerLink::copy_of(const Datagram& bytes) { return pool_ ? pool_->copy(bytes) : bytes; }

Datagram PeerLink::encode_ack(const TransportFrame& ack) {
  Datagram bytes = new_buffer();
  encode_frame_into(ack, bytes);
  return bytes;
}

void PeerLink::recycle(Datagram&& bytes) {
  if (pool_) pool_->give(std::move(bytes));
}

std::size_t PeerLink::unacknowledged() const { return in_flight() + backlog_count_; }

Datagram PeerLink::transmit(SendStream& stream, std::uint8_t channel, std::uint8_t flags, std::string payload,
                            double now) {
  TransportFrame frame;
  frame.channel = channel;
  frame.flags = flags;
  if (flags == mode_flags(DeliveryMode::kReliableOrdered) && !stream.start_acknowledged) {
    frame.flags |= flag::kStreamStart;
  }
  frame.sequence = stream.next_sequence++;  // wraps to 0 after 2^32 - 1
  frame.ack = session_tag_;
  frame.payload = std::move(payload);
  Datagram bytes = new_buffer();
  encode_frame_into(frame, bytes);
  if (pool_) pool_->give_text(std::move(frame.payload));
  if (flags & flag::kReliable) {
    stream.in_flight_bytes += bytes.size();
    stream.in_flight.push_back(Pending{frame.sequence, copy_of(bytes), now, now, resend_wait(), 1, false});
  }
  return bytes;
}

bool PeerLink::send(std::uint8_t channel, DeliveryMode mode, std::string payload, double now,
                    std::vector<Datagram>& out) {
  const std::uint8_t flags = mode_flags(mode);
  SendStream& stream = send_streams_[stream_key(channel, flags)];
  if (!is_reliable(mode)) {
    out.push_back(transmit(stream, channel, flags, std::move(payload), now));
    return true;
  }
  if (stream.backlog.empty() && stream.has_room()) {
    held_bytes_ += message_cost(payload.size());
    out.push_back(transmit(stream, channel, flags, std::move(payload), now));
    return true;
  }
  if (backlog_count_ >= kMaxBacklogPerPeer) return false;
  held_bytes_ += message_cost(payload.size());
  stream.backlog.push_back(std::move(payload));
  ++backlog_count_;
  return true;
}

void PeerLink::refill(SendStream& stream, std::uint8_t channel, std::uint8_t flags, double now,
                      std::vector<Datagram>& out) {
  while (!stream.in_flight.empty() && stream.in_flight.front().acked) {
    stream.in_flight_bytes -= stream.in_flight.front().bytes.size();
    recycle(std::move(stream.in_flight.front().bytes));
    stream.in_flight.pop_front();
  }
  while (!stream.backlog.empty() && stream.has_room()) {
    out.push_back(transmit(stream, channel, flags, std::move(stream.backlog.front()), now));
    stream.backlog.pop_front();
    --backlog_count_;
  }
}

void PeerLink::handle_ack(const TransportFrame& frame, double now, std::vector<Datagram>& out) {
  const std::uint8_t flags = frame.flags & static_cast<std::uint8_t>(~(flag::kAck | flag::kStreamStart));
  auto it = send_streams_.find(stream_key(frame.channel, flags));
  if (it == send_streams_.end() || it->second.in_flight.empty()) return;
  SendStream& stream = it->second;
  const std::uint32_t front = stream.in_flight.front().sequence;
  std::optional<std::uint32_t> newest_index;
  // Only numbers still in flight matter: an acknowledgement names a whole
  // window, mostly frames long cleared.
  for_each_acknowledged_in(frame, front, stream.in_flight.size(), [&](std::uint32_t sequence) {
    const std::uint32_t index = sequence - front;
    Pending& pending = stream.in_flight[index];
    if (pending.acked) return;
    pending.acked = true;
    held_bytes_ -= message_cost(pending.bytes.size() - kHeaderSize);
    last_acknowledged_ = now;
    if (!newest_index || index > *newest_index) newest_index = index;
    if (pending.sequence == 1) stream.start_acknowledged = true;
    if (pending.transmissions == 1) {
      // Only a frame sent once gives an unambiguous round trip.
      const double sample = std::max(0.0, now - pending.first_sent);
      if (!smoothed_rtt_) {
        smoothed_rtt_ = sample;
        rtt_deviation_ = sample / 2;
      } else {
        rtt_deviation_ = 0.75 * rtt_deviation_ + 0.25 * std::abs(*smoothed_rtt_ - sample);
        smoothed_rtt_ = 0.875 * *smoothed_rtt_ + 0.125 * sample;
      }
    }
  });
  if (newest_index && *newest_index > 0) {
    // The peer holds frames newer than these holes: they were lost on the way
    // (or are still on it, when a round trip has not passed since they went).
    const double rtt = smoothed_rtt_.value_or(kResendInterval);
    for (std::uint32_t i = 0; i < *newest_index; ++i) {
      Pending& p = stream.in_flight[i];
      if (p.acked || now - p.last_sent <= rtt || now - p.fast_resent_at <= rtt) continue;
      p.last_sent = now;
      p.fast_resent_at = now;
      ++p.transmissions;
      out.push_back(copy_of(p.bytes));
    }
  }
  refill(stream, frame.channel, flags, now, out);
}

void PeerLink::take_acks(std::vector<Datagram>& out) {
  if (acks_due_.empty()) return;
  // One stream (and session) after another; within a stream, newest first, so
  // each acknowledgement names the newest frame left and covers the window
  // below it.
  auto stream_less = [](const AckDue& a, const AckDue& b) {
    return std::tie(a.channel, a.flags, a.tag) < std::tie(b.channel, b.flags, b.tag);
  };
  std::sort(acks_due_.begin(), acks_due_.end(), stream_less);
  for (auto first = acks_due_.begin(); first != acks_due_.end();) {
    const auto last = std::upper_bound(first, acks_due_.end(), *first, stream_less);
    std::uint32_t newest = first->sequence;
    for (auto it = first; it != last; ++it) {
      if (seq_older(newest, it->sequence)) newest = it->sequence;
    }
    std::sort(first, last, [newest](const AckDue& a, const AckDue& b) {
      return newest - a.sequence < newest - b.sequence;
    });
    // The acknowledgement names everything this state has accepted near the
    // newest frame, so one lost on the way is made good by the next instead
    // of by a resend. Numbers out of its reach start another.
    TransportFrame ack = stream_ack(*first, newest);
    for (auto it = first; it != last; ++it) {
      if (add_to_ack(ack, it->sequence)) continue;
      out.push_back(encode_ack(ack));
      ack = TransportFrame{"", it->tag, it->sequence, it->channel,
                           static_cast<std::uint8_t>(it->flags | flag::kAck)};
    }
    out.push_back(encode_ack(ack));
    first = last;
  }
  acks_due_.clear();
}

TransportFrame PeerLink::stream_ack(const AckDue& due, std::uint32_t newest) const {
  TransportFrame ack{"", due.tag, newest, due.channel, static_cast<std::uint8_t>(due.flags | flag::kAck)};
  switch (classify(due.flags)) {
    case FrameKind::kReliableOrdered: {
      const auto it = ordered_.find(due.channel);
      if (it == ordered_.end() || !it->second.started) break;
      const OrderedReceive& stream = it->second;
      // Delivered: from where this state joined the stream up to `next`;
      // held: ahead of it. Nothing else was accepted, so nothing else is named.
      auto accepted = [&](std::uint32_t s) {
        return (seq_older(s, stream.next) && !seq_older(s, stream.first)) || stream.held.contains(s);
      };
      const std::uint32_t delivered_newest = stream.next - 1;
      if (accepted(delivered_newest) && seq_older(ack.ack, delivered_newest)) ack.ack = delivered_newest;
      for (const auto& [s, payload] : stream.held) {
        if (seq_older(ack.ack, s)) ack.ack = s;
      }
      // The bitmap is built in place: a lookup in the held frames per bit
      // cost more than the rest of an acknowledgement's round trip.
      std::array<std::uint8_t, kAckBitmapBytes> bits{};
      auto mark = [&](std::uint32_t below) { bits[(below - 1) / 8] |= static_cast<std::uint8_t>(1u << ((below - 1) % 8)); };
      // Delivered are the numbers older than `next` and not older than
      // `first`: one run of `count` numbers from `from` on (when the stream
      // was joined 2^31 frames back or more, "older than next" ends it
      // sooner). Those within reach are one run of bits, `below` from just
      // above the distance to `next` up to the distance to `from`, reckoned
      // in 64 bits so that nothing wraps.
      const std::uint32_t joined = stream.next - stream.first;
      constexpr std::uint64_t kHalf = std::uint64_t{1} << 31;
      const std::uint32_t from =
          joined >= kHalf ? stream.next - static_cast<std::uint32_t>(kHalf) : stream.first;
      const std::uint64_t count = joined >= kHalf ? (kHalf << 1) - joined : joined;
      const std::uint64_t to_from = static_cast<std::uint32_t>(ack.ack - from);
      const std::uint64_t lowest = to_from >= count ? to_from - count + 1 : 1;
      const std::uint64_t highest = std::min<std::uint64_t>(kAckBitmapSpan, to_from);
      for (std::uint64_t below = lowest; below <= highest; ++below) mark(static_cast<std::uint32_t>(below));
      for (const auto& [s, payload] : stream.held) {
        const std::uint32_t below = ack.ack - s;
        if (below >= 1 && below <= kAckBitmapSpan) mark(below);
      }
      std::size_t used = bits.size();
      while (used > 0 && bits[used - 1] == 0) --used;
      ack.payload.assign(reinterpret_cast<const char*>(bits.data()), used);
      break;
    }
    case FrameKind::kReliableUnordered: {
      const auto it = unordered_.find(due.channel);
      if (it == unordered_.end()) break;
      for (std::uint32_t below = 1; below <= kAckBitmapSpan; ++below) {
        if (it->second.seen.contains(newest - below)) add_to_ack(ack, newest - below);
      }
      break;
    }
    default:
      break;
  }
  return ack;
}

bool PeerLink::accept_remote_session(std::uint32_t tag, bool streams_from_start) {
  if (tag == 0 || is_retired(tag)) return false;
  if (remote_tag_ == tag) return true;
  if (remote_tag_) {
    // Another session of the peer: the old one is over, and nothing of it
    // may come back to life, nor be mixed into the new one's streams.
    retire_remote_tag(*remote_tag_);
    reset_receive_state();
  }
  remote_tag_ = tag;
  streams_from_start_ = streams_from_start;
  return true;
}

bool PeerLink::is_retired(std::uint32_t tag) const {
  return std::find(retired_tags_.begin(), retired_tags_.end(), tag) != retired_tags_.end();
}

void PeerLink::copy_retired_tags_to(PeerLink& other) const {
  for (const std::uint32_t tag : retired_tags_) other.retire_remote_tag(tag);
}

void PeerLink::retire_remote_tag(std::uint32_t tag) {
  if (is_retired(tag)) return;
  retired_tags_.push_back(tag);
  if (retired_tags_.size() > kRetiredTagMemory) retired_tags_.erase(retired_tags_.begin());
}

void PeerLink::reset_receive_state() {
  ordered_.clear();
  sequenced_.clear();
  unordered_.clear();
  acks_due_.clear();
}

void PeerLink::deliver(std::uint8_t channel, std::string payload, std::vector<Delivery>& delivered) {
  // The frame has had all its protocol effects (acknowledged, counted,
  // consumed from its stream); a payload that is not text just never
  // reaches the program.
  if (!is_valid_utf8(payload)) {
    ++invalid_payloads_;
    return;
  }
  delivered.push_back({channel, std::move(payload)});
}

void PeerLink::receive(TransportFrame frame, double now, bool can_deliver, std::vector<Datagram>& out,
                       std::vector<Delivery>& delivered) {
  const FrameKind kind = classify(frame.flags);
  if (kind == FrameKind::kAck) {
    // An acknowledgement names our session in its sequence field; one of an
    // earlier session must not clear a frame of this one that reuses its
    // number.
    if (frame.sequence != session_tag_) return;
    last_heard_ = now;
    session_confirmed_ = true;
    handle_ack(frame, now, out);
    return;
  }
  if (kind == FrameKind::kInvalid || !remote_tag_ || frame.ack != *remote_tag_) return;
  last_heard_ = now;
  const std::uint32_t s = frame.sequence;
  auto acknowledge = [&] { acks_due_.push_back(AckDue{frame.ack, s, frame.channel, frame.flags}); };

  switch (kind) {
    case FrameKind::kReliableOrdered: {
      OrderedReceive& stream = ordered_[frame.channel];
      const bool starts_at_one = streams_from_start_ || (frame.flags & flag::kStreamStart);
      if (!stream.started && starts_at_one) {
        // The sender's stream began at 1 and that frame is still on its way
        // (or lost and coming again): hold for it instead of dropping it as old.
        stream.started = true;
        stream.next = 1;
        stream.first = 1;
      }
      if (stream.started && s != stream.next) {
        if (seq_older(s, stream.next)) {
          // Accepted before (the sender only missed our ack), unless it is
          // from before this state joined the stream: never seen, so never
          // acknowledged, and the sender reports it if it gives up on it.
          if (!seq_older(s, stream.first)) acknowledge();
        } else if (s - stream.next <= kReorderWindow) {
          stream.held.try_emplace(s, std::move(frame.payload));
          acknowledge();
        }
        // Beyond the window: not acknowledged, so it comes again later.
        return;
      }
      if (!can_deliver) return;
      acknowledge();
      if (!stream.started) stream.first = s;
      stream.started = true;
      stream.next = s;
      deliver(frame.channel, std::move(frame.payload), delivered);
      for (;;) {
        ++stream.next;
        auto held = stream.held.find(stream.next);
        if (held == stream.held.end()) break;
        deliver(frame.channel, std::move(held->second), delivered);
        stream.held.erase(held);
      }
      return;
    }
    case FrameKind::kReliableUnordered: {
      UnorderedReceive& seen = unordered_[frame.channel];
      const bool duplicate = seen.seen.contains(s) || (seen.floor && !seq_older(*seen.floor, s));
      if (duplicate) {
        acknowledge();
        return;
      }
      if (!can_deliver) return;
      acknowledge();
      seen.seen.insert(s);
      seen.order.push_back(s);
      if (seen.order.size() > kUnorderedMemory) {
        const std::uint32_t forgotten = seen.order.front();
        seen.order.pop_front();
        seen.seen.erase(forgotten);
        if (!seen.floor || seq_older(*seen.floor, forgotten)) seen.floor = forgotten;
      }
      deliver(frame.channel, std::move(frame.payload), delivered);
      return;
    }
    case FrameKind::kUnreliableSequenced: {
      auto& last = sequenced_[frame.channel];
      if (last && !seq_older(*last, s)) return;
      if (!can_deliver) return;
      last = s;
      deliver(frame.channel, std::move(frame.payload), delivered);
      return;
    }
    case FrameKind::kUnreliable:
      if (can_deliver && is_valid_utf8(frame.payload)) delivered.push_back({frame.channel, std::move(frame.payload)});
      return;
    default:
      return;
  }
}

void PeerLink::resend_due(double now, std::vector<Datagram>& out) {
  for (auto& [key, stream] : send_streams_) {
    // A stream whose window is full waits on its oldest frame: nothing newer
    // can go out to reveal the hole, so while the peer is plainly answering
    // that frame goes again after two round trips rather than a whole resend
    // wait, which jitter makes long. A silent peer gets the usual back-off.
    const bool stalled =
        !stream.has_room() && !stream.backlog.empty() && now - last_acknowledged_ < kResendInterval;
    const double stall_wait = std::max(kMinResendInterval, 2 * smoothed_rtt_.value_or(kResendInterval));
    for (Pending& p : stream.in_flight) {
      const double wait = stalled && &p == &stream.in_flight.front() ? std::min(p.wait, stall_wait) : p.wait;
      if (!p.acked && now - p.last_sent > wait) {
        // Back off only while the peer acknowledges nothing since this frame
        // last went out; a peer that answers is alive and the frame was lost.
        const bool path_alive = last_acknowledged_ > p.last_sent;
        p.wait = path_alive ? resend_wait() : std::min(2 * p.wait, kResendInterval);
        p.last_sent = now;
        ++p.transmissions;
        out.push_back(copy_of(p.bytes));
      }
    }
  }
}

void PeerLink::resend_all(double now, std::vector<Datagram>& out) {
  for (auto& [key, stream] : send_streams_) {
    for (Pending& p : stream.in_flight) {
      if (p.acked) continue;
      p.last_sent = now;
      ++p.transmissions;
      out.push_back(copy_of(p.bytes));
    }
  }
}

void PeerLink::flush_backlog(double now, std::vector<Datagram>& out) {
  for (auto& [key, stream] : send_streams_) {
    const auto channel = static_cast<std::uint8_t>(key >> 8);
    const auto flags = static_cast<std::uint8_t>(key & 0xFF);
    while (!stream.backlog.empty()) {
      out.push_back(transmit(stream, channel, flags, std::move(stream.backlog.front()), now));
      stream.backlog.pop_front();
      --backlog_count_;
    }
  }
}

std::size_t PeerLink::restart_sending(std::uint32_t new_tag) {
  const std::size_t dropped = unacknowledged();
  send_streams_.clear();
  backlog_count_ = 0;
  held_bytes_ = 0;
  session_tag_ = new_tag;
  session_confirmed_ = false;
  return dropped;
}

double PeerLink::resend_wait() const {
  if (!smoothed_rtt_) return kResendInterval;
  return std::clamp(*smoothed_rtt_ + 4 * rtt_deviation_, kMinResendInterval, kResendInterval);
}

double PeerLink::unanswered_for(double now) const {
  double longest = 0;
  for (const auto& [key, stream] : send_streams_) {
    for (const Pending& p : stream.in_flight) {
      if (p.acked) continue;
      longest = std::max(longest, now - p.first_sent);
      break;  // the oldest unacknowledged one of the stream
    }
  }
  return longest;
}

bool PeerLink::expired(double now) const {
  for (const auto& [key, stream] : send_streams_) {
    if (!stream.in_flight.empty() && now - stream.in_flight.front().first_sent > kGiveUpAfter) return true;
  }
  return false;
}

}  // namespace tessal_core::net
