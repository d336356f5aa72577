// The wire format: byte-exact encoding, decoding, classification, mode choice
// and the payload limit with its messages.
#include "tessal_core/src/net/frame.hpp"

#include <gtest/gtest.h>

#include <random>

namespace tessal_core::net {
namespace {

Datagram bytes(std::initializer_list<int> values) {
  Datagram out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(FrameCodec, EncodesTheReferenceExamples) {
  EXPECT_EQ(encode_frame({"abc", 1, 0, 0, 0x09}), bytes({0, 9, 0, 0, 0, 1, 0, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(encode_frame({"", 0, 1, 0, 0x0B}), bytes({0, 0x0B, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(encode_frame({"abc", 7, 0, 1, 0x04}), bytes({1, 4, 0, 0, 0, 7, 0, 0, 0, 0, 'a', 'b', 'c'}));
  // Big-endian fields.
  EXPECT_EQ(encode_frame({"", 0x01020304, 0xA0B0C0D0, 255, 0x01}),
            bytes({255, 1, 1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0}));
}

TEST(FrameCodec, DecodeIsTheInverseAndNeedsAHeader) {
  const TransportFrame frame{"h\xC3\xA9llo", 0xFFFFFFFF, 42, 3, 0x14};
  EXPECT_EQ(decode_frame(encode_frame(frame)), frame);
  const Datagram nine(9, 0);
  EXPECT_FALSE(decode_frame(nine));
  const Datagram ten(10, 0);
  ASSERT_TRUE(decode_frame(ten));
  EXPECT_TRUE(decode_frame(ten)->payload.empty());
  // Oversize payloads still decode: the receiving side judges them.
  const Datagram big(kHeaderSize + 5000, 'x');
  EXPECT_EQ(decode_frame(big)->payload.size(), 5000u);
}

TEST(FrameCodec, EncoderRefusesOversizePayloads) {
  EXPECT_EQ(encode_frame({std::string(kMaxPayloadSize, 'x'), 1, 0, 0, 9}).size(), 1200u);
  try {
    encode_frame({std::string(kMaxPayloadSize + 1, 'x'), 1, 0, 0, 9});
    FAIL();
  } catch (const TransportError& e) {
    EXPECT_STREQ(e.what(), "UDP frame exceeds the transport datagram limit");
  }
}

TEST(FrameCodec, ClassifiesEveryFlagsByte) {
  const struct {
    std::uint8_t flags;
    FrameKind kind;
  } cases[] = {
      {0x09, FrameKind::kReliableOrdered},
      {0x01, FrameKind::kReliableUnordered},
      {0x14, FrameKind::kUnreliableSequenced},
      {0x04, FrameKind::kUnreliable},
      {0x0B, FrameKind::kAck},
      {0x02, FrameKind::kAck},
      {0x05, FrameKind::kInvalid},
      {0x11, FrameKind::kInvalid},
      {0x0C, FrameKind::kInvalid},
      {0x00, FrameKind::kInvalid},
      {0x21, FrameKind::kReliableUnordered},
      {0x29, FrameKind::kReliableOrdered},
      {0x10, FrameKind::kInvalid},
      {0xE4, FrameKind::kUnreliable},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.flags), c.kind) << int(c.flags);
}

TEST(FrameCodec, AcknowledgementEchoesTheFrame) {
  const TransportFrame data{"abc", 1, 0, 0, 0x09};
  EXPECT_EQ(encode_frame(make_ack(data)), bytes({0, 0x0B, 0, 0, 0, 0, 0, 0, 0, 1}));
  const TransportFrame tagged{"x", 5, 0xDEADBEEF, 2, 0x01};
  const TransportFrame ack = make_ack(tagged);
  EXPECT_EQ(ack.flags, 0x03);
  EXPECT_EQ(ack.sequence, 0xDEADBEEF);  // the session it answers
  EXPECT_EQ(ack.ack, 5u);
  EXPECT_EQ(ack.channel, 2);
  EXPECT_TRUE(ack.payload.empty());
}

// A refusal is the 10-byte header alone, naming the refused session, and an
// end that predates it reads it as an invalid frame, which it drops.
TEST(FrameCodec, RefusalNamesTheSessionAndOlderEndsDropIt) {
  const TransportFrame refused{"hello there", 1, 0xDEADBEEF, 3, 0x29};
  EXPECT_EQ(encode_frame(make_refusal(refused, RefusalReason::kHostFull)),
            bytes({0, 0x40, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 1}));
  EXPECT_EQ(classify(flag::kRefusal), FrameKind::kInvalid);
  for (const int flags : {0x00, 0x09, 0x29, 0x41, 0x42, 0x60, 0xC0}) {
    EXPECT_FALSE(is_refusal(static_cast<std::uint8_t>(flags))) << flags;
  }
}

// The handshake's frames are the 10-byte header alone, the wire's version in
// the channel byte: never longer than a frame that causes one. Each is one
// whole flags byte that classify() calls invalid, so no data path takes it.
TEST(FrameCodec, HandshakeFramesAreHeadersThatNoDataPathTakes) {
  const TransportFrame challenge = make_challenge(0xDEADBEEF, 0x01020304);
  EXPECT_EQ(encode_frame(challenge), bytes({kWireVersion, 0x80, 0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4}));
  EXPECT_EQ(encode_frame(make_answer(challenge)),
            bytes({kWireVersion, 0xC0, 0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4}));
  EXPECT_EQ(encode_frame(make_welcome(0xDEADBEEF, 0x0A0B0C0D)),
            bytes({kWireVersion, 0xA0, 0xDE, 0xAD, 0xBE, 0xEF, 0x0A, 0x0B, 0x0C, 0x0D}));
  EXPECT_EQ(encode_frame(make_refusal(0xDEADBEEF, RefusalReason::kVersion)),
            bytes({0, 0x40, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 3}));
  const struct {
    int flags;
    ControlKind kind;
  } cases[] = {{0x40, ControlKind::kRefusal}, {0x80, ControlKind::kChallenge}, {0xC0, ControlKind::kAnswer},
               {0xA0, ControlKind::kWelcome}, {0x00, ControlKind::kNone},      {0x09, ControlKind::kNone},
               {0x29, ControlKind::kNone},    {0x84, ControlKind::kNone},      {0xC1, ControlKind::kNone},
               {0xA2, ControlKind::kNone},    {0xE0, ControlKind::kNone}};
  for (const auto& c : cases) {
    const auto flags = static_cast<std::uint8_t>(c.flags);
    EXPECT_EQ(control_kind(flags), c.kind) << c.flags;
    if (c.kind != ControlKind::kNone) {
      EXPECT_EQ(classify(flags), FrameKind::kInvalid) << c.flags;
    }
  }
}

// Acknowledged numbers of an acknowledgement, in visiting order.
std::vector<std::uint32_t> answered(const TransportFrame& ack) {
  std::vector<std::uint32_t> out;
  for_each_acknowledged(ack, [&](std::uint32_t s) { out.push_back(s); });
  return out;
}

TEST(AckBitmap, CoversTheWindowBelowTheAckFieldByteExactly) {
  TransportFrame ack = make_ack({"x", 10, 0xDEADBEEF, 0, 0x09});
  EXPECT_EQ(answered(ack), (std::vector<std::uint32_t>{10}));  // empty bitmap: the plain form
  EXPECT_TRUE(add_to_ack(ack, 10));                            // itself: nothing to add
  EXPECT_TRUE(ack.payload.empty());
  EXPECT_TRUE(add_to_ack(ack, 9));  // bit 0 of byte 0
  EXPECT_TRUE(add_to_ack(ack, 1));  // 9 below: bit 0 of byte 1
  EXPECT_EQ(encode_frame(ack),
            bytes({0, 0x0B, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 10, 0x01, 0x01}));
  EXPECT_EQ(answered(ack), (std::vector<std::uint32_t>{10, 9, 1}));

  // The span is exactly the 128 numbers below, across the wrap of 2^32.
  TransportFrame wrap = make_ack({"x", 5, 1, 0, 0x01});
  EXPECT_TRUE(add_to_ack(wrap, 5 - kAckBitmapSpan));  // 0xFFFFFF85
  EXPECT_FALSE(add_to_ack(wrap, 5 - kAckBitmapSpan - 1));
  EXPECT_FALSE(add_to_ack(wrap, 6));  // newer than the ack field: out of reach
  ASSERT_EQ(wrap.payload.size(), kAckBitmapBytes);
  EXPECT_EQ(static_cast<std::uint8_t>(wrap.payload.back()), 0x80);
  EXPECT_EQ(answered(wrap), (std::vector<std::uint32_t>{5, 0xFFFFFF85}));

  // Bytes past the bitmap's length are ignored, whatever a peer puts there.
  TransportFrame padded = make_ack({"x", 200, 0, 0, 0x09});
  padded.payload = std::string(kAckBitmapBytes, '\0') + std::string(1000, '\xFF');
  EXPECT_EQ(answered(padded), (std::vector<std::uint32_t>{200}));
}

// The ranged walk names exactly the numbers of the full walk that fall in
// the range, in the same order, wherever the range and the ack field lie
// (wrapping included).
TEST(AckBitmap, RangedWalkMatchesTheFullWalkFiltered) {
  std::mt19937 rng(54);
  for (int trial = 0; trial < 2000; ++trial) {
    TransportFrame ack = make_ack({"x", static_cast<std::uint32_t>(rng()), 1, 0, 0x09});
    if (trial % 3 == 0) ack.ack = static_cast<std::uint32_t>(rng() % 300);  // near the wrap
    for (std::uint32_t below = 1; below <= kAckBitmapSpan; ++below) {
      if (rng() % 3 == 0) add_to_ack(ack, ack.ack - below);
    }
    const std::uint32_t first = ack.ack - 200 + static_cast<std::uint32_t>(rng() % 400);
    const std::size_t count = rng() % 200;
    std::vector<std::uint32_t> expected;
    for_each_acknowledged(ack, [&](std::uint32_t s) {
      if (static_cast<std::uint32_t>(s - first) < count) expected.push_back(s);
    });
    std::vector<std::uint32_t> got;
    for_each_acknowledged_in(ack, first, count, [&](std::uint32_t s) { got.push_back(s); });
    ASSERT_EQ(got, expected) << "ack " << ack.ack << " first " << first << " count " << count;
  }
}

TEST(DeliveryModes, NamesFlagsAndSelection) {
  EXPECT_EQ(mode_flags(DeliveryMode::kReliableOrdered), 0x09);
  EXPECT_EQ(mode_flags(DeliveryMode::kReliableUnordered), 0x01);
  EXPECT_EQ(mode_flags(DeliveryMode::kUnreliableSequenced), 0x14);
  EXPECT_EQ(mode_flags(DeliveryMode::kUnreliable), 0x04);

  EXPECT_EQ(parse_delivery_mode({}, {}), DeliveryMode::kReliableOrdered);
  EXPECT_EQ(parse_delivery_mode(true, {}), DeliveryMode::kReliableOrdered);
  EXPECT_EQ(parse_delivery_mode(false, {}), DeliveryMode::kUnreliable);
  EXPECT_EQ(parse_delivery_mode(false, "reliable_ordered"), DeliveryMode::kReliableOrdered);
  EXPECT_EQ(parse_delivery_mode(true, "unreliable"), DeliveryMode::kUnreliable);
  EXPECT_EQ(parse_delivery_mode({}, "reliable_unordered"), DeliveryMode::kReliableUnordered);
  EXPECT_EQ(parse_delivery_mode({}, "unreliable_sequenced"), DeliveryMode::kUnreliableSequenced);
}

TEST(DeliveryModes, UnknownNamesAreRefusedVerbatim) {
  for (const std::string name : {"Reliable_Ordered", " reliable_ordered", "", "reliable"}) {
    try {
      parse_delivery_mode(true, name);
      FAIL() << name;
    } catch (const TransportError& e) {
      EXPECT_EQ(std::string(e.what()), "Unknown delivery mode '" + name +
                                           "'. Expected reliable_ordered, reliable_unordered, "
                                           "unreliable_sequenced, or unreliable");
    }
  }
}

TEST(PayloadLimit, CountsUtf8BytesAndNamesTheLimits) {
  EXPECT_NO_THROW(check_payload_limit(1190));
  try {
    check_payload_limit(1191);
    FAIL();
  } catch (const TransportError& e) {
    EXPECT_STREQ(e.what(),
                 "Network payload is 1191 bytes; the UDP transport permits at most 1190 bytes "
                 "(1200-byte datagram including its 10-byte header)");
  }
  std::string two_byte_chars;
  for (int i = 0; i < 600; ++i) two_byte_chars += "\xC3\xA9";
  EXPECT_THROW(check_payload_limit(two_byte_chars.size()), TransportError);
}

TEST(Utf8, AcceptsWellFormedAndRejectsTheRest) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  for (const char* bad : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xFF", "ab\xC3(", "\xF0\x9F\x98"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

}  // namespace
}  // namespace tessal_core::net
