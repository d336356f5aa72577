// The transport objects over real loopback sockets: the object contracts,
// the end-to-end run through an impairing relay, eviction recovery and
// garbage from a raw socket.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <sstream>
#include <thread>

#include "support/scripted_peer.hpp"
#include "support/started_server.hpp"
#include "support/wait.hpp"
#include "tessal_core/src/net/log_throttle.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/net/peer_link.hpp"
#include "tessal_core/src/net/transport_task.hpp"
#include "tessal_core/src/support/log.hpp"

namespace tessal_core::net {
namespace transport_threads_test {
namespace {

using tessal_core::FakeClock;
using testing::start;
using testing::wait_until;

template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const TransportError& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(NativeServerObject, ChecksArgumentsBeforeState) {
  NativeServer server;
  EXPECT_TRUE(server.poll_events().empty());
  EXPECT_FALSE(server.is_running());
  EXPECT_EQ(error_of([&] { server.send_to("127.0.0.1:5000", "x"); }), "Server is not running");
  EXPECT_EQ(error_of([&] { server.send_to("localhost:5000", std::string(2000, 'x')); }),
            "Invalid client address localhost:5000: invalid socket address syntax");
  EXPECT_EQ(error_of([&] { server.broadcast(std::string(1191, 'x')); }),
            "Network payload is 1191 bytes; the UDP transport permits at most 1190 bytes (1200-byte datagram "
            "including its 10-byte header)");
  EXPECT_EQ(error_of([&] { server.broadcast("x", {}, {}, "Unreliable"); }).substr(0, 34),
            "Unknown delivery mode 'Unreliable'");
  EXPECT_EQ(error_of([&] { server.broadcast("\xC3("); }), "Network payload is not valid UTF-8");
  EXPECT_NO_THROW(server.evict_client("127.0.0.1:5000"));
  EXPECT_EQ(error_of([&] { server.bind("256.0.0.1", 5000); }),
            "Invalid bind address 256.0.0.1:5000: invalid socket address syntax");
  // A bare IPv6 host is bracketed before it is read.
  EXPECT_EQ(error_of([&] { server.bind("::1::2", 5000); }),
            "Invalid bind address [::1::2]:5000: invalid socket address syntax");
  EXPECT_EQ(error_of([&] { server.bind("localhost", 33333); }),
            "Invalid bind address localhost:33333: invalid socket address syntax");
  EXPECT_NO_THROW(server.shutdown());
  EXPECT_NO_THROW(server.shutdown());
}

TEST(NativeServerObject, PortInUseEndsTheTaskAndLaterSendsSayWhy) {
  NativeServer first;
  const std::uint16_t port = start(first);
  NativeServer second;
  second.bind("127.0.0.1", port);
  EXPECT_TRUE(wait_until([&] {
    return error_of([&] { second.send_to("127.0.0.1:9", "x"); }) == "Send failed: channel closed";
  }));
  EXPECT_FALSE(second.is_running());
  EXPECT_EQ(error_of([&] { second.broadcast("x"); }), "Broadcast failed: channel closed");
  EXPECT_EQ(error_of([&] { second.evict_client("127.0.0.1:9"); }), "Client eviction failed: channel closed");
}

TEST(NativeClientObject, ContractBeforeAndAfterConnecting) {
  NativeClient client;
  EXPECT_FALSE(client.is_connected());
  EXPECT_TRUE(client.poll_events().empty());
  EXPECT_EQ(error_of([&] { client.send("x"); }), "Client is not connected");
  EXPECT_EQ(error_of([&] { client.send(std::string(1191, 'y')); }).substr(0, 27),
            "Network payload is 1191 byt");
  EXPECT_EQ(error_of([&] { client.connect("localhost", 33333); }),
            "Invalid address localhost:33333: invalid socket address syntax");
  EXPECT_EQ(error_of([&] { client.connect("::1", 4000); }),
            "Invalid address ::1:4000: invalid socket address syntax");
  client.connect("127.0.0.1", 9);  // nothing listens: connecting UDP sends nothing
  EXPECT_NO_THROW(client.send("queued before the socket is ready"));
  EXPECT_TRUE(wait_until([&] { return client.is_connected(); }));
  client.disconnect();
  EXPECT_EQ(error_of([&] { client.send("x"); }), "Client is not connected");
  EXPECT_TRUE(wait_until([&] { return !client.is_connected(); }));
  client.disconnect();
  client.connect("[::1]", 9);
  EXPECT_NO_THROW(client.send("again"));
}

// Opening a socket waits for nothing, so connect does it before it returns:
// the program's first send goes out from its own thread and its first poll
// reads the server's answer, instead of both waiting for the I/O thread to
// be scheduled (on a loaded machine that wait was most of a connect). A
// connect while the object's earlier task is still ending starts after it,
// so that task's end never clears the new task's flag.
TEST(NativeClientObject, AConnectOpensItsSocketBeforeReturningAndAReconnectStartsAfterTheOldTask) {
  NativeServer server;
  const std::uint16_t port = start(server);
  NativeClient client;
  std::vector<std::string> got;
  auto arrives = [&](const std::string& text) {
    return wait_until([&] {
      for (auto& e : server.poll_events()) got.push_back(e.data);
      return std::find(got.begin(), got.end(), text) != got.end();
    });
  };
  client.connect("127.0.0.1", port);
  EXPECT_TRUE(client.is_connected());
  client.send("first");
  ASSERT_TRUE(arrives("first"));
  client.connect("127.0.0.1", port);  // replaces a running task
  client.send("second");
  ASSERT_TRUE(arrives("second"));
  EXPECT_TRUE(client.is_connected());
  client.disconnect();
  client.connect("127.0.0.1", port);  // right after a disconnect
  client.send("third");
  ASSERT_TRUE(arrives("third"));
  EXPECT_TRUE(client.is_connected());
}

// A client socket that the system gave the port of a server not yet bound
// would be connected to itself; the client recognises that state and takes
// another port. Here the state is made by hand.
TEST(NativeClientObject, ASocketConnectedToItselfIsRecognised) {
  asio::io_context io;
  asio::ip::udp::socket self(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  asio::ip::udp::socket other(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  EXPECT_FALSE(is_connected_to_itself(self.native_handle()));  // not connected at all
  self.connect(self.local_endpoint());
  EXPECT_TRUE(is_connected_to_itself(self.native_handle()));
  other.connect(self.local_endpoint());
  EXPECT_FALSE(is_connected_to_itself(other.native_handle()));
  // What such a socket sends comes back to it, which is what the check spares a client.
  self.send(asio::buffer(std::string("echo")));
  std::array<char, 8> back{};
  EXPECT_EQ(self.receive(asio::buffer(back)), 4u);
}

TEST(NativeTransport, ExchangesMessagesBothWaysInEveryMode) {
  NativeServer server;
  const std::uint16_t port = start(server);
  NativeClient client;
  client.connect("127.0.0.1", port);
  client.send("hello");
  std::vector<ServerEvent> got;
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : server.poll_events()) got.push_back(e);
    return !got.empty();
  }));
  EXPECT_EQ(got[0].data, "hello");
  EXPECT_EQ(got[0].channel, 0);
  const std::string peer = got[0].peer;
  EXPECT_EQ(peer.rfind("127.0.0.1:", 0), 0u);

