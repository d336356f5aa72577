// The client manager and the network server over real loopback transports,
// with fake clocks for heartbeats and inactivity.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <asio.hpp>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "tessal/networking/networking.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/frame.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/net/peer_link.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/tests/net/support/raw_session.hpp"

namespace tessal::networking {
namespace {

using tessal_core::FakeClock;
using tessal_core::net::NativeClient;
using tessal_core::net::NativeServer;

// Drives ClientManager against a bare NativeServer, and NetworkServer against bare NativeClients
// or raw UDP sockets, all within one process on 127.0.0.1. Two kinds of time run side by side: the
// fake clock moves only when a test advances it and decides heartbeats, expiry and give-up, while
// eventually() waits in real time for datagrams to pass between transport threads. The objects
// under test make progress through update(), so tests call it inside the wait until the expected
// result shows. Both classes are singletons: an instance must end, or give up its slot, before the
// next is constructed.
constexpr double kPatience = 30.0;  // seconds of real time a loopback exchange may take

// Tests `done` before the first sleep, so a condition that already holds costs no wait. The
// predicate may run thousands of times, so one that drains a queue must add to a total kept
// outside it. The deadline uses the steady clock because a FakeClock would stand still here. A
// timeout returns false and fails nothing by itself; the caller has to assert the result.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Captures the records of every named logger for the life of the object.
struct LogCapture {
  // The sink writes into this stream by reference. The destructor body installs another sink
  // before members are destroyed, so no logger is left pointing at a dead stream.
  std::ostringstream text;
  LogCapture() {
    // The _mt sink locks around each write, which is needed because transport threads log
    // alongside the test thread.
    tessal_core::log::set_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(text)});
    tessal_core::log::set_default_level(spdlog::level::debug);
  }
  // Sets a fixed stderr sink at warn level; whatever sinks and level were in place before the
  // capture are not saved or brought back.
  ~LogCapture() {
    tessal_core::log::set_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
    tessal_core::log::set_default_level(spdlog::level::warn);
  }
  // Counts over a snapshot of the text. The search resumes one character after each hit, so
  // overlapping matches count too: "aa" occurs twice in "aaa".
  long count(const std::string& needle) const {
    const std::string s = text.str();
    long n = 0;
    for (auto at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
    return n;
  }
};

// ----------------------------------------------------------- client side ----

// The fixtures hold a test's log capture ahead of their transport, so the
// capture ends only once the transport's thread, which logs the peers it
// forgets, has ended: sinks must not be swapped under a logging thread.
struct ClientFixture : ::testing::Test {
  std::optional<LogCapture> log_capture;
  // Shared with each manager a test builds. The manager is a local of the test body, so it is gone
  // before the clock and the bus it refers to.
  FakeClock clock;
  utils::TopicBus bus;
  NativeServer server;
  // Address of the sender of the last event receive() returned. It stays empty until then, so a
  // test must receive something before it can send_to() this peer.
  std::string peer;

  void SetUp() override {
    // Port 0 lets the system pick a free port, which tests read back with bound_port().
    server.bind("127.0.0.1", 0);
    ASSERT_TRUE(eventually([&] { return server.is_running(); }));
  }
  // Gathers events until at least `n` have come. One poll may deliver more than asked for, and a
  // timeout returns fewer, since the result of the wait is dropped; callers therefore check the
  // size or use at().
  std::vector<tessal_core::net::ServerEvent> receive(std::size_t n) {
    std::vector<tessal_core::net::ServerEvent> got;
    eventually([&] {
      for (auto& e : server.poll_events()) got.push_back(e);
      return got.size() >= n;
    });
    if (!got.empty()) peer = got.back().peer;
    return got;
  }
};

TEST_F(ClientFixture, SingletonAndIntervalChecks) {
  // A constructor that throws must leave the singleton slot empty, or the valid manager built
  // below would be refused.
  EXPECT_THROW(ClientManager(0.0, clock, bus), std::invalid_argument);
  EXPECT_THROW(ClientManager(-1.0, clock, bus), std::invalid_argument);
  ClientManager manager(10.0, clock, bus);
  EXPECT_EQ(&ClientManager::get_instance(), &manager);
  try {
    // Both things are wrong here, a live instance and a negative interval. Expecting runtime_error
    // pins the order: the singleton check comes before the interval check.
    ClientManager second(-5.0, clock, bus);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "ClientManager is a singleton. Use get_instance() instead.");
  }
  // Empties the slot while `manager` is still in scope, so two managers exist from here on and
  // only the newer one is registered.
  ClientManager::release_instance();
  ClientManager next(std::nullopt, clock, bus);  // the slot was emptied
  EXPECT_FALSE(next.is_connected());
}

