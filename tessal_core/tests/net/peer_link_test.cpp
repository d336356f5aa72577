// The reliability state machine on a made-up time line: numbering,
// acknowledgements, resend timing, ordering, duplicates, the hold window, the
// send window, giving up and session restarts.
#include "tessal_core/src/net/peer_link.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>

namespace tessal_core::net {
namespace {

constexpr std::uint32_t kTagA = 0x0A0A0A0A;
constexpr std::uint32_t kTagB = 0x0B0B0B0B;

TransportFrame decode(const Datagram& d) { return *decode_frame(d); }

// A link whose peer's session has proved itself, as a task names it after
// the handshake: a link of kTagA serves kTagB's session, and the other way
// round.
PeerLink linked(std::uint32_t own) {
  PeerLink link(own);
  link.accept_remote_session(own == kTagA ? kTagB : kTagA, false);
  return link;
}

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
  PeerLink a = linked(kTagA);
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
  PeerLink a = linked(kTagA);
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
  PeerLink b = linked(kTagB);
  std::vector<Datagram> ignored;
  b.send(0, DeliveryMode::kUnreliable, "u", 0, ignored);
  out.clear();
  b.resend_due(5.0, out);
  EXPECT_TRUE(out.empty());
}

TEST(PeerLinkSend, ResendWaitFollowsTheMeasuredRoundTripAndBacksOff) {
  PeerLink a = linked(kTagA);
  PeerLink b = linked(kTagB);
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
  PeerLink a = linked(kTagA);
  const auto frame = send(a, 3, DeliveryMode::kReliableUnordered, "x")[0];
  PeerLink b = linked(kTagB);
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
    PeerLink b = linked(kTagA);
    auto first = feed(b, data(1, flags, "once"));
    auto again = feed(b, data(1, flags, "once"));
    EXPECT_EQ(first.delivered, Strings{"once"});
    EXPECT_TRUE(again.delivered.empty());
    EXPECT_EQ(first.replies.size(), 1u);
    EXPECT_EQ(again.replies.size(), 1u);
  }
}

TEST(PeerLinkReceive, OrderedStreamReleasesHeldFramesInOrder) {
  PeerLink b = linked(kTagA);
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
  PeerLink a = linked(kTagA);
  PeerLink b = linked(kTagB);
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
  // The receiver forgot the peer (its memory of it ran out); the sender did not.
  PeerLink b = linked(kTagA);
  EXPECT_EQ(feed(b, data(2, 0x09, "2")).delivered, Strings{"2"});
  EXPECT_EQ(feed(b, data(2, 0x09, "2")).replies.size(), 1u);  // a duplicate: acknowledged again
  // Frame 1 was never seen by this state: acknowledging it would tell its
  // sender it arrived. Unacknowledged, it stays with the sender, which reports
  // it as lost if it gives up.
  const auto late = feed(b, data(1, 0x09, "1"));
  EXPECT_TRUE(late.delivered.empty());
  EXPECT_TRUE(late.replies.empty());
}

TEST(PeerLinkReceive, OrderedStreamAcrossTheWrap) {
  PeerLink b = linked(kTagA);
  EXPECT_EQ(feed(b, data(0xFFFFFFFE, 0x09, "a")).delivered, Strings{"a"});
  EXPECT_TRUE(feed(b, data(0, 0x09, "c")).delivered.empty());
  EXPECT_EQ(feed(b, data(0xFFFFFFFF, 0x09, "b")).delivered, (Strings{"b", "c"}));
  EXPECT_EQ(feed(b, data(1, 0x09, "d")).delivered, Strings{"d"});
}

TEST(PeerLinkReceive, FramesBeyondTheHoldWindowAreNotAcknowledged) {
  PeerLink b = linked(kTagA);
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
  PeerLink b = linked(kTagA);
  for (std::uint8_t flags : {std::uint8_t{0x09}, std::uint8_t{0x01}}) {
    const auto refused = feed(b, data(1, flags), 0, /*can_deliver=*/false);
    EXPECT_TRUE(refused.replies.empty());
    EXPECT_TRUE(refused.delivered.empty());
    EXPECT_EQ(feed(b, data(1, flags)).delivered.size(), 1u);  // the resend is taken
  }
}