  server.send_to(peer, "to you", 3, true);
  server.send_to(peer, "unordered", 4, {}, "reliable_unordered");
  server.broadcast("everyone", 1, false);
  std::vector<ClientEvent> received;
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : client.poll_events()) received.push_back(e);
    return received.size() == 3;
  }));
  std::sort(received.begin(), received.end(), [](auto& a, auto& b) { return a.channel < b.channel; });
  EXPECT_EQ(received[0], (ClientEvent{1, "everyone"}));
  EXPECT_EQ(received[1], (ClientEvent{3, "to you"}));
  EXPECT_EQ(received[2], (ClientEvent{4, "unordered"}));

  server.shutdown();
  EXPECT_EQ(error_of([&] { server.send_to(peer, "x"); }), "Server is not running");
}

// The client's mark of the server's last frame: empty until something
// accepted arrives; the server's welcome sets it; an acknowledgement of a
// reliable send moves it (so a program can learn that an idle server is
// still there); an unreliable send earns no acknowledgement and leaves it; a
// new connection starts empty again.
TEST(NativeTransport, TheClientKnowsWhenItLastHeardTheServer) {
  FakeClock clock;
  NativeServer server;
  const std::uint16_t port = start(server);
  NativeClient client(clock);
  EXPECT_FALSE(client.last_heard().has_value());
  client.connect("127.0.0.1", port);
  // Sent before the session proved itself, it only earns the challenge; the
  // welcome that follows the answer is the server's first word.
  client.send("lost before the welcome", 0, false);
  ASSERT_TRUE(wait_until([&] { return client.last_heard().has_value(); }));
  EXPECT_EQ(*client.last_heard(), clock.monotonic());
  const double welcomed = clock.monotonic();

  clock.advance(1.0);
  client.send("nobody answers this", 0, false);
  std::vector<ServerEvent> events;
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : server.poll_events()) events.push_back(e);
    return !events.empty();
  }));
  EXPECT_EQ(events[0].data, "nobody answers this");
  EXPECT_EQ(client.last_heard(), welcomed);

  clock.advance(5.0);
  client.send("acknowledged", 0, true);
  ASSERT_TRUE(wait_until([&] { return client.last_heard() == clock.monotonic(); }));

  clock.advance(7.0);
  client.send("acknowledged again", 0, true);
  ASSERT_TRUE(wait_until([&] { return client.last_heard() == clock.monotonic(); }));

  // Another connection to a port where nothing listens hears nothing.
  client.connect("127.0.0.1", 9);
  EXPECT_FALSE(client.last_heard().has_value());
  client.send("into the void", 0, true);
  clock.advance(1.0);
  EXPECT_FALSE(client.last_heard().has_value());
  server.shutdown();
}