TEST_F(ClientFixture, SendsHeartbeatsOnScheduleAndNeverCatchesUp) {
  ClientManager manager(10.0, clock, bus);
  manager.update();  // no transport: nothing happens
  manager.init_connection("127.0.0.1", server.bound_port());
  manager.send(MessageType{{"action", "hello"}});
  // Compares the raw text, so the space after the colon is part of what is checked. at(0) throws
  // when nothing arrived, where [0] would be undefined behaviour.
  ASSERT_EQ(receive(1).at(0).data, R"({"action": "hello"})");
  // 9.99 s falls short of the 10 s interval; the next 0.01 s completes it, and the second update()
  // is the one due to send.
  clock.advance(9.99);
  manager.update();
  clock.advance(0.01);
  manager.update();
  auto beat = receive(1);
  ASSERT_EQ(beat.size(), 1u);
  EXPECT_EQ(beat[0].data, R"({"action": "__tessal_heartbeat__"})");
  EXPECT_EQ(beat[0].channel, 0);
  clock.advance(35.0);  // a late update sends one heartbeat, not three
  manager.update();
  manager.update();
  // The marker proves an absence. If the 35 s gap had produced more than one heartbeat, a second
  // beat would sit at after[1] where the marker is expected.
  manager.send(MessageType{{"action", "marker"}});
  auto after = receive(2);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].data, R"({"action": "marker"})");
}

TEST_F(ClientFixture, DispatchesToHandlersOrPublishesAndSurvivesBadPayloads) {
  LogCapture& log = log_capture.emplace();
  ClientManager manager(std::nullopt, clock, bus);
  manager.init_connection("127.0.0.1", server.bound_port());
  manager.send(MessageType{{"action", "hello"}});
  // Waits for the hello so that `peer` is filled in; the server has no address to answer before
  // that.
  receive(1);

  std::vector<MessageType> handled;
  manager.register_handler("greet", [&](const MessageType& m) { handled.push_back(m); });
  std::vector<std::pair<MessageType, std::int64_t>> published;
  utils::Subscription sub(bus, "network.event", [&](const utils::Kwargs& kw) {
    // The default of -1 would show up if the event carried no channel; the payloads below are sent
    // on channel 2.
    published.emplace_back(kw.get_json("info"), kw.get_int("channel", -1));
  });
  manager.register_handler("boom", [](const MessageType&) { throw std::runtime_error("handler failed"); });

  // Of the eight payloads, the first four fail: no JSON, not an object, an action that is no
  // string, and a handler that throws. "greet" reaches its handler. The last three are published:
  // an action without a handler, no action at all, and an empty action.
  for (const char* payload :
       {"not json", "[1, 2]", R"({"action": ["x"]})", R"({"action": "boom"})",
        R"({"action": "greet", "n": 1})", R"({"action": "other"})", R"({"n": 2})", R"({"action": ""})"}) {
    server.send_to(peer, payload, 2);
  }
  // One handled plus three published makes 4. The failing payloads add nothing to this sum, but
  // they were sent ahead of the good ones.
  ASSERT_TRUE(eventually([&] {
    manager.update();
    return handled.size() + published.size() == 4;
  }));
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0]["n"], 1);
  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(published[0].first["action"], "other");
  EXPECT_EQ(published[0].second, 2);
  EXPECT_EQ(published[1].first["n"], 2);
  // Three malformed payloads plus the exception from "boom": a handler's failure is logged under
  // the same text as a parse failure, and neither stops the payloads that follow.
  EXPECT_EQ(log.count("Failed to parse network payload from server"), 4);
}

