// The reliability state machine on a made-up time line: numbering,
// acknowledgements, resend timing, ordering, duplicates, the hold window, the
// send window, giving up and session restarts.
#include "tessal_core/src/net/peer_link.hpp"

#include <gtest/gtest.h>

namespace tessal_core::net {
namespace {

constexpr std::uint32_t kTagA = 0x0A0A0A0A;
constexpr std::uint32_t kTagB = 0x0B0B0B0B;

TransportFrame decode(const Datagram& d) { return *decode_frame(d); }

TransportFrame data(std::uint32_t seq, std::uint8_t flags, std::string payload = "m",
                    std::uint8_t channel = 0, std::uint32_t tag = kTagB) {
  return TransportFrame{std::move(payload), seq, tag, channel, flags};
}

// Feeds `frame` to `link`; returns the payloads delivered.
struct Fed {
  std::vector<std::string> delivered;
  std::vector<TransportFrame> replies;
};
Fed feed(PeerLink& link, const TransportFrame& frame, double now = 0, bool can_deliver = true) {
  std::vector<Datagram> out;
  std::vector<Delivery> delivered;
  link.receive(frame, now, can_deliver, out, delivered);
  link.take_acks(out);
  Fed fed;
  for (auto& d : delivered) fed.delivered.push_back(d.payload);
  for (auto& d : out) fed.replies.push_back(decode(d));
  return fed;
}

std::vector<TransportFrame> send(PeerLink& link, std::uint8_t channel, DeliveryMode mode, std::string payload,
                                 double now = 0) {
  std::vector<Datagram> out;
  EXPECT_TRUE(link.send(channel, mode, std::move(payload), now, out));
  std::vector<TransportFrame> frames;
  for (auto& d : out) frames.push_back(decode(d));
  return frames;
}

using Strings = std::vector<std::string>;

TEST(SequenceArithmetic, WrapsModulo32Bits) {
  EXPECT_TRUE(seq_older(1, 2));
  EXPECT_FALSE(seq_older(2, 1));
  EXPECT_FALSE(seq_older(5, 5));
  EXPECT_TRUE(seq_older(0xFFFFFFFF, 0));  // 0 is newer than 2^32 - 1
  EXPECT_TRUE(seq_older(0xFFFFFFF0, 5));
}

TEST(PeerLinkSend, NumbersEachChannelAndModeFromOne) {
  PeerLink a(kTagA);
  EXPECT_EQ(send(a, 0, DeliveryMode::kReliableOrdered, "x")[0].sequence, 1u);
  EXPECT_EQ(send(a, 0, DeliveryMode::kUnreliable, "x")[0].sequence, 1u);
  EXPECT_EQ(send(a, 1, DeliveryMode::kReliableOrdered, "x")[0].sequence, 1u);
  const auto second = send(a, 0, DeliveryMode::kReliableOrdered, "abc");
  ASSERT_EQ(second.size(), 1u);
  // Data frames carry the session tag; frame 1 is unacknowledged, so the
  // stream-start bit is set.
  EXPECT_EQ(second[0], (TransportFrame{"abc", 2, kTagA, 0, 0x29}));
}

TEST(PeerLinkSend, ResendsByteForByteStrictlyAfterTheInterval) {
  PeerLink a(kTagA);
  std::vector<Datagram> first;
  a.send(0, DeliveryMode::kReliableOrdered, "abc", 10.0, first);
  std::vector<Datagram> out;
  a.resend_due(10.0 + kResendInterval, out);
  EXPECT_TRUE(out.empty());  // exactly the interval does not count
  a.resend_due(10.0 + kResendInterval + 0.001, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], first[0]);
  out.clear();
  a.resend_due(10.15, out);
  EXPECT_TRUE(out.empty());  // counted from the latest transmission
  a.resend_due(10.21, out);
  EXPECT_EQ(out.size(), 1u);