// A burst of the largest messages both ways: the socket is read many
// datagrams at a time and one acknowledgement answers many frames, yet every
// message arrives whole, once and in order.
TEST(NativeTransport, BurstsOfTheLargestMessagesArriveWholeAndInOrder) {
  NativeServer server;
  const std::uint16_t port = start(server);
  NativeClient client;
  client.connect("127.0.0.1", port);
  constexpr int kBurst = 1000;
  auto message = [](int i) {
    std::string text = std::to_string(i) + ":";
    text.resize(kMaxPayloadSize, static_cast<char>('a' + i % 26));
    return text;
  };
  for (int i = 0; i < kBurst; ++i) client.send(message(i));
  std::vector<std::string> up;
  std::string peer;
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : server.poll_events()) {
      peer = e.peer;
      up.push_back(std::move(e.data));
    }
    return up.size() >= kBurst;
  }));
  ASSERT_EQ(up.size(), static_cast<std::size_t>(kBurst));
  for (int i = 0; i < kBurst; ++i) ASSERT_EQ(up[i], message(i)) << i;

  for (int i = 0; i < kBurst; ++i) server.send_to(peer, message(i));
  std::vector<std::string> down;
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : client.poll_events()) down.push_back(std::move(e.data));
    return down.size() >= kBurst;
  }));
  ASSERT_EQ(down.size(), static_cast<std::size_t>(kBurst));
  for (int i = 0; i < kBurst; ++i) ASSERT_EQ(down[i], message(i)) << i;
}

TEST(NativeTransport, AnEvictedClientHearsTheServerAgain) {
  NativeServer server;
  const std::uint16_t port = start(server);
  NativeClient client;
  client.connect("127.0.0.1", port);
  std::string peer;
  client.send("hi");
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : server.poll_events()) peer = e.peer;
    return !peer.empty();
  }));
  auto exchange = [&](const std::string& text) {
    server.send_to(peer, text);
    return wait_until([&] {
      for (auto& e : client.poll_events()) {
        if (e.data == text) return true;
      }
      return false;
    });
  };
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(exchange("before " + std::to_string(i)));
  server.evict_client(peer);
  // The client speaks again: its session proves itself anew, the server
  // welcomes it with a new sending session that numbers from 1 again, and
  // the client must not drop that as old.
  client.send("still here");
  std::vector<ServerEvent> events;
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : server.poll_events()) events.push_back(e);
    return !events.empty();
  }));
  EXPECT_EQ(events[0].data, "still here");
  EXPECT_TRUE(exchange("after eviction"));
  EXPECT_TRUE(client.poll_notices().empty());
}

TEST(NativeTransport, SendsFromManyThreadsAllArrive) {
  NativeServer server;
  const std::uint16_t port = start(server);
  NativeClient client;
  client.connect("127.0.0.1", port);
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        client.send(std::to_string(t) + ":" + std::to_string(i), std::uint8_t(t));
    });
  }
  for (auto& t : threads) t.join();
  std::vector<int> next(kThreads, 0);
  int total = 0;
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : server.poll_events()) {
      EXPECT_EQ(e.data, std::to_string(e.channel) + ":" + std::to_string(next[e.channel]));
      ++next[e.channel];
      ++total;
    }
    return total == kThreads * kEach;
  }));
}