TEST_F(ClientFixture, SendErrorsReachTheCaller) {
  LogCapture& log = log_capture.emplace();
  ClientManager manager(10.0, clock, bus);
  // "no" is the key and "action" its value, so the message has no "action" key and is refused even
  // before a connection exists.
  EXPECT_THROW(manager.send(MessageType{{"no", "action"}}), InvalidMessage);
  EXPECT_NO_THROW(manager.send(MessageType{{"action", "x"}}));  // no transport: logged only
  EXPECT_EQ(log.count("Cannot send data: client is not connected"), 1);
  manager.init_connection("127.0.0.1", server.bound_port());
  // The size in the error text is that of the serialised message: 27 bytes up to the opening quote
  // of the text, 1200 for the text and 2 to close it, 1229 in all.
  const MessageType huge{{"action", "say"}, {"text", std::string(1200, 'x')}};
  try {
    manager.send(huge);
    FAIL();
  } catch (const tessal_core::net::TransportError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Network payload is 1229 bytes;", 0), 0u) << e.what();
  }
  // An unknown delivery name is refused with an exception and does not fall back to some default.
  EXPECT_THROW(manager.send(MessageType{{"action", "x"}}, 0, true, "fast"), tessal_core::net::TransportError);
  // The two refused sends must leave the connection usable and put nothing on the wire: the single
  // event received next is this one, recognised by its channel 2.
  manager.send_reliable(MessageType{{"action", "still works"}}, 2);
  auto got = receive(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].channel, 2);
  manager.disconnect();
  EXPECT_FALSE(manager.is_connected());
  manager.update();  // no transport any more
}

// ----------------------------------------------------------- server side ----

struct ServerFixture : ::testing::Test {
  std::optional<LogCapture> log_capture;
  FakeClock clock;
  utils::TopicBus bus;
  // Addresses in the order the events were published. Declared before the subscriptions whose
  // listeners write to them, so they are destroyed after those. update() runs on the test's own
  // thread, so no lock is needed.
  std::vector<std::string> connected, disconnected;
  utils::Subscription on_connect{bus, "server.client_connected", [this](const utils::Kwargs& kw) {
                                   connected.push_back(kw.get_object<NetworkChannel>("channel")->address());
                                 }};
  utils::Subscription on_disconnect{
      bus, "server.client_disconnected", [this](const utils::Kwargs& kw) {
        disconnected.push_back(kw.get_object<NetworkChannel>("channel")->address());
      }};

  // Passes no transport clock, so the transport's resends and give-up follow the fake clock as
  // well, and advancing it can trigger either kind of timeout. A null `timeout` turns inactivity
  // expiry off. The wait uses EXPECT because gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  std::unique_ptr<NetworkServer> make(std::optional<double> timeout = 30.0, ChannelFactory factory = {}) {
    auto server = std::make_unique<NetworkServer>("127.0.0.1", 0, std::move(factory), timeout, clock, bus);
    EXPECT_TRUE(eventually([&] { return server->native_server().is_running(); }));
    return server;
  }
  // Runs the server's loop body until `done`.
  bool serve_until(NetworkServer& server, const std::function<bool()>& done) {
    return eventually([&] {
      server.update();
      return done();
    });
  }
};

// Has a raw socket's session `tag` admitted as a client does.
bool join(asio::ip::udp::socket& socket, const asio::ip::udp::endpoint& server, std::uint32_t tag) {
  return tessal_core::net::testing::join_session(socket.native_handle(), server.data(),
                                                 static_cast<socklen_t>(server.size()), tag, kPatience);
}

struct Client {
  NativeClient transport;
  explicit Client(std::uint16_t port) { transport.connect("127.0.0.1", port); }
  void send(const std::string& text) { transport.send(text); }
  // Drains the queue: a message is returned by one call only, so callers polling for several must
  // collect them across calls.
  std::vector<std::string> received() {
    std::vector<std::string> out;
    for (auto& e : transport.poll_events()) out.push_back(e.data);
    return out;
  }
};

TEST_F(ServerFixture, SingletonAndTimeoutChecks) {
  auto server = make();
  EXPECT_EQ(&NetworkServer::get_instance(), server.get());
  try {
    NetworkServer second("127.0.0.1", 0, {}, 30.0, clock, bus);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "NetworkServer is a singleton. Use get_instance() instead.");
  }
  // Ending the first server frees the slot. While it lived, the constructions below could fail for
  // being a second server and not for their arguments.
  server.reset();
  for (double bad : {0.0, -1.0}) {
    try {
      NetworkServer s("127.0.0.1", 0, {}, bad, clock, bus);
      FAIL();
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "inactivity_timeout must be positive or None");
    }
  }
  // The host must be a numeric address; names are not resolved. The failed constructions above
  // must also have left the slot free for this one to get as far as the transport.
  EXPECT_THROW(NetworkServer("localhost", 0, {}, 30.0, clock, bus), tessal_core::net::TransportError);
}

