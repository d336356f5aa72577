// A session follows its client to a new address, over real loopback sockets:
// a relay between client and server changes the port it reaches the server
// from, as a home router or a phone's network rebinding its port does.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/rebinding_relay.hpp"
#include "support/wait.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/net/queues.hpp"

namespace tessal_core::net::moves_threads_test {
namespace {

using testing::RebindingRelay;
using testing::wait_until;

// How soon after its port changes the client's messages flow again both ways.
constexpr double kBackWithin = 1.0;
// A reliable burst from the server, the moment the port changes.
constexpr int kBurst = 300;

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Messages flow both ways all along, the port changes once or twice (once
// right after the server sent a reliable burst): the session moves with
// the client (one session, one notice of each move, nothing ended), every
// message is delivered once, both directions are back within kBackWithin,
// and frames from the old address are ignored afterwards.
TEST(SessionMoves, AClientWhosePortChangesKeepsItsSessionNothingTwiceNothingLost) {
  struct Case {
    const char* what;
    int changes;
    bool during_burst;
  };
  for (const Case c : {Case{"one change", 1, false}, Case{"two changes", 2, false},
                       Case{"a change during a reliable burst", 1, true}}) {
    SCOPED_TRACE(c.what);
    NativeServer server;
    server.bind("127.0.0.1", 0);
    ASSERT_TRUE(wait_until([&] { return server.is_running(); }));
    RebindingRelay relay(server.bound_port());
    NativeClient client;
    client.connect("127.0.0.1", relay.port());

    std::map<std::string, int> delivered;
    std::map<std::string, double> arrived;
    std::set<std::uint64_t> sessions;
    std::vector<TransportNotice> server_notices, client_notices;
    std::string address;
    std::uint64_t session = 0;
    int up_sent = 0, down_sent = 0;
    auto pump = [&] {
      for (auto& e : server.poll_events()) {
        if (session == 0) {
          session = e.session;
          address = e.peer;
        }
        sessions.insert(e.session);
        ++delivered[e.data];
        arrived.try_emplace(e.data, seconds_now());
      }
      for (auto& e : client.poll_events()) {
        ++delivered[e.data];
        arrived.try_emplace(e.data, seconds_now());
      }
      for (auto& n : server.poll_notices()) server_notices.push_back(n);
      for (auto& n : client.poll_notices()) client_notices.push_back(n);
    };
    auto up = [&] { client.send("u" + std::to_string(up_sent++)); };
    // The server's program sends to the session it knows, by its number
    // and the address it first heard it from.
    auto down = [&] { server.send_to(address, "d" + std::to_string(down_sent++), {}, true, {}, session); };
    auto exchange_for = [&](double seconds) {
      const double until = seconds_now() + seconds;
      while (seconds_now() < until) {
        up();
        down();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pump();
      }
    };
    up();
    ASSERT_TRUE(wait_until([&] {
      pump();
      return session != 0;
    }));
    exchange_for(0.2);
    for (int change = 0; change < c.changes; ++change) {
      if (c.during_burst) {
        for (int i = 0; i < kBurst; ++i) down();
      }
      relay.rebind();
      const double changed = seconds_now();
      const std::string first_up = "u" + std::to_string(up_sent);
      const std::string first_down = "d" + std::to_string(down_sent);
      exchange_for(0.3);
      ASSERT_TRUE(wait_until([&] {
        pump();
        return arrived.contains(first_up) && arrived.contains(first_down);
      })) << "the messages sent after the change did not arrive";
      EXPECT_LE(arrived[first_up] - changed, kBackWithin);
      EXPECT_LE(arrived[first_down] - changed, kBackWithin);
    }
    ASSERT_TRUE(wait_until([&] {
      pump();
      return static_cast<int>(delivered.size()) == up_sent + down_sent;
    })) << "a message was lost: " << delivered.size() << " of " << up_sent + down_sent << " arrived";
    for (const auto& [message, times] : delivered) EXPECT_EQ(times, 1) << message << " delivered twice";
    EXPECT_EQ(sessions.size(), 1u) << "the server saw another session after the change";
    int moves = 0;
    for (const auto& n : server_notices) {
      EXPECT_EQ(n.kind, NoticeKind::kMoved) << "the session ended: " << n.reason;
      moves += n.kind == NoticeKind::kMoved ? 1 : 0;
    }
    EXPECT_EQ(moves, c.changes);
    if (!server_notices.empty()) {
      EXPECT_EQ(server_notices.back().peer, "127.0.0.1:" + std::to_string(relay.server_side_port()));
    }
    EXPECT_TRUE(client_notices.empty());
    EXPECT_TRUE(client.is_connected());

    // A frame of the session from the old address (a straggler of the old
    // path, or a forgery from there) is neither delivered nor answered.
    auto frame = decode_frame(relay.last_to_server());
    ASSERT_TRUE(frame);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // what was on its way to the old address is in
    const auto to_old = relay.to_old_address();
    relay.send_from_old_address(encode_frame({"stale", frame->sequence + 1000, frame->ack, 0, 0x04}));
    // The server reads its socket in arrival order: once this is in, so is
    // the old address's frame.
    client.send("sync");
    ASSERT_TRUE(wait_until([&] {
      pump();
      return delivered.contains("sync");
    }));
    EXPECT_FALSE(delivered.contains("stale")) << "a frame from the old address was delivered";
    if (relay.to_old_address() != to_old) {
      const auto sent = decode_frame(relay.last_to_old());
      ADD_FAILURE() << "the server answered the old address: flags " << int(sent ? sent->flags : 0) << ", "
                    << (sent ? sent->payload.size() : 0) << " payload bytes";
    }
  }
}

}  // namespace
}  // namespace tessal_core::net::moves_threads_test