TEST(PeerLinkReceive, SequencedDropsOlderAndRepeatedFrames) {
  PeerLink b = linked(kTagA);
  Strings got;
  for (std::uint32_t s : {5u, 4u, 6u, 6u}) {
    for (auto& p : feed(b, data(s, 0x14, std::to_string(s))).delivered) got.push_back(p);
  }
  EXPECT_EQ(got, (Strings{"5", "6"}));
  EXPECT_TRUE(feed(b, data(7, 0x14)).replies.empty());  // never acknowledged
}

TEST(PeerLinkReceive, UnreliableIsAlwaysDelivered) {
  PeerLink b = linked(kTagA);
  EXPECT_EQ(feed(b, data(3, 0x04, "u")).delivered.size(), 1u);
  EXPECT_EQ(feed(b, data(3, 0x04, "u")).delivered.size(), 1u);
}

TEST(PeerLinkSend, SendWindowHoldsBackAndRefillsOnAcknowledgement) {
  PeerLink a = linked(kTagA);
  PeerLink b = linked(kTagB);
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
  PeerLink a = linked(kTagA);
  PeerLink b = linked(kTagB);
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
  PeerLink b = linked(kTagA);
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

// An acknowledgement names everything the stream has accepted near its newest
// frame, delivered or held, not only the turn's frames: when one is lost the
// next makes it good, and the sender resends nothing that arrived. Frames
// never accepted (the hole, and those before a late join) stay unnamed.
TEST(PeerLinkAcks, TheNextAcknowledgementRepeatsWhatALostOneSaid) {
  for (std::uint8_t flags : {std::uint8_t{0x09}, std::uint8_t{0x01}}) {
    SCOPED_TRACE(flags == 0x09 ? "ordered" : "unordered");
    PeerLink a = linked(kTagA);
    PeerLink b = linked(kTagB);
    const DeliveryMode mode = flags == 0x09 ? DeliveryMode::kReliableOrdered : DeliveryMode::kReliableUnordered;
    std::vector<TransportFrame> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(send(a, 0, mode, "m", 0)[0]);
    // Frames 1-3 arrive in one turn and their acknowledgement is lost; frame
    // 4 is lost; frame 5 arrives in the next turn; frame 6 is lost.
    for (int i = 0; i < 3; ++i) feed(b, frames[i], 0.001);
    const auto acks = feed(b, frames[4], 0.002).replies;
    ASSERT_EQ(acks.size(), 1u);
    std::set<std::uint32_t> named;
    for_each_acknowledged(acks[0], [&](std::uint32_t s) { named.insert(s); });
    EXPECT_EQ(named, (std::set<std::uint32_t>{1, 2, 3, 5}));
    feed(a, acks[0], 0.003);
    EXPECT_EQ(a.in_flight(), 2u);  // 4 and 6, which were lost
    std::vector<Datagram> resent;
    a.resend_due(0.003 + kResendInterval + 0.001, resent);
    ASSERT_EQ(resent.size(), 2u);
    EXPECT_EQ(decode(resent[0]).sequence, 4u);
    EXPECT_EQ(decode(resent[1]).sequence, 6u);
  }
  // A stream joined late names nothing from before the join.
  PeerLink c = linked(kTagA);
  feed(c, data(1000, 0x09));
  const auto replies = feed(c, data(1001, 0x09)).replies;
  ASSERT_EQ(replies.size(), 1u);
  std::set<std::uint32_t> named;
  for_each_acknowledged(replies[0], [&](std::uint32_t s) { named.insert(s); });
  EXPECT_EQ(named, (std::set<std::uint32_t>{1000, 1001}));
}

// What an ordered stream's acknowledgements name, against a model of what it
// accepted (delivered from where it joined, or held ahead): never a frame it
// did not accept (its sender would drop a message it never got), and every
// accepted frame within the bitmap's reach of the newest. Streams joined at
// random places, across the 2^32 wrap, fed frames in random order with
// duplicates, some beyond the hold window.
TEST(PeerLinkAcks, AnOrderedStreamNamesExactlyWhatItAcceptedNearItsNewestFrame) {
  std::mt19937 rng(68);
  for (int trial = 0; trial < 40; ++trial) {
    const std::uint32_t base = trial % 2 == 0 ? 0xFFFFFF00u + static_cast<std::uint32_t>(rng() % 512)
                                              : static_cast<std::uint32_t>(rng());
    PeerLink b = linked(kTagA);
    std::set<std::uint32_t> accepted;  // offsets from base
    std::optional<std::uint32_t> first, next;
    for (int turn = 0; turn < 250; ++turn) {
      const std::uint32_t offset = static_cast<std::uint32_t>(rng() % 400);
      const std::uint32_t seq = base + offset;
      // The model: the first frame seen starts the stream; a frame is
      // accepted from there on up to the hold window beyond `next`.
      if (!first) first = next = offset;
      const bool accepts = offset >= *first && offset <= *next + kReorderWindow;
      if (accepts) accepted.insert(offset);
      while (accepted.contains(*next)) ++*next;
      std::set<std::uint32_t> named;
      for (const auto& ack : feed(b, data(seq, 0x09)).replies) {
        ASSERT_EQ(classify(ack.flags), FrameKind::kAck);
        for_each_acknowledged(ack, [&](std::uint32_t s) { named.insert(s - base); });
      }
      const std::uint32_t newest = *accepted.rbegin();
      for (std::uint32_t s : named) {
        ASSERT_TRUE(accepted.contains(s))
            << "trial " << trial << " turn " << turn << ": frame " << s << " was named but never accepted";
      }
      // A frame it does not accept is owed no acknowledgement at all.
      if (!accepts) {
        ASSERT_TRUE(named.empty()) << "trial " << trial << " turn " << turn;
        continue;
      }
      for (std::uint32_t s : accepted) {
        if (newest - s <= kAckBitmapSpan) {
          ASSERT_TRUE(named.contains(s)) << "trial " << trial << " turn " << turn << ": frame " << s
                                         << " was accepted but not named (newest " << newest << ")";
        }
      }
    }
  }
}

TEST(PeerLinkSend, ExpiresWhenTheOldestFrameWaitsTooLong) {
  PeerLink a = linked(kTagA);
  EXPECT_FALSE(a.expired(1e6));  // nothing pending: nothing to give up on
  std::vector<Datagram> out;
  a.send(0, DeliveryMode::kReliableOrdered, "x", 100.0, out);
  EXPECT_FALSE(a.expired(100.0 + kGiveUpAfter));
  EXPECT_TRUE(a.expired(100.0 + kGiveUpAfter + 0.01));
}

// Acknowledgements must name this end's session: forged ones (tag 0 or any
// other) clear nothing, so they cannot make a sender drop undelivered frames.
// The first one that names it tells the link that the peer knows the
// session, until the session restarts.
TEST(PeerLinkSession, OnlyAcknowledgementsOfThisSessionClearFrames) {
  PeerLink a = linked(kTagA);
  const auto frame = send(a, 0, DeliveryMode::kReliableOrdered, "x")[0];
  for (std::uint32_t forged_tag : {0u, 0x12345678u}) {
    feed(a, TransportFrame{"", forged_tag, frame.sequence, 0, 0x0B});
    EXPECT_EQ(a.in_flight(), 1u) << forged_tag;
    EXPECT_FALSE(a.session_confirmed()) << forged_tag;
  }
  feed(a, TransportFrame{"", kTagA, frame.sequence, 0, 0x0B});
  EXPECT_EQ(a.in_flight(), 0u);
  EXPECT_TRUE(a.session_confirmed());
  a.restart_sending(0x0E0E0E0E);
  EXPECT_FALSE(a.session_confirmed());
}

// A link serves only the session its owner named once it proved itself:
// before that, and under any other tag, a frame is neither delivered nor
// acknowledged. A newly named session retires the old tag for good and
// starts every stream afresh.
TEST(PeerLinkSession, OnlyTheNamedSessionIsServed) {
  constexpr std::uint32_t kNewTag = 0x0C0C0C0C;
  PeerLink b(kTagA);
  const auto unnamed = feed(b, data(1, 0x09, "too soon"));
  EXPECT_TRUE(unnamed.delivered.empty());
  EXPECT_TRUE(unnamed.replies.empty());

  ASSERT_TRUE(b.accept_remote_session(kTagB, false));
  for (std::uint32_t s = 1; s <= 50; ++s) feed(b, data(s, 0x09, "old"));
  feed(b, data(9, 0x14, "old"));
  struct Case {
    const char* what;
    TransportFrame frame;
  };
  for (const Case& c : {Case{"another tag", data(51, 0x09, "forged", 0, kNewTag)},
                        Case{"another tag's stream start", data(1, 0x29, "forged", 0, kNewTag)},
                        Case{"tag 0", data(51, 0x09, "forged", 0, 0)}}) {
    const auto forged = feed(b, c.frame);
    EXPECT_TRUE(forged.delivered.empty()) << c.what;
    EXPECT_TRUE(forged.replies.empty()) << c.what << ": acknowledged";
  }
  EXPECT_EQ(feed(b, data(51, 0x09, "live")).delivered, Strings{"live"});

  // The peer restarted and its new session proved itself: numbering from 1
  // is news again, and nothing of the old session counts any more.
  ASSERT_TRUE(b.accept_remote_session(kNewTag, false));
  EXPECT_EQ(feed(b, data(1, 0x29, "new1", 0, kNewTag)).delivered, Strings{"new1"});
  EXPECT_EQ(feed(b, data(1, 0x14, "seq", 0, kNewTag)).delivered, Strings{"seq"});
  const auto stray = feed(b, data(52, 0x09, "stray"));
  EXPECT_TRUE(stray.delivered.empty());
  EXPECT_TRUE(stray.replies.empty());
  EXPECT_TRUE(b.is_retired(kTagB));
  EXPECT_FALSE(b.accept_remote_session(kTagB, false)) << "a retired session came back";
  EXPECT_FALSE(b.accept_remote_session(0, false));
  EXPECT_EQ(feed(b, data(2, 0x09, "new2", 0, kNewTag)).delivered, Strings{"new2"});
}

// A session named as one that began its streams for this link (a client's
// view of the server's new session) starts every ordered stream at frame 1,
// with or without the stream-start bit: a frame from further on waits for
// the ones before it instead of being taken as where the stream began.
TEST(PeerLinkSession, ASessionThatBeganForThisLinkStartsEveryStreamAtOne) {
  for (const bool from_start : {false, true}) {
    PeerLink b(kTagA);
    b.accept_remote_session(kTagB, from_start);
    const auto later = feed(b, data(3, 0x09, "3"));
    if (!from_start) {
      EXPECT_EQ(later.delivered, Strings{"3"}) << "joined where the stream was";
      continue;
    }
    EXPECT_TRUE(later.delivered.empty());
    EXPECT_EQ(later.replies.size(), 1u);  // held, so acknowledged
    EXPECT_TRUE(feed(b, data(2, 0x09, "2")).delivered.empty());
    EXPECT_EQ(feed(b, data(1, 0x09, "1")).delivered, (Strings{"1", "2", "3"}));
  }
}

TEST(PeerLinkReceive, UnorderedDuplicateMemoryIsBounded) {
  PeerLink b = linked(kTagA);
  for (std::uint32_t s = 1; s <= kUnorderedMemory + 10; ++s) feed(b, data(s, 0x01));
  // Forgotten numbers are still recognised as duplicates, not redelivered.
  const auto old = feed(b, data(3, 0x01));
  EXPECT_TRUE(old.delivered.empty());
  EXPECT_EQ(old.replies.size(), 1u);
  EXPECT_EQ(feed(b, data(kUnorderedMemory + 11, 0x01)).delivered.size(), 1u);
}

// A reliable-ordered frame whose payload is not text still takes its place in
// the stream: acknowledged, consumed, not delivered; the frames after it flow.
TEST(PeerLinkReceive, AFrameThatIsNotTextIsConsumedAndTheStreamGoesOn) {
  for (bool overtaken : {false, true}) {
    PeerLink b = linked(kTagA);
    Strings got;
    auto take = [&](std::uint32_t seq, std::string text) {
      const auto fed = feed(b, data(seq, 0x09, std::move(text)));
      EXPECT_EQ(fed.replies.size(), 1u) << "frame " << seq << " unacknowledged";
      got.insert(got.end(), fed.delivered.begin(), fed.delivered.end());
    };
    take(1, "1");
    if (overtaken) take(3, "3");  // held behind the bad frame
    take(2, "\xFF\xFE not text");
    if (!overtaken) take(3, "3");
    take(4, "4");
    EXPECT_EQ(got, (Strings{"1", "3", "4"})) << overtaken;
    EXPECT_EQ(b.take_invalid_count(), 1u);
  }
}

// What was sent before the peer admitted the session went nowhere: it all
// goes again at once, each frame once, whatever its resend wait.
TEST(PeerLinkSend, ResendAllSendsEveryUnacknowledgedFrameOnce) {
  PeerLink a = linked(kTagA);
  PeerLink b = linked(kTagB);
  std::vector<TransportFrame> sent;
  for (int i = 0; i < 4; ++i)
    sent.push_back(send(a, 0, DeliveryMode::kReliableOrdered, std::to_string(i), 1.0)[0]);
  sent.push_back(send(a, 1, DeliveryMode::kUnreliable, "u", 1.0)[0]);
  for (auto& ack : feed(b, sent[1], 1.0).replies) feed(a, ack, 1.0);  // one got through
  std::vector<Datagram> out;
  a.resend_all(1.0, out);
  std::vector<std::uint32_t> again;
  for (const Datagram& d : out) again.push_back(decode(d).sequence);
  EXPECT_EQ(again, (std::vector<std::uint32_t>{1, 3, 4}));
  // They count as sent now: no resend pass sends them again at once.
  out.clear();
  a.resend_due(1.0 + kMinResendInterval, out);
  EXPECT_TRUE(out.empty());
}

// Giving up counts every reliable message not acknowledged (in flight and
// waiting for the window) so the program can be told; the receive side stays.
TEST(PeerLinkSend, RestartingTheSendingSessionCountsWhatWasGivenUp) {
  PeerLink a = linked(kTagA);
  std::vector<Datagram> out;
  for (std::uint32_t i = 0; i < kSendWindow + 10; ++i) a.send(0, DeliveryMode::kReliableOrdered, "abc", 0, out);
  a.send(1, DeliveryMode::kUnreliable, "u", 0, out);
  EXPECT_EQ(a.unacknowledged(), kSendWindow + 10);
  EXPECT_EQ(a.held_bytes(), (kSendWindow + 10) * message_cost(3));
  feed(a, data(1, 0x09, "kept", 0, kTagB));
  EXPECT_EQ(a.restart_sending(0x0E0E0E0E), kSendWindow + 10);
  EXPECT_EQ(a.unacknowledged(), 0u);
  EXPECT_EQ(a.held_bytes(), 0u);
  const auto next = send(a, 0, DeliveryMode::kReliableOrdered, "new");
  EXPECT_EQ(next[0].sequence, 1u);
  EXPECT_EQ(next[0].ack, 0x0E0E0E0Eu);
  // The receive state was kept: a resent frame of the peer is no news.
  EXPECT_TRUE(feed(a, data(1, 0x09, "kept", 0, kTagB)).delivered.empty());
}

// Under random loss the peer keeps acknowledging: a hole the bitmap reveals
// is resent at once, and resend waits stay near the round trip instead of
// doubling towards kResendInterval.
TEST(PeerLinkSend, HolesAreResentFastAndWaitsStayNearTheRoundTrip) {
  PeerLink a = linked(kTagA);
  PeerLink b = linked(kTagB);
  // Measure a 2 ms round trip.
  for (int i = 0; i < 20; ++i) {
    for (auto& f : send(a, 0, DeliveryMode::kReliableOrdered, "x", i * 0.01)) {
      for (auto& ack : feed(b, f, i * 0.01).replies) feed(a, ack, i * 0.01 + 0.002);
    }
  }
  const double t = 1.0;
  std::vector<TransportFrame> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(send(a, 0, DeliveryMode::kReliableOrdered, "y", t)[0]);
  // Frame 0 is lost; 1..3 arrive and are acknowledged together.
  std::vector<Datagram> out;
  std::vector<Delivery> delivered;
  for (int i = 1; i < 4; ++i) b.receive(frames[i], t + 0.001, true, out, delivered);
  b.take_acks(out);
  ASSERT_EQ(out.size(), 1u);
  std::vector<Datagram> resent;
  std::vector<Delivery> ignored;
  a.receive(decode(out[0]), t + 0.004, true, resent, ignored);
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(decode(resent[0]), frames[0]);
  // The resent copy is lost again. Meanwhile a newer frame is acknowledged:
  // the peer is alive, so the resend after this one waits about a round trip
  // again instead of twice as long.
  const auto newer = send(a, 0, DeliveryMode::kReliableOrdered, "z", t + 0.004)[0];
  for (auto& ack : feed(b, newer, t + 0.004).replies) feed(a, ack, t + 0.0045);
  std::vector<Datagram> again;
  const double second = t + 0.004 + kResendInterval;
  a.resend_due(second, again);
  ASSERT_EQ(again.size(), 1u);
  again.clear();
  a.resend_due(second + a.resend_wait() + 0.0005, again);
  EXPECT_EQ(again.size(), 1u) << "the wait doubled although the peer answers";
}

}  // namespace
}  // namespace tessal_core::net