TEST_F(ServerFixture, OneChannelPerAddressDispatchAndHeartbeats) {
  auto server = make();
  std::vector<std::string> handled;
  Client a(server->native_server().bound_port());
  Client b(server->native_server().bound_port());
  // Arrives before any handler is registered, so it opens the channel but never shows up in
  // `handled`.
  a.send(R"({"action": "move", "x": 1})");
  a.send(R"({"action": "__tessal_heartbeat__"})");
  // b stays quiet until a has its channel. channels() is in order of first contact, so channels[0]
  // is known to be a's.
  ASSERT_TRUE(serve_until(*server, [&] { return server->get_client_count() == 1; }));
  b.send(R"({"action": "__tessal_heartbeat__"})");
  ASSERT_TRUE(serve_until(*server, [&] { return server->get_client_count() == 2; }));
  // Three messages: a's move, a's heartbeat and b's heartbeat. Heartbeats count as received, and
  // b's was enough to open a channel.
  ASSERT_TRUE(serve_until(*server, [&] { return server->stats().messages_received == 3; }));
  EXPECT_EQ(connected.size(), 2u);

  const auto channels = server->channels();
  for (auto& ch : channels) {
    // The address is copied into the handler, which outlives this loop pass; the reference capture
    // covers only `handled`, which lives as long as the test.
    ch->register_handler("move", [&, addr = ch->address()](const MessageType& m) {
      handled.push_back(addr + " " + m["x"].dump());
    });
  }
  int heartbeats_dispatched = 0;
  channels[0]->register_handler("__tessal_heartbeat__", [&](const MessageType&) { ++heartbeats_dispatched; });
  a.send(R"({"action": "move", "x": 2})");
  a.send(R"({"action": "unknown"})");
  a.send(R"({"action": "__tessal_heartbeat__"})");
  // The three earlier messages plus these three. Waiting on the counter makes sure the heartbeat,
  // sent last, was processed before its handler is checked for silence.
  ASSERT_TRUE(serve_until(*server, [&] { return server->stats().messages_received == 6; }));
  EXPECT_EQ(heartbeats_dispatched, 0);  // counted, never dispatched
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0], connected[0] + " 2");
  EXPECT_EQ(server->get_client_count(), 2u);

  // Broadcast reaches both; excluding one reaches the other only.
  server->broadcast(MessageType{{"action", "all"}});
  server->broadcast(MessageType{{"action", "not a"}}, channels[0].get());
  std::vector<std::string> got_a, got_b;
  ASSERT_TRUE(eventually([&] {
    for (auto& m : a.received()) got_a.push_back(m);
    for (auto& m : b.received()) got_b.push_back(m);
    // a gets one message and b two, so a total of 3 ends the wait.
    return got_a.size() + got_b.size() == 3;
  }));
  EXPECT_EQ(got_a, std::vector<std::string>{R"({"action": "all"})"});
  EXPECT_EQ(got_b.size(), 2u);
  // Counted per recipient, not per call: the full broadcast adds 2 and the one with an exclusion
  // adds 1.
  EXPECT_EQ(server->stats().messages_sent, 3u);
}

