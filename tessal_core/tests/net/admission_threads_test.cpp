// Admission at the server over real loopback sockets: who becomes a peer, how
// many one address may hold, and how a client that cannot be taken learns it
// at once instead of resending into silence until it gives up.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/scripted_peer.hpp"
#include "support/started_server.hpp"
#include "support/wait.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/net/transport_task.hpp"

namespace tessal_core::net::admission_test {
namespace {

using testing::ScriptedPeer;
using testing::start;
using testing::wait_until;

constexpr std::uint32_t kTag = 0xAD115104;
// How soon a refused client must know: far below the give-up time it would
// otherwise sit through, with room for a loaded machine.
constexpr double kRefusalReported = 2.0;

// Peers from one address, each having answered its challenge and sent one
// message (those the server refuses get a refusal for the answer); returns
// once the server delivered `expected` of them.
std::vector<std::unique_ptr<ScriptedPeer>> crowd_from(NativeServer& server, std::uint16_t port,
                                                      const char* host, std::size_t count,
                                                      std::size_t expected, std::set<std::string>& admitted) {
  std::vector<std::unique_ptr<ScriptedPeer>> crowd;
  for (std::size_t i = 0; i < count; ++i) {
    crowd.push_back(std::make_unique<ScriptedPeer>(port, host));
    if (crowd.back()->join(kTag)) crowd.back()->send_data(1, kTag, "hi", 0x29);
  }
  EXPECT_TRUE(wait_until([&] {
    for (const auto& e : server.poll_events()) {
      EXPECT_EQ(e.data, "hi");
      admitted.insert(e.peer);
    }
    return admitted.size() >= expected;
  })) << "waited for "
      << expected << " peers from " << host << " to be delivered, got " << admitted.size();
  return crowd;
}

// Proven sessions only are peers: one host holds at most kMaxPeersPerHost
// of them, and each one beyond gets a refusal for its own session when it
// answers its challenge, while the others are served. A session that never
// answers is no peer at all, whatever it sends.
TEST(ServerAdmission, OnlyProvenSessionsArePeersAndOneHostIsBoundedWithARefusal) {
  NativeServer server;
  const std::uint16_t port = start(server);
  std::vector<std::unique_ptr<ScriptedPeer>> unproven;
  for (int i = 0; i < 20; ++i) {
    unproven.push_back(std::make_unique<ScriptedPeer>(port, "127.0.0.2"));
    unproven.back()->send_data(1, kTag, "never answered", 0x29);
  }
  std::set<std::string> admitted;
  auto crowd = crowd_from(server, port, "127.0.0.3", kMaxPeersPerHost + 8, kMaxPeersPerHost, admitted);

  // Another host is still served.
  std::set<std::string> other;
  auto neighbour = crowd_from(server, port, "127.0.0.4", 1, 1, other);
  EXPECT_EQ(admitted.size(), kMaxPeersPerHost);

  server.broadcast("news", {}, false);
  std::size_t reached = 0, refused = 0;
  for (auto& p : crowd) {
    if (const auto& f = p->refusal()) {
      ++refused;
      EXPECT_EQ(f->sequence, kTag) << "a refusal names the session it refuses";
      EXPECT_EQ(f->ack, static_cast<std::uint32_t>(RefusalReason::kHostFull));
      EXPECT_TRUE(f->payload.empty()) << "a refusal is never longer than the frame it answers";
      continue;
    }
    auto f = p->receive_data(0.2);
    if (f && f->payload == "news") ++reached;
  }
  EXPECT_EQ(reached, kMaxPeersPerHost);
  EXPECT_EQ(refused, 8u);
  for (auto& p : unproven) {
    const auto challenge = p->receive();
    ASSERT_TRUE(challenge);
    EXPECT_EQ(control_kind(challenge->flags), ControlKind::kChallenge);
    EXPECT_FALSE(p->receive(0.05)) << "an unproven session got more than its challenge";
  }
}

// Players behind one carrier NAT: a hundred clients from one address all
// connect and are answered.
TEST(ServerAdmission, AHundredClientsFromOneAddressAllConnect) {
  constexpr int kClients = 100;
  NativeServer server;
  const std::uint16_t port = start(server);
  std::vector<std::unique_ptr<NativeClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<NativeClient>());
    clients.back()->connect("127.0.0.1", port);
    clients.back()->send("hello");
  }
  std::set<std::string> peers;
  ASSERT_TRUE(wait_until([&] {
    for (const auto& e : server.poll_events()) {
      peers.insert(e.peer);
      server.send_to(e.peer, "welcome");
    }
    return peers.size() == kClients;
  })) << "waited for every client's hello, got "
      << peers.size();
  std::vector<bool> welcomed(kClients, false);
  int count = 0;
  ASSERT_TRUE(wait_until([&] {
    for (int i = 0; i < kClients; ++i) {
      if (welcomed[i]) continue;
      for (const auto& e : clients[i]->poll_events()) welcomed[i] = welcomed[i] || e.data == "welcome";
      count += welcomed[i] ? 1 : 0;
    }
    return count == kClients;
  })) << "waited for every client's welcome, got "
      << count;
  for (const auto& c : clients) EXPECT_TRUE(c->poll_notices().empty());
}