  // Unreliable frames are never resent.
  PeerLink b(kTagB);
  std::vector<Datagram> ignored;
  b.send(0, DeliveryMode::kUnreliable, "u", 0, ignored);
  out.clear();
  b.resend_due(5.0, out);
  EXPECT_TRUE(out.empty());
}

TEST(PeerLinkSend, ResendWaitFollowsTheMeasuredRoundTripAndBacksOff) {
  PeerLink a(kTagA);
  PeerLink b(kTagB);
  EXPECT_EQ(a.resend_wait(), kResendInterval);  // nothing measured yet
  // A fast link: every frame is acknowledged 2 ms after it was sent once.
  for (int i = 0; i < 20; ++i) {
    const double t = i * 0.01;
    for (auto& f : send(a, 0, DeliveryMode::kReliableOrdered, "x", t)) {
      for (auto& ack : feed(b, f).replies) feed(a, ack, t + 0.002);
    }
  }
  EXPECT_EQ(a.resend_wait(), kMinResendInterval);
  // A frame that is lost: resent after the shortest wait, then after waits
  // that double up to kResendInterval (checked every millisecond here).
  std::vector<Datagram> first;
  a.send(0, DeliveryMode::kReliableOrdered, "lost", 1.0, first);
  std::vector<double> resent_at;
  for (int ms = 0; ms < 600; ++ms) {
    std::vector<Datagram> out;
    a.resend_due(1.0 + ms * 0.001, out);
    if (!out.empty()) resent_at.push_back(ms * 0.001);
  }
  ASSERT_GE(resent_at.size(), 6u);
  double previous = 0, wait = kMinResendInterval;
  for (std::size_t i = 0; i < 6; ++i) {
    // Strictly more than the wait, seen on a 1 ms grid.
    EXPECT_NEAR(resent_at[i] - previous, wait + 0.0005, 0.0011) << i;
    previous = resent_at[i];
    wait = std::min(2 * wait, kResendInterval);
  }
  // Round trips of resent frames are ambiguous and never measured.
  for (auto& ack : feed(b, decode(first[0])).replies) feed(a, ack, 5.0);
  EXPECT_EQ(a.resend_wait(), kMinResendInterval);
}

TEST(PeerLinkSend, AcknowledgementEndsResendingOnlyForItsSession) {
  PeerLink a(kTagA);
  const auto frame = send(a, 3, DeliveryMode::kReliableUnordered, "x")[0];
  PeerLink b(kTagB);
  const auto reply = feed(b, frame).replies;
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0], (TransportFrame{"", kTagA, 1, 3, 0x03}));

  TransportFrame stale = reply[0];
  stale.sequence = 0x12345678;  // another session's acknowledgement
  feed(a, stale);
  EXPECT_EQ(a.in_flight(), 1u);
  feed(a, reply[0]);
  EXPECT_EQ(a.in_flight(), 0u);
  feed(a, reply[0]);  // a duplicate acknowledgement changes nothing
  std::vector<Datagram> out;
  a.resend_due(100.0, out);
  EXPECT_TRUE(out.empty());
}

TEST(PeerLinkReceive, ReliableDuplicatesAreAcknowledgedEveryTimeAndDeliveredOnce) {
  for (std::uint8_t flags : {std::uint8_t{0x09}, std::uint8_t{0x01}}) {
    PeerLink b(kTagA);
    auto first = feed(b, data(1, flags, "once"));
    auto again = feed(b, data(1, flags, "once"));
    EXPECT_EQ(first.delivered, Strings{"once"});
    EXPECT_TRUE(again.delivered.empty());
    EXPECT_EQ(first.replies.size(), 1u);
    EXPECT_EQ(again.replies.size(), 1u);
  }
}

TEST(PeerLinkReceive, OrderedStreamReleasesHeldFramesInOrder) {
  PeerLink b(kTagA);
  EXPECT_EQ(feed(b, data(1, 0x09, "1")).delivered, Strings{"1"});
  const auto early = feed(b, data(3, 0x09, "3"));
  EXPECT_TRUE(early.delivered.empty());
  EXPECT_EQ(early.replies.size(), 1u);  // held frames are acknowledged
  EXPECT_EQ(feed(b, data(2, 0x09, "2")).delivered, (Strings{"2", "3"}));
  // Channels are independent streams.
  EXPECT_EQ(feed(b, data(1, 0x09, "c1", 1)).delivered, Strings{"c1"});
}

