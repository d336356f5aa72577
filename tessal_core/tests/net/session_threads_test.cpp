// Sessions over real loopback sockets: giving up (reported, never silent),
// forged traffic, admission, the send budget, handler faults, the last words
// before a shutdown, and peers that follow the plain frame format. Time that
// the transport measures runs on a fake clock; a scripted peer on a plain
// socket plays the other end where a test needs frames of its own making.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "support/impairing_relay.hpp"
#include "support/scripted_peer.hpp"
#include "support/started_server.hpp"
#include "support/wait.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/net/peer_link.hpp"
#include "tessal_core/src/net/queues.hpp"
#include "tessal_core/src/net/send_budget.hpp"
#include "tessal_core/src/net/transport_task.hpp"
#include "tessal_core/src/support/log.hpp"

// Named after the file: outside ThreadSanitizer builds it shares a unity
// batch with the folder's other tests, whose helpers use the same names.
namespace tessal_core::net::session_threads_test {
namespace {

using tessal_core::FakeClock;
using testing::ScriptedPeer;
using testing::start;
using testing::wait_until;

constexpr std::uint32_t kTag = 0x5E55104E;

// Captures the transport's log records for the life of the object.
struct LogCapture {
  std::ostringstream text;
  LogCapture() { tessal_core::log::set_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(text)}); }
  ~LogCapture() { tessal_core::log::set_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}); }
  bool has(const std::string& needle) const { return text.str().find(needle) != std::string::npos; }
};

// A second, well-behaved client, one for the server's whole life. Each call
// returns everything the server delivered until this client's next "sync"
// arrives: the server handles its one socket in arrival order, so whatever
// the scripted peer sent before has been handled by then. (A new client per
// call could be given the port of an earlier one, and the server, on a fake
// clock that stands still, would keep the earlier one's session at it.)
struct Syncer {
  explicit Syncer(std::uint16_t port) { client.connect("127.0.0.1", port); }
  std::vector<ServerEvent> events_until_sync(NativeServer& server) {
    client.send("sync");
    std::vector<ServerEvent> got;
    bool synced = false;
    EXPECT_TRUE(wait_until([&] {
      for (auto& e : server.poll_events()) {
        if (e.data == "sync") {
          synced = true;
        } else {
          got.push_back(e);
        }
      }
      return synced;
    }));
    return got;
  }
  NativeClient client;
};

std::vector<std::string> payloads(const std::vector<ServerEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.data);
  return out;
}

using Strings = std::vector<std::string>;

// The stage of most session tests: a server on loopback (on `clock`), the
// syncing client, and one scripted peer; delivers() has the peer join under
// kTag and send its first frames.
struct JoinedPeer {
  explicit JoinedPeer(Clock& clock = system_clock()) : server(clock), port(start(server)), syncer(port), peer(port) {}
  // The peer joins, and its frames 1.. carry `first` (each with the stream's
  // start bit): they must all be delivered, in order.
  ::testing::AssertionResult delivers(const Strings& first) {
    if (!peer.join(kTag)) return ::testing::AssertionFailure() << "the server did not admit the peer";
    for (std::uint32_t s = 1; s <= first.size(); ++s) peer.send_data(s, kTag, first[s - 1], 0x29);
    const auto got = payloads(syncer.events_until_sync(server));
    if (got != first) return ::testing::AssertionFailure() << got.size() << " of the first frames were delivered";
    return ::testing::AssertionSuccess();
  }

  NativeServer server;
  const std::uint16_t port;
  Syncer syncer;
  ScriptedPeer peer;
};

// The server gives up on a peer that stops acknowledging: its program learns
// it, and the session is over on both ends. Whatever the peer still resends
// is neither delivered again nor acknowledged, so the peer gives up as well
// and nothing of the session is taken twice.
TEST(ServerSessions, AGivenUpSessionIsReportedAndNothingOfItIsDeliveredAgain) {
  FakeClock clock;
  JoinedPeer joined(clock);
  auto& [server, port, syncer, peer] = joined;
  ASSERT_TRUE(joined.delivers({"m1", "m2", "m3"}));

  server.send_to(peer.address(), "never acknowledged");
  server.send_to(peer.address(), "nor this");
  std::optional<TransportFrame> got;
  while ((got = peer.receive_data()) && got->payload != "nor this") {
  }
  ASSERT_TRUE(got);
  clock.advance(kGiveUpAfter + 1.0);
  std::vector<TransportNotice> notices;
  ASSERT_TRUE(wait_until([&] {
    for (auto& n : server.poll_notices()) notices.push_back(n);
    return !notices.empty();
  }));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].peer, peer.address());
  EXPECT_EQ(notices[0].lost_messages, 2u);

  // The peer never heard our acknowledgements and resends; it also goes on.
  // Its session is over: not even a challenge lets it back in.
  while (peer.receive(0.05)) {
  }
  for (std::uint32_t s = 2; s <= 4; ++s) peer.send_data(s, kTag, "m" + std::to_string(s));
  EXPECT_TRUE(payloads(syncer.events_until_sync(server)).empty());
  EXPECT_FALSE(peer.receive(0.2)) << "a given-up session's frame was answered";
}