// A client its server will not take (its address is full) is told at once:
// the program gets the notice with the reason and the transport ends, long
// before the give-up time.
TEST(ClientAdmission, ARefusedClientReportsItAtOnce) {
  NativeServer server;
  const std::uint16_t port = start(server);
  std::set<std::string> admitted;
  auto crowd = crowd_from(server, port, "127.0.0.1", kMaxPeersPerHost, kMaxPeersPerHost, admitted);

  NativeClient client;
  client.connect("127.0.0.1", port);
  const auto sent = std::chrono::steady_clock::now();
  client.send("let me in");
  std::vector<TransportNotice> notices;
  ASSERT_TRUE(wait_until(
      [&] {
        for (auto& n : client.poll_notices()) notices.push_back(n);
        return !notices.empty();
      },
      kRefusalReported))
      << "waited " << kRefusalReported << " s for the refusal to be reported";
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_LT(took, kRefusalReported);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].reason, "the server refused the connection: too many connections from this address");
  EXPECT_EQ(notices[0].lost_messages, 1u);
  EXPECT_TRUE(wait_until([&] { return !client.is_connected(); })) << "waited for the refused client to end";
}

// Only a refusal of the client's own session ends it: one naming another
// session (a stray or forged datagram) is ignored.
TEST(ClientAdmission, ARefusalOfAnotherSessionIsIgnored) {
  ScriptedPeer fake_server(1);
  const std::string address = fake_server.address();
  NativeClient client;
  client.connect("127.0.0.1", static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1))));
  client.send("first");
  auto frame = fake_server.receive_data();
  ASSERT_TRUE(frame) << "waited for the client's first frame";
  TransportFrame stray = *frame;
  stray.ack ^= 1;  // another session's tag
  fake_server.answer(make_refusal(stray, RefusalReason::kHostFull));
  fake_server.answer(make_ack(*frame));
  client.send("second");
  std::optional<TransportFrame> next;
  do {
    next = fake_server.receive_data();  // resends of the first may come before
  } while (next && next->payload != "second");
  ASSERT_TRUE(next) << "waited for the client's second frame";
  EXPECT_TRUE(client.is_connected());
  EXPECT_TRUE(client.poll_notices().empty());

  fake_server.answer(make_refusal(*next, RefusalReason::kTableFull));
  std::vector<TransportNotice> notices;
  ASSERT_TRUE(wait_until(
      [&] {
        for (auto& n : client.poll_notices()) notices.push_back(n);
        return !notices.empty();
      },
      kRefusalReported))
      << "waited for the refusal of the client's own session to be reported";
  EXPECT_EQ(notices[0].reason, "the server refused the connection: it has no room for more connections");
}

}  // namespace
}  // namespace tessal_core::net::admission_test
