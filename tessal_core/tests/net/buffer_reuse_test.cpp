// Reused buffers must never change a byte on the wire: a link that takes its
// datagram buffers from a pool (and gets the sent ones back, as a task's
// flush gives them) sends exactly what a link without one sends, through
// sends of mixed sizes, acknowledgements with holes, refills and resends.
// Spent payload strings handed back to a command queue come out holding
// exactly the next send's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessal_core/src/net/datagram_pool.hpp"
#include "tessal_core/src/net/peer_link.hpp"
#include "tessal_core/src/net/queues.hpp"

namespace tessal_core::net {
namespace {

constexpr std::uint32_t kTag = 0x0A0A0A0A;

// The acknowledgement a peer sends for frame `sequence` of a stream.
TransportFrame ack_of(std::uint32_t sequence, DeliveryMode mode) {
  return TransportFrame{"", kTag, sequence, 0, static_cast<std::uint8_t>(mode_flags(mode) | flag::kAck)};
}

// One link, optionally pooled, and everything it has put on the wire.
struct Sender {
  explicit Sender(bool pooled) : link(kTag) {
    if (pooled) link.use_pool(&pool);
  }
  // Takes a step's datagrams as a task would: sent, then their buffers go
  // back to the pool for the next step to reuse.
  void sent(std::vector<Datagram>& out) {
    for (auto& d : out) {
      wire.push_back(d);
      pool.give(std::move(d));
    }
    out.clear();
  }
  DatagramPool pool;  // before the link, which uses it
  PeerLink link;
  std::vector<Datagram> wire;
};

TEST(BufferReuse, APooledLinkSendsExactlyWhatAnUnpooledOneSends) {
  Sender plain(false), pooled(true);
  const DeliveryMode modes[] = {DeliveryMode::kReliableOrdered, DeliveryMode::kReliableUnordered,
                                DeliveryMode::kUnreliable};
  double now = 0;
  for (int step = 0; step < 600; ++step) {
    now += 0.001;
    const DeliveryMode mode = modes[step % 3];
    // Sizes from empty to the largest payload, long after short, so a
    // recycled buffer is often longer than the frame written into it.
    const std::string payload(static_cast<std::size_t>((step * 389) % (kMaxPayloadSize + 1)),
                              static_cast<char>('a' + step % 26));
    for (Sender* s : {&plain, &pooled}) {
      std::vector<Datagram> out;
      ASSERT_TRUE(s->link.send(0, mode, payload, now, out));
      s->sent(out);
      // Every third frame of each reliable stream is acknowledged, newest
      // last; the others are holes that the acknowledgements report.
      if (step % 9 == 0 && step > 0) {
        for (DeliveryMode reliable : {DeliveryMode::kReliableOrdered, DeliveryMode::kReliableUnordered}) {
          for (std::uint32_t seq = 1; seq <= static_cast<std::uint32_t>(step / 3); seq += 3) {
            std::vector<Delivery> none;
            s->link.receive(ack_of(seq, reliable), now, true, out, none);
          }
        }
        s->sent(out);
      }
      if (step % 50 == 49) {
        s->link.resend_due(now + 1.0, out);  // everything unacknowledged goes again
        s->sent(out);
      }
    }
  }
  EXPECT_GT(pooled.pool.spare(), 0u);  // buffers did come back and were reused
  ASSERT_EQ(pooled.wire.size(), plain.wire.size());
  for (std::size_t i = 0; i < plain.wire.size(); ++i) ASSERT_EQ(pooled.wire[i], plain.wire[i]) << "datagram " << i;
  EXPECT_EQ(pooled.link.held_bytes(), plain.link.held_bytes());
}

TEST(BufferReuse, ASpentPayloadStringHoldsExactlyTheNextText) {
  CommandQueue queue;
  std::vector<std::string> spent{std::string(1000, 'x'), std::string(40, 'y')};
  queue.give_texts(spent);
  EXPECT_TRUE(spent.empty());
  EXPECT_EQ(queue.text_for("hi"), "hi");
  EXPECT_EQ(queue.text_for(""), "");
  EXPECT_EQ(queue.text_for(std::string(1100, 'z')), std::string(1100, 'z'));
  // A closed queue keeps nothing.
  queue.close();
  std::vector<std::string> more{std::string(1000, 'x')};
  queue.give_texts(more);
  EXPECT_TRUE(more.empty());
  EXPECT_EQ(queue.text_for("ok"), "ok");
}

}  // namespace
}  // namespace tessal_core::net
