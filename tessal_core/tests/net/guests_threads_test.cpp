// Strangers who answer the handshake, over real loopback sockets: guests are
// held few, short and budgeted and give way to newcomers; wrong answers are
// checked only within an address's budget; a shutdown waits only for the
// players still there; a client that disconnects says so; and a peer of the
// wire before the handshake learns why it is not heard.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/scripted_peer.hpp"
#include "support/started_server.hpp"
#include "support/wait.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/net/queues.hpp"
#include "tessal_core/src/net/server_task.hpp"

namespace tessal_core::net::guests_threads_test {
namespace {

using tessal_core::FakeClock;
using testing::ScriptedPeer;
using testing::start;
using testing::wait_until;

constexpr std::uint32_t kTag = 0x6E575104;

// The first delivery of `text` (other deliveries meanwhile are passed over).
ServerEvent delivery_of(NativeServer& server, const std::string& text) {
  ServerEvent found;
  EXPECT_TRUE(wait_until([&] {
    for (const auto& e : server.poll_events())
      if (e.data == text && found.session == 0) found = e;
    return found.session != 0;
  })) << "waited for \""
      << text << "\" to be delivered";
  return found;
}

std::uint64_t session_of(NativeServer& server, const std::string& text) { return delivery_of(server, text).session; }

std::size_t reached_by(std::vector<std::unique_ptr<ScriptedPeer>>& peers, const std::string& text) {
  std::size_t n = 0;
  for (auto& p : peers) {
    while (auto f = p->receive_data(0.05)) {
      if (f->payload == text) {
        ++n;
        break;
      }
    }
  }
  return n;
}

// Sessions that answer their challenges and never sign in take a few places:
// at most kMaxGuestsPerHost of one host and kMaxGuestsPerNetwork of one
// network are served at once, each newcomer taking the oldest one's place
// instead of being refused, and a newcomer from another network gets in at
// once.
TEST(Guests, StrangersWhoAnswerHoldAFewPlacesAndANewcomerFromElsewhereGetsIn) {
  NativeServer server;
  server.admit_as_guests(true);
  const std::uint16_t port = start(server);
  std::vector<std::unique_ptr<ScriptedPeer>> one_host, same_network;
  for (std::size_t i = 0; i < kMaxGuestsPerHost + 20; ++i) {
    one_host.push_back(std::make_unique<ScriptedPeer>(port, "127.40.0.1"));
    ASSERT_TRUE(one_host.back()->join(kTag)) << "a guest was refused instead of taking a place";
  }
  for (const char* host : {"127.40.0.2", "127.40.0.3", "127.40.0.4"}) {
    for (int i = 0; i < 20; ++i) {
      same_network.push_back(std::make_unique<ScriptedPeer>(port, host));
      ASSERT_TRUE(same_network.back()->join(kTag)) << "a guest was refused instead of taking a place";
    }
  }
  ScriptedPeer newcomer(port, "127.41.0.1");
  ASSERT_TRUE(newcomer.join(kTag)) << "the newcomer from another network was not welcomed";

  server.broadcast("news", {}, false);
  const std::size_t host_served = reached_by(one_host, "news");
  const std::size_t network_served = host_served + reached_by(same_network, "news");
  EXPECT_LE(host_served, kMaxGuestsPerHost);
  EXPECT_LE(network_served, kMaxGuestsPerNetwork);
  EXPECT_GT(network_served, 0u);
  bool newcomer_served = false;
  while (auto f = newcomer.receive_data(1.0)) newcomer_served |= f->payload == "news";
  EXPECT_TRUE(newcomer_served);
  EXPECT_GE(server.counts().guests_parked, one_host.size() + same_network.size() - kMaxGuestsPerNetwork);
}

// A guest that has not signed in within kGuestLife is set aside: it is sent
// nothing more, and its next frame is challenged; its answer puts it back as
// the same session (the same number, the same server session), with what
// was sent to it meanwhile. A player is never set aside.
TEST(Guests, AGuestThatDoesNotSignInIsSetAsideAndComesBackAsTheSameSession) {
  FakeClock clock;
  NativeServer server(clock);
  server.admit_as_guests(true);
  const std::uint16_t port = start(server);
  ScriptedPeer guest(port, "127.40.1.1");
  const auto server_tag = guest.join(kTag);
  ASSERT_TRUE(server_tag);
  guest.send_data(1, kTag, "first", 0x29);
  const std::uint64_t session = session_of(server, "first");
  ScriptedPeer player(port, "127.40.1.2");
  ASSERT_TRUE(player.join(kTag));
  player.send_data(1, kTag, "signed in", 0x29);
  server.admit_player(player.address(), session_of(server, "signed in"));

  clock.advance(kGuestLife + 1.0);
  ASSERT_TRUE(wait_until([&] { return server.counts().guests_parked == 1; })) << "the guest was not set aside";
  server.send_to(guest.address(), "while away");
  EXPECT_TRUE(guest.silent_for(0.2)) << "a guest set aside was sent something";

  guest.send_data(2, kTag, "second", 0x29);  // dropped unseen: it earns the challenge
  std::optional<TransportFrame> challenge;
  while ((challenge = guest.receive()) && control_kind(challenge->flags) != ControlKind::kChallenge) {
  }
  ASSERT_TRUE(challenge) << "the guest's frame was not challenged";
  guest.send(make_answer(*challenge));
  bool welcomed_again = false, got_it = false;
  while (auto f = guest.receive(1.0)) {
    if (control_kind(f->flags) == ControlKind::kWelcome) welcomed_again = f->ack == *server_tag;
    if (f->payload == "while away") {
      got_it = true;
      guest.acknowledge(*f);
      break;
    }
  }
  EXPECT_TRUE(welcomed_again) << "the guest came back under another server session";
  EXPECT_TRUE(got_it) << "what was sent while it was away was lost";
  guest.send_data(2, kTag, "second", 0x29);  // as a client resends what was dropped unseen
  EXPECT_EQ(session_of(server, "second"), session);
  guest.send_data(3, kTag, "third", 0x29);
  EXPECT_EQ(session_of(server, "third"), session);

  player.send_data(2, kTag, "still here", 0x29);
  EXPECT_GT(session_of(server, "still here"), 0u);
  EXPECT_EQ(server.counts().guests_parked, 1u) << "the player was set aside";
}

// One address's flood of datagrams, from sessions that have not signed in,
// is dropped before it is read once its address's budget is spent, and
// counted; a player is not held to that budget.
TEST(Guests, AFloodFromOneAddressIsDroppedUnreadWhileAPlayerIsNotHeldToItsBudget) {
  NativeServer server;
  server.admit_as_guests(true);
  const std::uint16_t port = start(server);
  ScriptedPeer player(port, "127.40.2.1");
  ASSERT_TRUE(player.join(kTag));
  player.send_data(1, kTag, "p", 0x04);
  server.admit_player(player.address(), session_of(server, "p"));
  ScriptedPeer flood(port, "127.40.3.1");
  ASSERT_TRUE(flood.join(kTag));
  constexpr int kFlood = 4000;
  constexpr int kPlayer = 1000;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kFlood; ++i) flood.send_data(static_cast<std::uint32_t>(i + 1), kTag, "f", 0x04);
  for (int i = 0; i < kPlayer; ++i) player.send_data(static_cast<std::uint32_t>(i + 2), kTag, "p", 0x04);
  int from_flood = 0, from_player = 0;
  wait_until([&] {
    for (const auto& e : server.poll_events()) (e.data == "f" ? from_flood : from_player) += 1;
    return from_player >= kPlayer;
  });
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(from_player, kPlayer) << "a player's datagrams were held to the budget of strangers";
  EXPECT_LE(from_flood, kStrangerDatagramBurst + kStrangerDatagramsPerSecond * took);
  EXPECT_GE(server.counts().over_budget, static_cast<std::uint64_t>(kFlood - from_flood) / 2)
      << "the dropped datagrams were not counted";
}

// Challenge answers with guessed cookies, many from one address: only the
// address's budget of them is checked (a keyed hash each), the rest are
// ignored unchecked, and the player on that address keeps its session. A
// newcomer there waits for the budget to come back.
TEST(Answers, GuessesFromOneAddressAreCheckedOnlyWithinItsBudget) {
  FakeClock clock;
  NativeServer server(clock);
  const std::uint16_t port = start(server);
  ScriptedPeer player(port, "127.40.4.1");
  ASSERT_TRUE(player.join(kTag));
  player.send_data(1, kTag, "me", 0x29);
  const std::uint64_t session = session_of(server, "me");
  ScriptedPeer forger(port, "127.40.4.1");
  constexpr std::uint64_t kGuesses = 20000;
  std::mt19937 rng(3);
  for (std::uint64_t i = 0; i < kGuesses; ++i) {
    forger.send(TransportFrame{"", static_cast<std::uint32_t>(rng() | 1), static_cast<std::uint32_t>(rng()),
                               kWireVersion, flag::kAnswer});
    if (i % 500 == 499) {
      // Paced to what the server takes in, so none is lost on the way.
      ASSERT_TRUE(wait_until([&] {
        const auto c = server.counts();
        return c.answers_checked + c.answers_ignored >= i;
      }));
    }
  }
  ASSERT_TRUE(wait_until([&] {
    const auto c = server.counts();
    return c.answers_checked + c.answers_ignored >= kGuesses + 1;
  }));
  const auto counts = server.counts();
  EXPECT_LE(counts.answers_checked, 1 + static_cast<std::uint64_t>(kWrongAnswersPerPeriod));
  EXPECT_TRUE(forger.silent_for(0.1));
  player.send_data(2, kTag, "still me", 0x29);
  EXPECT_EQ(session_of(server, "still me"), session) << "the player's session was replaced";

  ScriptedPeer newcomer(port, "127.40.4.1");
  clock.advance(2 * kCookiePeriod / kWrongAnswersPerPeriod);
  EXPECT_TRUE(newcomer.join(kTag)) << "the address's budget did not come back";
}

// Shutdown's last words are waited for from the players still there: not
// from guests, nor from a player whose connection is gone (a frame of it
// unanswered for longer than any live client takes).
TEST(LastWords, ShutdownWaitsOnlyForPlayersStillThere) {
  constexpr double kMostWait = 5.0;
  for (const bool guests : {false, true}) {
    SCOPED_TRACE(guests ? "guests asked for" : "every session a player");
    FakeClock clock;
    NativeServer server(clock);
    server.admit_as_guests(guests);
    const std::uint16_t port = start(server);
    NativeClient live;
    live.connect("127.0.0.1", port);
    live.send("live");
    const ServerEvent live_event = delivery_of(server, "live");
    ScriptedPeer gone(port, "127.40.5.1");
    ASSERT_TRUE(gone.join(kTag));
    gone.send_data(1, kTag, "gone", 0x29);
    const std::uint64_t gone_session = session_of(server, "gone");
    std::unique_ptr<ScriptedPeer> guest;
    if (guests) {
      guest = std::make_unique<ScriptedPeer>(port, "127.40.5.2");  // never acknowledges anything
      ASSERT_TRUE(guest->join(kTag));
      server.admit_player(gone.address(), gone_session);
      server.admit_player(live_event.peer, live_event.session);
    }
    server.send_to(gone.address(), "never acknowledged", {}, true, {}, gone_session);
    ASSERT_TRUE(gone.receive_data());
    clock.advance(2 * kLingerGoneAfter);
    server.broadcast("server_shutdown");
    const auto started = std::chrono::steady_clock::now();
    server.shutdown_gracefully(kMostWait);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(took, 1.0) << "the shutdown waited for a session that is not there";
    bool told = false;
    EXPECT_TRUE(wait_until([&] {
      for (const auto& e : live.poll_events()) told |= e.data == "server_shutdown";
      return told;
    })) << "the live player was not told";
  }
}

// A client that disconnects says so: the server forgets its session at
// once, and its program learns it, instead of waiting for the client to go
// quiet.
TEST(Close, AClientThatDisconnectsIsForgottenAtOnce) {
  NativeServer server;
  const std::uint16_t port = start(server);
  NativeClient client;
  client.connect("127.0.0.1", port);
  client.send("hi");
  std::string peer;
  ASSERT_TRUE(wait_until([&] {
    for (const auto& e : server.poll_events()) peer = e.peer;
    return !peer.empty();
  }));
  server.send_to(peer, "welcome");
  ASSERT_TRUE(wait_until([&] {
    for (const auto& e : client.poll_events())
      if (e.data == "welcome") return true;
    return false;
  }));
  client.disconnect();
  std::vector<TransportNotice> notices;
  ASSERT_TRUE(wait_until(
      [&] {
        for (auto& n : server.poll_notices()) notices.push_back(n);
        return !notices.empty();
      },
      2.0))
      << "the server did not learn that the client closed its session";
  EXPECT_EQ(notices[0].peer, peer);
  EXPECT_EQ(notices[0].reason, "it closed the connection");
  EXPECT_EQ(notices[0].kind, NoticeKind::kClosed);
}

// A peer of the wire before the handshake (its data frames carry no session
// tag, the format's own example) gets one refusal for another version, no
// longer than its frame, instead of silence.
TEST(OldWire, ADataFrameWithoutATagIsRefusedForAnotherVersionInNoMoreBytes) {
  NativeServer server;
  const std::uint16_t port = start(server);
  ScriptedPeer old(port);
  const TransportFrame example{"abc", 1, 0, 0, 0x09};  // 00 09 00 00 00 01 00 00 00 00 61 62 63
  ASSERT_EQ(encode_frame(example).size(), 13u);
  old.send(example);
  const auto reply = old.receive();
  ASSERT_TRUE(reply) << "the old peer heard nothing";
  EXPECT_EQ(control_kind(reply->flags), ControlKind::kRefusal);
  EXPECT_EQ(reply->ack, static_cast<std::uint32_t>(RefusalReason::kVersion));
  EXPECT_EQ(reply->sequence, 0u);
  EXPECT_EQ(encode_frame(*reply).size(), kHeaderSize);
  EXPECT_FALSE(old.receive(0.1)) << "more than one reply to one frame";
  EXPECT_EQ(refusal_text(reply->ack),
            "the server refused the connection: it runs another version of the network protocol");
  EXPECT_TRUE(server.poll_events().empty());
}

}  // namespace
}  // namespace tessal_core::net::guests_threads_test