// Evicting a peer (the program's choice) forgets its send side, but its
// receive state is remembered: when the same session resends frames whose
// acknowledgements it missed, they are not delivered a second time.
TEST(ServerSessions, AnEvictedSessionThatGoesOnIsNotDeliveredTwice) {
  JoinedPeer joined;
  auto& [server, port, syncer, peer] = joined;
  ASSERT_TRUE(joined.delivers({"m1", "m2", "m3"}));
  server.evict_client(peer.address());
  // Forgotten, the session proves itself again before anything of it counts.
  ASSERT_TRUE(peer.join(kTag));
  for (std::uint32_t s = 2; s <= 4; ++s) peer.send_data(s, kTag, "m" + std::to_string(s));
  EXPECT_EQ(payloads(syncer.events_until_sync(server)), (Strings{"m4"}));
}

// One datagram from a player's address under another tag (tag 0 included)
// does not retire the live session, and forged acknowledgements clear
// nothing: the frame is still resent until the real peer acknowledges it.
TEST(ServerSessions, ForgedTrafficDoesNotCutALivePlayerOff) {
  FakeClock clock;
  JoinedPeer joined(clock);
  auto& [server, port, syncer, peer] = joined;
  ASSERT_TRUE(joined.delivers({"real1"}));

  for (std::uint32_t forged : {0x0BADF00Du, 0u}) peer.send_data(1, forged, "forged", 0x29);
  peer.send_data(2, kTag, "real2");
  EXPECT_EQ(payloads(syncer.events_until_sync(server)), (Strings{"real2"}));

  server.send_to(peer.address(), "for the player");
  auto frame = peer.receive_data();
  ASSERT_TRUE(frame);
  for (std::uint32_t forged : {0u, 0x0BADF00Du}) {
    TransportFrame ack = make_ack(*frame);
    ack.sequence = forged;
    peer.send(ack);
  }
  syncer.events_until_sync(server);  // the forgeries have been handled
  clock.advance(kResendInterval + 0.01);
  auto again = peer.receive_data();
  ASSERT_TRUE(again) << "a forged acknowledgement stopped the resends";
  EXPECT_EQ(again->payload, "for the player");
  peer.acknowledge(*again);
  syncer.events_until_sync(server);
  clock.advance(kResendInterval + 0.01);
  EXPECT_TRUE(peer.silent_for(0.2));  // the real acknowledgement counts
}