TEST_F(ServerFixture, EvictsSilentClientsAndTheyComeBackWorking) {
  auto server = make(30.0);
  Client a(server->native_server().bound_port());
  a.send(R"({"action": "hi"})");
  ASSERT_TRUE(serve_until(*server, [&] { return server->get_client_count() == 1; }));
  const auto first = server->channels().at(0);
  // Moves the old channel's numbering well past its start, so that the restart of numbering after
  // the eviction is really put to the test.
  for (int i = 0; i < 5; ++i) first->send_data(MessageType{{"action", "n"}, {"i", i}});
  std::size_t got = 0;
  ASSERT_TRUE(eventually([&] { return (got += a.received().size()) == 5; }));

  // The clock has not moved since the client spoke, so the silence is 29.9 s against a limit of 30
  // and the channel must survive.
  clock.advance(29.9);
  server->update();
  EXPECT_EQ(server->get_client_count(), 1u);
  clock.advance(0.1);  // exactly the timeout: expired
  server->update();
  EXPECT_EQ(server->get_client_count(), 0u);
  EXPECT_EQ(disconnected, std::vector<std::string>{first->address()});

  // The client never noticed and keeps talking: it gets a new channel, and
  // the new channel's messages reach it although numbering restarted.
  a.send(R"({"action": "still here"})");
  ASSERT_TRUE(serve_until(*server, [&] { return server->get_client_count() == 1; }));
  EXPECT_EQ(connected.size(), 2u);
  server->channels().at(0)->send_data(MessageType{{"action", "welcome back"}});
  // The client proved its session again and the server welcomed it with a
  // new sending session, which it serves from frame 1.
  std::vector<std::string> back;
  ASSERT_TRUE(eventually([&] {
    // The server's transport times its resends on the fake clock, which would otherwise stand
    // still and let none come due. Each pass moves it by 5 ms; update() is not called here, so no
    // expiry sweep runs.
    clock.advance(0.005);
    for (auto& m : a.received()) back.push_back(m);
    return !back.empty();
  }));
  EXPECT_EQ(back[0], R"({"action": "welcome back"})");
}

// A client restarted behind the same address and port (a NAT or a relay that
// kept the public port): its new session, once it proved itself, gets a
// channel of its own, and the old channel is closed as lost before anything
// of the new session is heard. What is still sent through the old channel
// never reaches the new session.
TEST_F(ServerFixture, ANewSessionAtAnAddressGetsItsOwnChannelAndTheOldOneCloses) {
  namespace net = tessal_core::net;
  // Without an inactivity timeout, only the arrival of the new session can account for the old
  // channel closing.
  auto server = make(std::nullopt);
  asio::io_context io;
  // Both sessions use this one socket, so the server sees the same address and port for each and
  // can tell them apart only by their tags.
  asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const asio::ip::udp::endpoint target(asio::ip::make_address("127.0.0.1"),
                                       server->native_server().bound_port());
  constexpr std::uint32_t kOld = 0x01D5E55, kNew = 0x0E35E55;
  // Builds the datagram by hand so the test controls the session tag and sequence number. Each
  // session counts for itself: kOld sends 1, kNew sends 1 and then 2.
  auto send = [&](std::uint32_t tag, std::uint32_t sequence, const std::string& text) {
    socket.send_to(asio::buffer(net::encode_frame({text, sequence, tag, 0, 0x29})), target);
  };
  ASSERT_TRUE(join(socket, target, kOld));
  send(kOld, 1, R"({"action": "hi"})");
  ASSERT_TRUE(serve_until(*server, [&] { return server->get_client_count() == 1; }));
  const auto old_channel = server->channels().at(0);
  int heard_on_old = 0;
  old_channel->register_handler("who", [&](const MessageType&) { ++heard_on_old; });

  ASSERT_TRUE(join(socket, target, kNew));
  send(kNew, 1, R"({"action": "who"})");
  // Waits for the second connect event because the client count cannot show the change: it is 1
  // before and after the switch.
  ASSERT_TRUE(serve_until(*server, [&] { return connected.size() == 2; }));
  EXPECT_EQ(disconnected, std::vector<std::string>{old_channel->address()});
  ASSERT_EQ(server->get_client_count(), 1u);
  const auto new_channel = server->channels().at(0);
  EXPECT_NE(new_channel, old_channel);
  EXPECT_EQ(new_channel->address(), old_channel->address());
  int heard_on_new = 0;
  new_channel->register_handler("who", [&](const MessageType&) { ++heard_on_new; });
  // The new session's first "who" came before this handler existed, so only this second one can
  // raise heard_on_new to 1.
  send(kNew, 2, R"({"action": "who"})");
  ASSERT_TRUE(serve_until(*server, [&] { return heard_on_new == 1; }));
  EXPECT_EQ(heard_on_old, 0) << "the new session was heard over the old channel";

  // Sent ahead of "fresh", and it must not throw: the old channel still has a live server, and the
  // message is simply not delivered to the new session.
  old_channel->send_data(MessageType{{"action", "stale"}});
  new_channel->send_data(MessageType{{"action", "fresh"}});
  std::array<std::uint8_t, 2048> buffer{};
  std::vector<std::string> got;
  ASSERT_TRUE(eventually([&] {
    // receive() would block on an empty socket, so it is called only while data is waiting.
    while (socket.available() > 0) {
      const std::size_t n = socket.receive(asio::buffer(buffer));
      const auto frame = net::decode_frame(std::span<const std::uint8_t>(buffer.data(), n));
      // Keeps only reliable ordered frames that carry a payload; whatever else the server sent to
      // this socket is skipped.
      if (frame && !frame->payload.empty() &&
          net::classify(frame->flags) == net::FrameKind::kReliableOrdered) {
        got.push_back(frame->payload);
      }
    }
    return !got.empty();
  }));
  EXPECT_EQ(got, std::vector<std::string>{R"({"action": "fresh"})"});
  // Gives the server one more pass in which the stale send could have had an effect on the table.
  server->update();
  EXPECT_EQ(server->get_client_count(), 1u) << "the old channel's refused send closed the new one";
}

