// The end-to-end run through an impairing relay on loopback: the transport
// under loss, reordering, duplication and a total blackout.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// A quarter of all datagrams lost, a quarter duplicated, a quarter reordered,
// both ways, at an offered 2,000 reliable-ordered messages a second each way:
// everything arrives once and in order, and a five-second blackout is
// survived. (How far the receiver lags is printed: on a loaded machine under
// the sanitizers it is a measurement, not a pass mark.)
TEST(NativeTransport, KeepsUpWithAHeavilyImpairedLinkBothWays) {
  NativeServer server;
  server.bind("127.0.0.1", 0);
  ASSERT_TRUE(wait_until([&] { return server.is_running(); }));
  testing::ImpairingRelay relay(server.bound_port(), {0.25, 0.25, 0.25}, 20261217);
  NativeClient client;
  client.connect("127.0.0.1", relay.port());

  constexpr int kEach = 20000;
  constexpr int kPerSlice = 20;  // every 10 ms: 2,000 a second
  int sent_up = 0, sent_down = 0, next_up = 0, next_down = 0, worst_lag = 0;
  std::string peer;
  client.send("u" + std::to_string(sent_up++));
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : server.poll_events()) {
      peer = e.peer;
      ++next_up;
    }
    return !peer.empty();
  }));
  auto pump = [&] {
    for (auto& e : server.poll_events()) {
      ASSERT_EQ(e.data, "u" + std::to_string(next_up)) << "out of order or duplicated";
      ++next_up;
    }
    for (auto& e : client.poll_events()) {
      ASSERT_EQ(e.data, "d" + std::to_string(next_down)) << "out of order or duplicated";
      ++next_down;
    }
  };
  auto offer = [&] {
    for (int i = 0; i < kPerSlice && sent_up < kEach; ++i) client.send("u" + std::to_string(sent_up++));
    for (int i = 0; i < kPerSlice && sent_down < kEach; ++i) server.send_to(peer, "d" + std::to_string(sent_down++));
  };
  auto slice = std::chrono::steady_clock::now();
  while (sent_up < kEach || sent_down < kEach) {
    offer();
    pump();
    worst_lag = std::max({worst_lag, sent_up - next_up, sent_down - next_down});
    slice += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(slice);
  }
  ASSERT_TRUE(wait_until(
      [&] {
        pump();
        return next_up == sent_up && next_down == sent_down;
      },
      120.0));

  relay.set_blackout(true);
  for (int i = 0; i < 100; ++i) {
    client.send("u" + std::to_string(sent_up++));
    server.send_to(peer, "d" + std::to_string(sent_down++));
  }
  const auto lift = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < lift) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  relay.set_blackout(false);
  ASSERT_TRUE(wait_until(
      [&] {
        pump();
        return next_up == sent_up && next_down == sent_down;
      },
      120.0));
  std::printf("worst lag %d messages\n", worst_lag);
}

}  // namespace
}  // namespace tessal_core::net
