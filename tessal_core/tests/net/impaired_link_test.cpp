// The end-to-end run through an impairing relay on loopback: the transport
// under loss, reordering, duplication and a total blackout.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/impairing_relay.hpp"
#include "support/wait.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"

namespace tessal_core::net {
namespace {

using testing::wait_until;

// 20% loss, 10% reordering, 10% duplication: every reliable-ordered message
// arrives once and in order, sequenced ones never go backwards, and both
// streams resume after a three-second blackout.
TEST(NativeTransport, SurvivesAnImpairedLinkAndABlackout) {
  NativeServer server;
  server.bind("127.0.0.1", 0);
  ASSERT_TRUE(wait_until([&] { return server.is_running(); }));
  const std::uint16_t port = server.bound_port();
  testing::ImpairingRelay relay(port, {0.20, 0.10, 0.10}, 20240611);
  NativeClient client;
  client.connect("127.0.0.1", relay.port());

  constexpr int kOrdered = 20000;
  constexpr int kBack = 2000;
  int next_up = 0, next_down = 0;
  long last_seq_up = -1, last_seq_down = -1;
  std::string peer;

  auto pump = [&] {
    for (auto& e : server.poll_events()) {
      peer = e.peer;
      if (e.channel == 0) {
        ASSERT_EQ(e.data, "m" + std::to_string(next_up)) << "out of order or duplicated";
        ++next_up;
      } else {
        const long s = std::stol(e.data);
        ASSERT_GT(s, last_seq_up) << "sequenced stream went backwards";
        last_seq_up = s;
      }
    }
    for (auto& e : client.poll_events()) {
      if (e.channel == 0) {
        ASSERT_EQ(e.data, "r" + std::to_string(next_down));
        ++next_down;
      } else {
        const long s = std::stol(e.data);
        ASSERT_GT(s, last_seq_down);
        last_seq_down = s;
      }
    }
  };

  int sent_up = 0, sent_down = 0, seq_up = 0, seq_down = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        // Offer work in slices so the sequenced traffic interleaves with it.
        for (int i = 0; i < 400 && sent_up < kOrdered; ++i) client.send("m" + std::to_string(sent_up++));
        client.send(std::to_string(seq_up++), 1, {}, "unreliable_sequenced");
        if (!peer.empty()) {
          for (int i = 0; i < 40 && sent_down < kBack; ++i)
            server.send_to(peer, "r" + std::to_string(sent_down++));
          server.send_to(peer, std::to_string(seq_down++), 1, {}, "unreliable_sequenced");
        }
        pump();
        return next_up == kOrdered && next_down == kBack;
      },
      600.0));

  // Blackout: everything sent meanwhile must come through once it lifts.
  relay.set_blackout(true);
  for (int i = 0; i < 50; ++i) client.send("m" + std::to_string(sent_up++));
  for (int i = 0; i < 50; ++i) server.send_to(peer, "r" + std::to_string(sent_down++));
  const auto lift = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < lift) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  relay.set_blackout(false);
  const long seq_up_before = last_seq_up, seq_down_before = last_seq_down;
  ASSERT_TRUE(wait_until(
      [&] {
        client.send(std::to_string(seq_up++), 1, {}, "unreliable_sequenced");
        server.send_to(peer, std::to_string(seq_down++), 1, {}, "unreliable_sequenced");
        pump();
        return next_up == sent_up && next_down == sent_down && last_seq_up > seq_up_before &&
               last_seq_down > seq_down_before;
      },
      120.0));
}

}  // namespace
}  // namespace tessal_core::net