TEST_F(ServerFixture, GarbagePayloadsOpenNoChannelAndAreLoggedWithoutFlooding) {
  LogCapture& log = log_capture.emplace();
  auto server = make();
  // Sent synchronously from a raw socket, so every datagram is waiting in the
  // server's socket before the good client's first one.
  asio::io_context io;
  asio::ip::udp::socket bad(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const asio::ip::udp::endpoint target(asio::ip::make_address("127.0.0.1"),
                                       server->native_server().bound_port());
  constexpr std::uint32_t kBadTag = 0xBAD5E55;
  ASSERT_TRUE(join(bad, target, kBadTag));  // a session that proved itself, sending garbage
  std::uint32_t seq = 0;
  // 40 rounds of 7 payloads make 280 datagrams, each with its own sequence number. None is a
  // message with a string action, so none may open a channel.
  for (int round = 0; round < 40; ++round) {
    for (const std::string payload : {"not json", "{}", R"({"n": 1})", R"({"action": ["list"]})",
                                      R"({"action": 5})", "[1]", "\"text\""}) {
      ++seq;
      bad.send_to(asio::buffer(tessal_core::net::encode_frame({payload, seq, kBadTag, 0, 0x04})), target);
    }
  }
  Client good(server->native_server().bound_port());
  good.send(R"({"action": "hello"})");
  ASSERT_TRUE(serve_until(*server, [&] { return server->get_client_count() == 1; }));
  EXPECT_EQ(server->get_client_count(), 1u);
  EXPECT_EQ(connected.size(), 1u);
  // The upper bound shows the throttling, at most 5 records for up to 280 bad payloads; the lower
  // bound shows that the case is not passed over in silence.
  EXPECT_LE(log.count("Ignored payload from unknown client"), 5);
  EXPECT_GE(log.count("Ignored payload from unknown client"), 1);
  // The bad sender is no peer of the transport: broadcasts skip it.
  server->broadcast(MessageType{{"action", "news"}});
  std::vector<std::string> good_got;
  ASSERT_TRUE(eventually([&] {
    for (auto& m : good.received()) good_got.push_back(m);
    return !good_got.empty();
  }));
  // A second round trip: once the server has counted it, the broadcast lies behind and the bad
  // socket's queue can be examined.
  good.send(R"({"action": "sync"})");
  ASSERT_TRUE(serve_until(*server, [&] { return server->stats().messages_received >= 2; }));
  // Its frames that came after the eviction earn challenges, nothing more.
  std::array<std::uint8_t, 2048> buffer{};
  // Looks only at what is already waiting, and an empty socket passes as well. What matters is
  // that no frame found here is anything but a challenge.
  while (bad.available() > 0) {
    const std::size_t n = bad.receive(asio::buffer(buffer));
    const auto frame = tessal_core::net::decode_frame(std::span<const std::uint8_t>(buffer.data(), n));
    ASSERT_TRUE(frame);
    EXPECT_EQ(tessal_core::net::control_kind(frame->flags), tessal_core::net::ControlKind::kChallenge)
        << "the garbage sender got a broadcast";
  }
}

TEST_F(ServerFixture, ShutdownNotifiesEveryClient) {
  auto server = make(std::nullopt);
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<Client>(server->native_server().bound_port()));
    clients.back()->send(R"({"action": "hi"})");
  }
  ASSERT_TRUE(serve_until(*server, [&] { return server->get_client_count() == 3; }));
  server->shutdown();
  EXPECT_EQ(server->get_client_count(), 0u);
  // shutdown() empties the table without publishing "server.client_disconnected", so listeners
  // cannot count on that event when the server itself goes away.
  EXPECT_TRUE(disconnected.empty());
  EXPECT_EQ(server->stats().messages_sent, 3u);
  for (auto& c : clients) {
    std::vector<std::string> got;
    ASSERT_TRUE(eventually([&] {
      for (auto& m : c->received()) got.push_back(m);
      return !got.empty();
    }));
    // Exact text again, so the order of the two keys is checked along with the wording.
    EXPECT_EQ(got[0], R"({"action": "server_shutdown", "message": "Server is shutting down"})");
  }
}