// Readings that stand still; a reading on the held thread waits until
// released, so a test can keep that thread's turn of the transport open.
class GateClock final : public Clock {
 public:
  double monotonic() const override {
    std::unique_lock lock(mutex_);
    if (held_ && *held_ == std::this_thread::get_id()) {
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
    }
    return 1000.0;
  }
  double wall() const override { return 1.7e9; }
  void sleep_for(double) override {}
  void hold(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    held_ = thread;
    entered_ = false;
  }
  bool wait_entered(double seconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_.reset();
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<std::thread::id> held_;
  mutable bool entered_ = false;
};

// Datagrams that arrive while a caller's turn is open are handled in arrival
// order once it ends, although the I/O thread has woken for them meanwhile
// and the caller polls at once. A peer's frame 2 handled before its frame 1
// (no stream-start bit: the stream joined where it was) would make frame 1
// old and drop it.
TEST(ServerArrivalOrder, DatagramsThatArriveDuringACallersTurnAreHandledInOrder) {
  GateClock clock;
  NativeServer server(clock);
  const std::uint16_t port = start(server);
  ScriptedPeer known(port);
  ASSERT_TRUE(known.join(kTag));
  known.send_data(1, kTag, "hello", 0x29);
  ASSERT_TRUE(wait_until([&] { return !server.poll_events().empty(); }));
  ScriptedPeer other(port);
  ASSERT_TRUE(other.join(kTag + 1));

  std::atomic<int> step{0};  // 1: hold the turn; 2: let go and poll
  std::vector<ServerEvent> polled;
  std::thread caller([&] {
    while (step.load() != 1) std::this_thread::yield();
    // A send that finds the task idle runs its turn on this thread; if the
    // I/O thread happened to be in a turn, the test tries again.
    do {
      server.send_to(known.address(), "to the known peer");
    } while (!clock.wait_entered(0.05));
    while (step.load() != 2) std::this_thread::yield();
    polled = server.poll_events();
  });
  clock.hold(caller.get_id());
  step = 1;
  ASSERT_TRUE(clock.wait_entered(5.0));
  other.send_data(1, kTag + 1, "first", 0x09);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the I/O thread wakes for it
  other.send_data(2, kTag + 1, "second", 0x09);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  step = 2;
  clock.release();
  caller.join();

  Strings got;
  for (const auto& e : polled) got.push_back(e.data);
  wait_until([&] {
    for (const auto& e : server.poll_events()) got.push_back(e.data);
    return got.size() >= 2;
  }, 1.0);
  EXPECT_EQ(got, (Strings{"first", "second"}));
}

// An eviction takes its place among the sends: a broadcast that follows it
// does not reach the evicted peer.
TEST(ServerSessions, ABroadcastAfterAnEvictionSkipsTheEvictedPeer) {
  FakeClock clock;
  JoinedPeer joined(clock);
  auto& [server, port, syncer, peer] = joined;
  ASSERT_TRUE(joined.delivers({"hi"}));
  server.send_to(peer.address(), "last words");
  server.evict_client(peer.address());
  server.broadcast("news");
  auto frame = peer.receive_data();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload, "last words");
  EXPECT_TRUE(peer.silent_for(0.2)) << "the evicted peer got the broadcast";
}

// The client gives up on a server that stops acknowledging: is_connected()
// turns false, the program is told how many messages never arrived, and
// later sends fail in the caller instead of vanishing.
TEST(ClientSessions, GivingUpOnTheServerIsReportedAndLaterSendsFail) {
  FakeClock clock;
  ScriptedPeer silent_server(1);
  NativeClient client(clock);
  const std::string address = silent_server.address();
  client.connect("127.0.0.1", static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1))));
  for (int i = 0; i < 3; ++i) client.send("m" + std::to_string(i));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(silent_server.receive());
  ASSERT_TRUE(client.is_connected());
  clock.advance(kGiveUpAfter + 1.0);
  // The connection ends first, then its notice is queued (see below).
  std::vector<TransportNotice> notices;
  ASSERT_TRUE(wait_until([&] {
    for (auto& n : client.poll_notices()) notices.push_back(n);
    return !notices.empty();
  })) << "no give-up notice";
  EXPECT_FALSE(client.is_connected());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].lost_messages, 3u);
  try {
    client.send("after");
    FAIL() << "a send after the give-up returned";
  } catch (const TransportError& e) {
    EXPECT_STREQ(e.what(), "Send failed: channel closed");
  }
}

// Whoever reads the give-up notice finds the connection over already: the
// engine publishes "connection lost" on the notice and its callers ask
// is_connected() right after. The I/O thread gives up here (the caller only
// reads notices, so its polls run no ticks), and the caller reads them in a
// tight loop to meet the notice the moment it is queued; the order is
// checked over many give-ups because one meeting in the gap is a matter of
// scheduling.
TEST(ClientSessions, AGiveUpIsReportedOnlyOnceIsConnectedIsFalse) {
  constexpr int kGiveUps = 300;  // a few seconds; a notice queued before the end met the gap 1-2 % of times
  FakeClock clock;
  int connected_at_notice = 0;
  for (int round = 0; round < kGiveUps; ++round) {
    ScriptedPeer silent_server(1);
    const std::string address = silent_server.address();
    NativeClient client(clock);
    client.connect("127.0.0.1", static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1))));
    client.send("m");
    ASSERT_TRUE(silent_server.receive()) << "round " << round << ": waited for the client's frame";
    clock.advance(kGiveUpAfter + 1.0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(testing::kPatience);
    std::vector<TransportNotice> notices;
    while (notices.empty() && std::chrono::steady_clock::now() < deadline) notices = client.poll_notices();
    ASSERT_EQ(notices.size(), 1u) << "round " << round << ": waited for the give-up notice";
    if (client.is_connected()) ++connected_at_notice;
  }
  EXPECT_EQ(connected_at_notice, 0) << "give-ups reported while is_connected() was still true, of " << kGiveUps;
}