TEST(PeerLinkReceive, ALostFirstFrameIsWaitedFor) {
  // Frames sent before frame 1 was acknowledged carry the stream-start bit.
  PeerLink a(kTagA);
  PeerLink b(kTagB);
  const auto one = send(a, 0, DeliveryMode::kReliableOrdered, "1")[0];
  const auto two = send(a, 0, DeliveryMode::kReliableOrdered, "2")[0];
  EXPECT_EQ(one.flags, 0x29);
  EXPECT_EQ(two.flags, 0x29);
  const auto early = feed(b, two);
  EXPECT_TRUE(early.delivered.empty());
  EXPECT_EQ(early.replies.size(), 1u);
  const auto both = feed(b, one);
  EXPECT_EQ(both.delivered, (Strings{"1", "2"}));
  for (auto& ack : both.replies) feed(a, ack);
  // Once frame 1 is acknowledged, later frames go without the bit.
  EXPECT_EQ(send(a, 0, DeliveryMode::kReliableOrdered, "3")[0].flags, 0x09);
}

TEST(PeerLinkReceive, AStreamJoinedLateStartsAtTheFirstFrameSeen) {
  // The receiver forgot the peer (evicted it); the sender did not.
  PeerLink b(kTagA);
  EXPECT_EQ(feed(b, data(2, 0x09, "2")).delivered, Strings{"2"});
  const auto late = feed(b, data(1, 0x09, "1"));
  EXPECT_TRUE(late.delivered.empty());
  EXPECT_EQ(late.replies.size(), 1u);
}

TEST(PeerLinkReceive, OrderedStreamAcrossTheWrap) {
  PeerLink b(kTagA);
  auto untagged = [](std::uint32_t seq, const char* text) { return data(seq, 0x09, text, 0, 0); };
  EXPECT_EQ(feed(b, untagged(0xFFFFFFFE, "a")).delivered, Strings{"a"});
  EXPECT_TRUE(feed(b, untagged(0, "c")).delivered.empty());
  EXPECT_EQ(feed(b, untagged(0xFFFFFFFF, "b")).delivered, (Strings{"b", "c"}));
  EXPECT_EQ(feed(b, untagged(1, "d")).delivered, Strings{"d"});
}

TEST(PeerLinkReceive, FramesBeyondTheHoldWindowAreNotAcknowledged) {
  PeerLink b(kTagA);
  feed(b, data(1, 0x09, "1"));  // next is 2
  const auto beyond = feed(b, data(2 + kReorderWindow + 1, 0x09, "far"));
  EXPECT_TRUE(beyond.replies.empty());
  EXPECT_TRUE(beyond.delivered.empty());
  const auto edge = feed(b, data(2 + kReorderWindow, 0x09, "edge"));
  EXPECT_EQ(edge.replies.size(), 1u);
  // Once the gap fills, the refused frame is accepted when resent.
  Strings released;
  for (std::uint32_t s = 2; s < 2 + kReorderWindow; ++s) {
    for (auto& p : feed(b, data(s, 0x09, std::to_string(s))).delivered) released.push_back(p);
  }
  EXPECT_EQ(released.size(), kReorderWindow + 1);
  EXPECT_EQ(released.back(), "edge");
  EXPECT_EQ(feed(b, data(2 + kReorderWindow + 1, 0x09, "far")).delivered, Strings{"far"});
}

TEST(PeerLinkReceive, NoRoomMeansNoAcknowledgementAndNoStateChange) {
  PeerLink b(kTagA);
  for (std::uint8_t flags : {std::uint8_t{0x09}, std::uint8_t{0x01}}) {
    const auto refused = feed(b, data(1, flags), 0, /*can_deliver=*/false);
    EXPECT_TRUE(refused.replies.empty());
    EXPECT_TRUE(refused.delivered.empty());
    EXPECT_EQ(feed(b, data(1, flags)).delivered.size(), 1u);  // the resend is taken
  }
}