TEST_F(ServerFixture, ChannelHandlersFailAndDisconnectSafely) {
  LogCapture& log = log_capture.emplace();
  auto server = make();
  Client a(server->native_server().bound_port());
  a.send(R"({"action": "hi"})");
  ASSERT_TRUE(serve_until(*server, [&] { return server->get_client_count() == 1; }));
  // Holds its own reference, so the channel outlives its removal from the table and can be
  // compared with its successor at the end.
  auto channel = server->channels().at(0);
  channel->register_handler("boom", [](const MessageType&) { throw std::runtime_error("bad"); });
  // Disconnects the channel from inside its own dispatch. The shared_ptr is captured by reference;
  // a copy stored in the channel's own handler would make the channel own itself and never be
  // freed.
  channel->register_handler("bye", [&](const MessageType&) { channel->disconnect(); });
  a.send(R"({"action": "boom"})");
  a.send(R"({"action": "bye"})");
  a.send(R"({"action": "again"})");
  // "again" follows the disconnect and is what brings the client back on a second channel. Getting
  // there also shows that the exception from "boom" did not keep "bye" from running.
  ASSERT_TRUE(serve_until(*server, [&] { return connected.size() == 2; }));
  EXPECT_EQ(log.count("Error in channel handler for action 'boom': bad"), 1);
  EXPECT_EQ(disconnected.size(), 1u);
  EXPECT_EQ(server->get_client_count(), 1u);
  EXPECT_NE(server->channels().at(0), channel);
}

TEST_F(ServerFixture, RunEndsOnInterruptAndShutsDown) {
  auto server = make();
  // Set before run() starts: the request is kept in a flag, so run() must still honour it and
  // return.
  server->interrupt();
  server->run();  // the fake clock's sleep returns at once
  EXPECT_EQ(server->get_client_count(), 0u);
  EXPECT_TRUE(eventually([&] { return !server->native_server().is_running(); }));
}

// When the transport gives up on the server, the manager says so once: a log
// record and "network.connection_lost" with the count of messages never
// acknowledged; is_connected() is false from then on.
TEST_F(ClientFixture, AGivenUpConnectionIsPublishedAsLost) {
  LogCapture& log = log_capture.emplace();
  asio::io_context io;
  // Bound but never read or answered, so the manager's datagrams have somewhere to go and no
  // acknowledgement ever comes back.
  asio::ip::udp::socket silent(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // No heartbeat interval, so the two messages below are the only ones that can be counted as
  // lost.
  ClientManager manager(std::nullopt, clock, bus);
  std::vector<std::pair<std::string, std::int64_t>> lost;
  utils::Subscription sub(bus, "network.connection_lost", [&](const utils::Kwargs& kw) {
    lost.emplace_back(kw.get_json("reason").get<std::string>(), kw.get_int("lost_messages", -1));
  });
  manager.init_connection("127.0.0.1", silent.local_endpoint().port());
  manager.send(MessageType{{"action", "one"}});
  manager.send(MessageType{{"action", "two"}});
  // Makes sure a datagram really went out before the clock jumps, so the give-up time is measured
  // from before the jump.
  ASSERT_TRUE(eventually([&] { return silent.available() > 0; }));
  EXPECT_TRUE(manager.check_connection());
  clock.advance(tessal_core::net::kGiveUpAfter + 1.0);
  ASSERT_TRUE(eventually([&] {
    manager.update();
    return !lost.empty();
  }));
  // One more pass after the loss: the size check below would find 2 events if it were published
  // again.
  manager.update();
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].second, 2);
  EXPECT_FALSE(manager.is_connected());
  EXPECT_EQ(log.count("Connection to server"), 2);  // the transport's record and the manager's
}