// A send that cannot be queued fails in the caller; every send that returned
// arrives, in order, once the path is back.
TEST(SendBudget, SendsBeyondTheBudgetFailAndEverySendThatReturnedArrives) {
  NativeServer server;
  const std::uint16_t port = start(server);
  testing::ImpairingRelay relay(port, {}, 7);
  NativeClient client;
  client.connect("127.0.0.1", relay.port());
  client.send("m0");
  ASSERT_TRUE(wait_until([&] { return !server.poll_events().empty(); }));

  relay.set_blackout(true);
  const std::string filler(100, 'x');
  int accepted = 1;
  std::string refusal;
  for (int i = 1; i < 100000 && refusal.empty(); ++i) {
    try {
      client.send("m" + std::to_string(i) + filler);
      ++accepted;
    } catch (const TransportError& e) {
      refusal = e.what();
    }
  }
  EXPECT_EQ(refusal, "Send failed: send queue is full");
  EXPECT_LE(static_cast<std::size_t>(accepted) * message_cost(100), kPeerSendBudget);
  EXPECT_GT(static_cast<std::size_t>(accepted) * message_cost(110), kPeerSendBudget / 2);
  relay.set_blackout(false);

  int next = 1;
  ASSERT_TRUE(wait_until(
      [&] {
        for (auto& e : server.poll_events()) {
          EXPECT_EQ(e.data, "m" + std::to_string(next) + filler);
          ++next;
        }
        return next == accepted;
      },
      120.0));
  // The budget was given back as the messages were acknowledged.
  client.send("room again");
}

TEST(SendBudget, BoundsEachPeerAndTheWholeTransport) {
  SendBudget budget(1000, 2500);
  const asio::ip::udp::endpoint p1(asio::ip::make_address("10.0.0.1"), 1);
  const asio::ip::udp::endpoint p2(asio::ip::make_address("10.0.0.2"), 1);
  const asio::ip::udp::endpoint p3(asio::ip::make_address("10.0.0.3"), 1);
  EXPECT_TRUE(budget.reserve(p1, 600));
  EXPECT_FALSE(budget.reserve(p1, 500));  // the peer's share
  EXPECT_TRUE(budget.reserve(p2, 900));
  budget.release(p1, 600);     // the task took the command ...
  budget.set_held(p1, 600);    // ... and holds it until acknowledged
  EXPECT_FALSE(budget.reserve(p1, 500));
  EXPECT_TRUE(budget.reserve(p3, 1000));
  EXPECT_FALSE(budget.reserve(p3, 1));    // the peer's share
  budget.set_held(p1, 0);                 // acknowledged
  EXPECT_TRUE(budget.reserve(p1, 500));
  EXPECT_FALSE(budget.reserve(p1, 200));  // now the whole transport is full
  EXPECT_EQ(budget.total(), 2400u);
}

// A clock that fails on demand: an exception inside the transport's handlers.
class FaultyClock final : public Clock {
 public:
  double monotonic() const override {
    if (faults.load() > 0 && faults.fetch_sub(1) > 0) throw std::runtime_error("clock fault");
    return inner.monotonic();
  }
  double wall() const override { return inner.wall(); }
  void sleep_for(double seconds) override { inner.sleep_for(seconds); }
  FakeClock inner;
  mutable std::atomic<int> faults{0};
};

// An exception in a handler is logged and the handler armed again: the
// transport still receives and still resends.
TEST(TransportFaults, AHandlerExceptionIsLoggedAndTheTransportGoesOn) {
  LogCapture log;
  FaultyClock clock;
  JoinedPeer joined(clock);
  auto& [server, port, syncer, peer] = joined;
  ASSERT_TRUE(joined.delivers({"before"}));

  clock.faults = 20;  // whichever handlers run next fail
  for (std::uint32_t s = 2; s < 40 && clock.faults.load() > 0; ++s) {
    peer.send_data(s, kTag, "during");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(wait_until([&] { return clock.faults.load() <= 0; }));
  EXPECT_TRUE(server.is_running());
  EXPECT_TRUE(log.has("handler failed")) << log.text.str();

  // Receiving still works ...
  ScriptedPeer fresh(port);
  ASSERT_TRUE(fresh.join(kTag));
  fresh.send_data(1, kTag, "after", 0x29);
  bool heard = false;
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : server.poll_events()) heard |= e.data == "after";
    return heard;
  }));
  // ... and so does resending.
  server.send_to(fresh.address(), "resent");
  auto first = fresh.receive_data();
  ASSERT_TRUE(first);
  while (auto more = fresh.receive_data(0.05)) first = more;
  clock.inner.advance(kResendInterval + 0.01);
  auto again = fresh.receive_data();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->payload, "resent");
}