TEST(PeerLinkReceive, SequencedDropsOlderAndRepeatedFrames) {
  PeerLink b(kTagA);
  Strings got;
  for (std::uint32_t s : {5u, 4u, 6u, 6u}) {
    for (auto& p : feed(b, data(s, 0x14, std::to_string(s))).delivered) got.push_back(p);
  }
  EXPECT_EQ(got, (Strings{"5", "6"}));
  EXPECT_TRUE(feed(b, data(7, 0x14)).replies.empty());  // never acknowledged
}

TEST(PeerLinkReceive, UnreliableIsAlwaysDelivered) {
  PeerLink b(kTagA);
  EXPECT_EQ(feed(b, data(3, 0x04, "u")).delivered.size(), 1u);
  EXPECT_EQ(feed(b, data(3, 0x04, "u")).delivered.size(), 1u);
}

TEST(PeerLinkSend, SendWindowHoldsBackAndRefillsOnAcknowledgement) {
  PeerLink a(kTagA);
  PeerLink b(kTagB);
  std::vector<Datagram> out;
  for (int i = 0; i < 200; ++i) a.send(0, DeliveryMode::kReliableOrdered, std::to_string(i), 0, out);
  EXPECT_EQ(out.size(), kSendWindow);
  EXPECT_EQ(a.backlog(), 200 - kSendWindow);
  // The receiver acknowledges the first frame: exactly one more goes out.
  const auto ack = feed(b, decode(out[0])).replies.at(0);
  const auto refill = feed(a, ack);
  ASSERT_EQ(refill.replies.size(), 1u);
  EXPECT_EQ(refill.replies[0].sequence, kSendWindow + 1);
  // An acknowledgement of a later frame does not slide the window past the gap.
  const auto later = feed(b, decode(out[5])).replies.at(0);
  EXPECT_TRUE(feed(a, later).replies.empty());
}

// Frames accepted in one turn are answered together: one datagram per stream
// and per 128 numbers, each acknowledgement clearing every frame it names.
TEST(PeerLinkAcks, ATurnsFramesShareAcknowledgements) {
  PeerLink a(kTagA);
  PeerLink b(kTagB);
  std::vector<Datagram> sent;
  for (int i = 0; i < 100; ++i) a.send(0, DeliveryMode::kReliableOrdered, "o", 0, sent);
  for (int i = 0; i < 3; ++i) a.send(1, DeliveryMode::kReliableUnordered, "u", 0, sent);
  ASSERT_EQ(a.in_flight(), 103u);
  std::vector<Datagram> out;
  std::vector<Delivery> delivered;
  for (std::size_t i = sent.size(); i-- > 0;) {  // reversed: most are held, then released
    if (i == 50) continue;                        // lost: must stay in flight
    b.receive(decode(sent[i]), 0.001, true, out, delivered);
  }
  b.receive(decode(sent[7]), 0.001, true, out, delivered);  // a duplicate in the same turn
  EXPECT_TRUE(out.empty()) << "acknowledgements wait for take_acks";
  b.take_acks(out);
  ASSERT_EQ(out.size(), 2u);  // one per stream: 99 ordered numbers span less than the bitmap
  std::size_t acked_numbers = 0;
  for (const Datagram& d : out) {
    const TransportFrame ack = decode(d);
    EXPECT_EQ(classify(ack.flags), FrameKind::kAck);
    EXPECT_EQ(ack.sequence, kTagA);
    EXPECT_LE(ack.payload.size(), kAckBitmapBytes);
    for_each_acknowledged(ack, [&](std::uint32_t) { ++acked_numbers; });
  }
  EXPECT_EQ(acked_numbers, 102u);  // each accepted frame once, the lost one not at all
  for (const Datagram& d : out) feed(a, decode(d), 0.002);
  EXPECT_EQ(a.in_flight(), 1u);
  out.clear();
  b.take_acks(out);  // nothing more is owed
  EXPECT_TRUE(out.empty());
}