// A peer that never acknowledges is not resent to forever: after the give-up
// time the server forgets it, and sends it nothing more; what the program
// still sends it is reported, not sent.
TEST(NativeTransport, APeerThatNeverAcknowledgesIsForgotten) {
  FakeClock clock;
  NativeServer server(clock);
  server.bind("127.0.0.1", 0);
  ASSERT_TRUE(wait_until([&] { return server.is_running(); }));
  testing::ScriptedPeer silent(server.bound_port());
  ASSERT_TRUE(silent.join(0x511E2700));

  server.send_to(silent.address(), "never acknowledged");
  const auto first = silent.receive_data();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->payload, "never acknowledged");
  clock.advance(kResendInterval + 0.01);
  EXPECT_EQ(silent.receive_data(), first);  // resent, byte for byte

  clock.advance(kGiveUpAfter);  // past the give-up time: the next tick forgets the peer
  std::vector<TransportNotice> notices;
  ASSERT_TRUE(wait_until([&] {
    for (auto& n : server.poll_notices()) notices.push_back(n);
    return !notices.empty();
  }));
  EXPECT_EQ(notices[0].reason, "it stopped acknowledging");
  while (silent.receive(0.05)) {
  }
  server.send_to(silent.address(), "after");
  clock.advance(kResendInterval + 0.01);
  EXPECT_FALSE(silent.receive(0.2)) << "a forgotten peer was sent to";
  ASSERT_TRUE(wait_until([&] {
    for (auto& n : server.poll_notices()) notices.push_back(n);
    return notices.size() == 2;
  }));
  EXPECT_EQ(notices[1], (TransportNotice{silent.address(), 1, "it is not connected", notices[0].session}));
}

// Garbage from a raw socket admits no peer, earns no reply, crashes nothing and
// is logged a bounded number of times. Its data frames carry no session tag,
// the older wire's: those that are frames at all earn the refusal for
// another version, never longer than themselves, and nothing else.
TEST(NativeTransport, GarbageAdmitsNoPeerAndIsLoggedWithoutFlooding) {
  std::ostringstream log_text;
  tessal_core::log::set_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(log_text)});
  struct Restore {
    ~Restore() { tessal_core::log::set_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}); }
  } restore;

  NativeServer server;
  const std::uint16_t port = start(server);
  asio::io_context io;
  asio::ip::udp::socket raw(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const asio::ip::udp::endpoint target(asio::ip::make_address("127.0.0.1"), port);
  auto frame = [](std::uint8_t flags, std::string payload) {
    std::string d{char(0), char(flags), 0, 0, 0, 1, 0, 0, 0, 0};
    return d + payload;
  };
  std::vector<std::string> garbage;
  for (int n = 0; n < 10; ++n) garbage.push_back(std::string(n, '\x09'));  // short frames
  for (int flags : {0x00, 0x05, 0x0C, 0x10, 0x11, 0x15, 0x40}) garbage.push_back(frame(flags, "{}"));
  garbage.push_back(frame(0x09, "\xFF\xFE not utf-8"));
  garbage.push_back(frame(0x04, "\xC0\xAF"));
  garbage.push_back(frame(0x09, std::string(1191, 'x')));  // oversize
  garbage.push_back(frame(0x09, std::string(5000, 'x')));  // oversize, cut short by a batch read
  garbage.push_back(frame(0x0B, ""));                      // acknowledges nothing
  garbage.push_back(frame(0x80, ""));                      // a challenge, which only a server sends
  // (A data frame without a session tag is the older wire's, and is told so:
  // guests_threads_test's OldWire.)
  for (int round = 0; round < 50; ++round) {
    for (const auto& g : garbage) raw.send_to(asio::buffer(g), target);
  }

  // A real client proves the server is alive and has processed the garbage
  // (one socket, handled in arrival order).
  NativeClient client;
  client.connect("127.0.0.1", port);
  client.send("real");
  std::vector<ServerEvent> events;
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : server.poll_events()) events.push_back(e);
    return !events.empty();
  }));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "real");
  server.broadcast("news");
  ASSERT_TRUE(wait_until([&] { return !client.poll_events().empty(); }));
  client.send("sync");
  ASSERT_TRUE(wait_until([&] { return !server.poll_events().empty(); }));
  while (raw.available() > 0) {
    std::array<std::uint8_t, 2048> reply{};
    const std::size_t n = raw.receive(asio::buffer(reply));
    const auto refusal = decode_frame(std::span<const std::uint8_t>(reply.data(), n));
    ASSERT_TRUE(refusal && n == kHeaderSize && control_kind(refusal->flags) == ControlKind::kRefusal &&
                refusal->ack == static_cast<std::uint32_t>(RefusalReason::kVersion))
        << "the garbage sender got a reply other than the refusal for another version, or a broadcast";
  }

  // The garbage records, and those of the refusals, each within their burst.
  const std::string text = log_text.str();
  const auto lines = std::count(text.begin(), text.end(), '\n');
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 2 * static_cast<long>(kLogBurst) + 2) << text;
}

}  // namespace
}  // namespace transport_threads_test
}  // namespace tessal_core::net