// get_instance() after release_instance() makes a new manager (the released
// one stays alive for whoever still holds it) instead of deadlocking.
TEST(ClientManagerSlot, GetInstanceAfterReleaseMakesANewManager) {
  ClientManager& first = ClientManager::get_instance();
  ClientManager::release_instance();
  ClientManager& second = ClientManager::get_instance();
  // Comparing addresses proves something only because the first manager is still alive; a freed
  // one could have had its memory reused for the second.
  EXPECT_NE(&first, &second);
  EXPECT_FALSE(first.is_connected());  // still a live object
  // Empties the slot again, so that a later test in the same process can construct its own
  // manager.
  ClientManager::release_instance();
}

// A channel held past its server's life refuses to send and does nothing on
// disconnect, instead of touching the destroyed server.
TEST_F(ServerFixture, AChannelOutlivingItsServerIsHarmless) {
  std::shared_ptr<NetworkChannel> kept;
  {
    auto server = make();
    Client a(server->native_server().bound_port());
    a.send(R"({"action": "hi"})");
    ASSERT_TRUE(serve_until(*server, [&] { return server->get_client_count() == 1; }));
    // The only reference left once the block ends. The client is destroyed first and then the
    // server, being locals of the same block in reverse order.
    kept = server->channels().at(0);
  }
  try {
    kept->send_data(MessageType{{"action", "late"}});
    FAIL() << "a send through a dead server returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Server is not running");
  }
  // Passes by returning normally; an exception escaping here would fail the test.
  kept->disconnect();
  EXPECT_THROW(kept->server_instance(), std::runtime_error);
}

// When the transport gives up on a client (it stopped acknowledging), the
// server closes its channel: the session cannot go on without the messages
// it missed.
TEST_F(ServerFixture, AClientTheTransportGaveUpOnIsDisconnected) {
  LogCapture& log = log_capture.emplace();
  // With expiry off, the large clock jump below cannot close the channel as inactive, so the
  // transport's give-up is the only cause left.
  auto server = make(std::nullopt);
  asio::io_context io;
  asio::ip::udp::socket mute(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const asio::ip::udp::endpoint target(asio::ip::make_address("127.0.0.1"), server->native_server().bound_port());
  ASSERT_TRUE(join(mute, target, 0x12345678));
  // Built from a list of bytes because a string literal would end at the first zero. The ten
  // header bytes carry sequence 1 and, in the last four, the tag 0x12345678 given to join().
  const std::string hello = std::string{0, 0x29, 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78} + R"({"action": "hi"})";
  mute.send_to(asio::buffer(hello), target);
  ASSERT_TRUE(serve_until(*server, [&] { return server->get_client_count() == 1; }));
  server->channels().at(0)->send_data(MessageType{{"action", "never acknowledged"}});
  // Wait for the data frame itself (the acknowledgement of "hi" comes first).
  std::array<char, 2048> buffer{};
  bool sent = false;
  ASSERT_TRUE(eventually([&] {
    while (!sent && mute.available() > 0) {
      const std::size_t n = mute.receive(asio::buffer(buffer));
      // Accepts a frame longer than the ten header bytes whose second byte has bit 0x02 clear.
      // Jumping the clock before this frame went out could leave nothing overdue for the transport
      // to give up on.
      sent = n > 10 && (buffer[1] & 0x02) == 0;
    }
    return sent;
  }));
  clock.advance(tessal_core::net::kGiveUpAfter + 1.0);
  ASSERT_TRUE(serve_until(*server, [&] { return server->get_client_count() == 0; }));
  EXPECT_EQ(disconnected.size(), 1u);
  EXPECT_EQ(log.count("Transport gave up on client"), 1);
}

}  // namespace
}  // namespace tessal::networking