// The last words before a shutdown go out past flow control, even to a peer
// whose send window is full, before the transport stops.
TEST(ServerShutdown, LastWordsGoPastFlowControl) {
  JoinedPeer joined;
  auto& [server, port, syncer, peer] = joined;
  ASSERT_TRUE(joined.delivers({"hi"}));
  for (std::uint32_t i = 0; i < kSendWindow + 50; ++i) server.send_to(peer.address(), "backlog");
  server.broadcast("goodbye");
  server.shutdown_gracefully(0.5);  // the peer never acknowledges: the wait is bounded
  EXPECT_FALSE(server.is_running());
  bool goodbye = false;
  while (auto f = peer.receive(0.2)) goodbye |= f->payload == "goodbye";
  EXPECT_TRUE(goodbye);
}

// Outages longer than the give-up time, both ways, towards the server only and
// towards the client only: nothing is delivered twice, and every message is
// either delivered or reported lost to its sender's program.
TEST(LongOutages, NothingTwiceAndEveryMessageDeliveredOrReportedLost) {
  // Fake seconds per poll while the first messages are awaited: 30 s of real
  // waiting in 2 ms polls make at most 15 fake seconds, half the give-up time.
  constexpr double kPrefaceStep = 0.001;
  struct Case {
    const char* what;
    bool to_server;
    bool to_client;
  };
  for (const Case c : {Case{"both ways", true, true}, Case{"towards the server", true, false},
                       Case{"towards the client", false, true}}) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    NativeServer server(clock);
    const std::uint16_t port = start(server);
    testing::ImpairingRelay relay(port, {}, 11);
    NativeClient client(clock);
    client.connect("127.0.0.1", relay.port());
    int up_sent = 0, down_sent = 0, up_next = 0, down_next = 0;
    std::size_t up_lost = 0, down_lost = 0;
    std::string peer;
    auto pump = [&] {
      for (auto& e : server.poll_events()) {
        peer = e.peer;
        ASSERT_EQ(e.data, "u" + std::to_string(up_next)) << "duplicated, lost or out of order";
        ++up_next;
      }
      for (auto& e : client.poll_events()) {
        ASSERT_EQ(e.data, "d" + std::to_string(down_next)) << "duplicated, lost or out of order";
        ++down_next;
      }
      for (auto& n : server.poll_notices()) down_lost += n.lost_messages;
      for (auto& n : client.poll_notices()) up_lost += n.lost_messages;
    };
    // Fake time passes in steps, each with a moment of real time in which the
    // tasks resend and give up.
    auto let_pass = [&](double seconds) {
      for (double t = 0; t < seconds; t += 0.05) {
        clock.advance(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pump();
      }
    };
    // Before the outage everything arrives; fake time creeps on (far below
    // the give-up time over the whole wait) so that a datagram the loaded
    // machine dropped is resent.
    auto arrived = [&](const int& next, const int& sent) {
      return wait_until([&] {
        clock.advance(kPrefaceStep);
        pump();
        return next == sent;
      });
    };
    for (int i = 0; i < 100; ++i) client.send("u" + std::to_string(up_sent++));
    ASSERT_TRUE(arrived(up_next, up_sent));
    for (int i = 0; i < 100; ++i) server.send_to(peer, "d" + std::to_string(down_sent++));
    ASSERT_TRUE(arrived(down_next, down_sent));

    relay.set_blackout(c.to_server, c.to_client);
    for (int i = 0; i < 100; ++i) {
      client.send("u" + std::to_string(up_sent++));
      server.send_to(peer, "d" + std::to_string(down_sent++));
    }
    let_pass(35.0);
    relay.set_blackout(false);
    let_pass(5.0);
    pump();
    EXPECT_FALSE(client.is_connected());
    EXPECT_GE(up_next + up_lost, static_cast<std::size_t>(up_sent));
    EXPECT_GE(down_next + down_lost, static_cast<std::size_t>(down_sent));
  }
}

}  // namespace
}  // namespace tessal_core::net::session_threads_test