TEST(PeerLinkAcks, NumbersFurtherApartThanTheBitmapSplitAcrossDatagrams) {
  PeerLink b(kTagA);
  std::vector<Datagram> out;
  std::vector<Delivery> delivered;
  constexpr std::uint32_t kSpan = kAckBitmapSpan;
  for (std::uint32_t s : {1000u - 2 * kSpan - 1, 1000u, 1000u - kSpan, 1000u - kSpan - 1})
    b.receive(data(s, 0x01), 0, true, out, delivered);
  b.take_acks(out);
  ASSERT_EQ(out.size(), 2u);
  std::vector<std::vector<std::uint32_t>> acks;
  for (const Datagram& d : out) {
    acks.emplace_back();
    for_each_acknowledged(decode(d), [&](std::uint32_t s) { acks.back().push_back(s); });
  }
  EXPECT_EQ(acks[0], (std::vector<std::uint32_t>{1000, 1000 - kSpan}));
  EXPECT_EQ(acks[1], (std::vector<std::uint32_t>{1000 - kSpan - 1, 1000 - 2 * kSpan - 1}));
}

TEST(PeerLinkSend, ExpiresWhenTheOldestFrameWaitsTooLong) {
  PeerLink a(kTagA);
  EXPECT_FALSE(a.expired(1e6));  // nothing pending: nothing to give up on
  std::vector<Datagram> out;
  a.send(0, DeliveryMode::kReliableOrdered, "x", 100.0, out);
  EXPECT_FALSE(a.expired(100.0 + kGiveUpAfter));
  EXPECT_TRUE(a.expired(100.0 + kGiveUpAfter + 0.01));
}

TEST(PeerLinkSession, ARestartedPeerIsHeardAgainAndItsOldFramesIgnored) {
  PeerLink b(kTagA);
  for (std::uint32_t s = 1; s <= 50; ++s) feed(b, data(s, 0x09, "old", 0, kTagB));
  feed(b, data(9, 0x14, "old", 0, kTagB));
  // The peer forgot us and numbers from 1 under a new tag.
  constexpr std::uint32_t kNewTag = 0x0C0C0C0C;
  EXPECT_EQ(feed(b, data(1, 0x09, "new1", 0, kNewTag)).delivered, Strings{"new1"});
  EXPECT_EQ(feed(b, data(2, 0x09, "new2", 0, kNewTag)).delivered, Strings{"new2"});
  EXPECT_EQ(feed(b, data(1, 0x14, "seq", 0, kNewTag)).delivered, Strings{"seq"});
  // A straggler of the old session neither delivers nor flips the session back.
  const auto stray = feed(b, data(51, 0x09, "stray", 0, kTagB));
  EXPECT_TRUE(stray.delivered.empty());
  EXPECT_TRUE(stray.replies.empty());
  EXPECT_EQ(feed(b, data(3, 0x09, "new3", 0, kNewTag)).delivered, Strings{"new3"});
}

TEST(PeerLinkSession, EndToEndThroughAnEvictionOfOneSide) {
  PeerLink server_side(kTagA);
  PeerLink client(kTagB);
  for (int i = 0; i < 5; ++i) {
    for (auto& f : send(server_side, 0, DeliveryMode::kReliableOrdered, "before")) {
      for (auto& ack : feed(client, f).replies) feed(server_side, ack);
    }
  }
  server_side = PeerLink(0x0D0D0D0D);  // the server forgot the client
  Strings got;
  for (auto& f : send(server_side, 0, DeliveryMode::kReliableOrdered, "after")) {
    for (auto& p : feed(client, f).delivered) got.push_back(p);
  }
  EXPECT_EQ(got, Strings{"after"});
}

TEST(PeerLinkReceive, UnorderedDuplicateMemoryIsBounded) {
  PeerLink b(kTagA);
  for (std::uint32_t s = 1; s <= kUnorderedMemory + 10; ++s) feed(b, data(s, 0x01));
  // Forgotten numbers are still recognised as duplicates, not redelivered.
  const auto old = feed(b, data(3, 0x01));
  EXPECT_TRUE(old.delivered.empty());
  EXPECT_EQ(old.replies.size(), 1u);
  EXPECT_EQ(feed(b, data(kUnorderedMemory + 11, 0x01)).delivered.size(), 1u);
}

}  // namespace
}  // namespace tessal_core::net
