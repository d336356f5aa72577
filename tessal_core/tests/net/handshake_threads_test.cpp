// The handshake over real loopback sockets, against the forgeries an
// off-path attacker can make: datagrams with a player's address and port as
// their source, logins from an address that is not the sender's, and floods
// of strangers. Time the transport measures runs on a fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/impairing_relay.hpp"
#include "support/scripted_peer.hpp"
#include "support/started_server.hpp"
#include "support/wait.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/net/peer_link.hpp"
#include "tessal_core/src/net/queues.hpp"
#include "tessal_core/src/net/transport_task.hpp"

// Named after the file: outside ThreadSanitizer builds it shares a unity
// batch with the folder's other tests, whose helpers use the same names.
namespace tessal_core::net::handshake_threads_test {
namespace {

using tessal_core::FakeClock;
using testing::ImpairingRelay;
using testing::ScriptedPeer;
using testing::start;
using testing::wait_until;

using Strings = std::vector<std::string>;

std::uint16_t port_of(const std::string& address) {
  return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// Fake time passes in steps, each with a moment of real time for the tasks
// to resend and give up.
void let_pass(FakeClock& clock, double seconds, const std::function<void()>& each_step = {}) {
  for (double t = 0; t < seconds; t += 0.05) {
    clock.advance(0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (each_step) each_step();
  }
}

// A player's client and the server have been quiet for longer than a live
// session's pauses; one forged frame then arrives from the player's address
// and port, starting a new session. It must not reach the program nor cut
// the player off: his next twenty messages arrive, in order, and the server
// still reaches him.
TEST(Handshake, AForgedFrameFromAQuietPlayersAddressDeliversNothingAndTakesNothingOver) {
  FakeClock clock;
  NativeServer server(clock);
  const std::uint16_t port = start(server);
  ImpairingRelay path(port, {}, 3);  // the player's address as the server sees it
  NativeClient client(clock);
  client.connect("127.0.0.1", path.port());
  client.send("hello");
  std::string player;
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : server.poll_events()) player = e.peer;
    return !player.empty();
  }));
  server.send_to(player, "welcome");
  ASSERT_TRUE(wait_until([&] { return !client.poll_events().empty(); }));
  // Once this arrives, so has the client's acknowledgement of "welcome",
  // which went before it: from here on both ends are quiet.
  client.send("sync");
  ASSERT_TRUE(wait_until([&] { return !server.poll_events().empty(); }));

  clock.advance(3.5);
  const TransportFrame forged{"forged", 1, 0x0F0F0F0F, 0, 0x29};
  path.inject_to_server(encode_frame(forged));
  for (int i = 0; i < 20; ++i) client.send("real " + std::to_string(i));
  Strings got;
  ASSERT_TRUE(wait_until([&] {
    clock.advance(0.001);  // whatever a loaded machine dropped is resent
    for (auto& e : server.poll_events()) got.push_back(e.data);
    return got.size() >= 20 || std::find(got.begin(), got.end(), "forged") != got.end();
  })) << "waited for the player's 20 messages, got "
      << got.size();
  Strings expected;
  for (int i = 0; i < 20; ++i) expected.push_back("real " + std::to_string(i));
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(server.poll_notices().empty()) << "the player's session was ended";

  server.send_to(player, "still yours");
  bool heard = false;
  ASSERT_TRUE(wait_until([&] {
    clock.advance(0.001);
    for (auto& e : client.poll_events()) heard |= e.data == "still yours";
    return heard;
  })) << "the server no longer reaches the player";
  EXPECT_TRUE(client.poll_notices().empty());
}

// A login from a forged source: the datagram names a victim's address,
// which never answers. Whatever the frame, the server sends toward that
// address no more bytes than it received from it, over the whole give-up
// time (no resends to an unproven address), and the program, which never
// heard the victim, cannot make it send more either.
TEST(Handshake, AnAddressThatNeverAnswersGetsBackNoMoreBytesThanItSent) {
  FakeClock clock;
  NativeServer server(clock);
  const std::uint16_t port = start(server);
  ScriptedPeer victim(port, "127.0.0.2");
  const std::string login = R"({"action": "login", "username": "victim", "password": ")" +
                            std::string(80, 'p') + R"(", "version": "1.0"})";
  std::size_t sent = 0;
  auto forge = [&](const TransportFrame& frame) {
    victim.send(frame);
    sent += encode_frame(frame).size();
  };
  forge({login, 1, 0x11111111, 0, 0x29});  // a reliable login, its stream's start
  forge({login, 2, 0x11111111, 0, 0x29});
  forge({"{}", 1, 0x22222222, 3, 0x04});                    // unreliable
  forge({"", 1, 0x33333333, 0, 0x14});                      // sequenced, empty
  forge({"", 0x33333333, 1, 0, 0x0B});                      // an acknowledgement
  forge({"", 0x33333333, 7, kWireVersion, flag::kAnswer});  // an answer to no challenge
  server.send_to(victim.address(), "to the victim");
  std::size_t received = 0;
  let_pass(clock, kGiveUpAfter + 5.0, [&] {
    while (auto f = victim.receive(0)) received += encode_frame(*f).size();
  });
  while (auto f = victim.receive(0.05)) received += encode_frame(*f).size();
  EXPECT_LE(received, sent) << "the server multiplied a forged address's traffic";
  EXPECT_TRUE(server.poll_events().empty()) << "an unproven session was delivered";
  const auto notices = server.poll_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].reason, "it is not connected");
  EXPECT_EQ(notices[0].lost_messages, 1u);
}

// Strangers that never answer their challenges take no slot: a crowd of
// them from one address, more than that address may hold, and more from
// other addresses, leave room for a real player from the same address, and
// nothing of theirs is delivered.
TEST(Handshake, StrangersTakeNoSlotAndARealPlayerFromTheirAddressGetsIn) {
  NativeServer server;
  const std::uint16_t port = start(server);
  std::vector<std::unique_ptr<ScriptedPeer>> strangers;
  std::vector<std::uint32_t> tags;
  for (const char* host : {"127.0.0.1", "127.0.0.5"}) {
    for (std::size_t i = 0; i < kMaxPeersPerHost + 8; ++i) {
      strangers.push_back(std::make_unique<ScriptedPeer>(port, host));
      tags.push_back(0x5A5A0000 + static_cast<std::uint32_t>(tags.size()));
      strangers.back()->send_data(1, tags.back(), "hi", 0x29);
    }
  }
  // Each got its challenge, which shows the server has handled its frame.
  // (Loopback ports are shared with whatever else runs on this host: only
  // what names a stranger's own session counts.)
  auto own = [&](std::size_t i, double seconds) -> std::optional<TransportFrame> {
    while (auto f = strangers[i]->receive(seconds)) {
      if (f->sequence == tags[i] || f->payload == "news") return f;
    }
    return std::nullopt;
  };
  for (std::size_t i = 0; i < strangers.size(); ++i) {
    const auto challenge = own(i, 2.0);
    ASSERT_TRUE(challenge) << "waited for a stranger's challenge";
    EXPECT_EQ(control_kind(challenge->flags), ControlKind::kChallenge);
  }
  NativeClient player;
  player.connect("127.0.0.1", port);
  player.send("let me in");
  std::vector<ServerEvent> events;
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : server.poll_events()) events.push_back(e);
    return !events.empty();
  })) << "the real player was kept out";
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "let me in");
  server.send_to(events[0].peer, "in");
  ASSERT_TRUE(wait_until([&] { return !player.poll_events().empty(); }));
  EXPECT_TRUE(player.poll_notices().empty());
  server.broadcast("news", {}, false);
  bool news = false;
  ASSERT_TRUE(wait_until([&] {
    for (auto& e : player.poll_events()) news |= e.data == "news";
    return news;
  }));  // the broadcast has gone to every peer
  for (std::size_t i = 0; i < strangers.size(); ++i)
    EXPECT_FALSE(own(i, 0)) << "a stranger got more than its challenge";
}

// The client serves only the server session that a welcome addressed to
// its own session named, and that session's streams from their first
// frame: frames of another server session (an old one still streaming to
// its address, or a forgery) are neither delivered nor acknowledged.
TEST(ClientHandshake, ServesOnlyTheServerSessionAWelcomeForItNamed) {
  ScriptedPeer server(1);
  NativeClient client;
  client.connect("127.0.0.1", port_of(server.address()));
  client.send("first");
  const auto first = server.receive_data();
  ASSERT_TRUE(first) << "waited for the client's first frame";
  const std::uint32_t tag = first->ack;
  auto heard = [&](double seconds) {
    Strings got;
    wait_until(
        [&] {
          for (auto& e : client.poll_events()) got.push_back(e.data);
          return false;
        },
        seconds);
    return got;
  };
  auto acknowledged = [&](double seconds) {
    std::set<std::uint32_t> acked;
    while (auto f = server.receive(seconds)) {
      if (classify(f->flags) == FrameKind::kAck)
        for_each_acknowledged(*f, [&](std::uint32_t s) { acked.insert(s); });
    }
    return acked;
  };
  constexpr std::uint32_t kOld = 0x01D01D01, kNew = 0x0E30E30E;
  server.answer({"old stream", 40, kOld, 0, 0x09});
  EXPECT_TRUE(heard(0.1).empty());
  EXPECT_TRUE(acknowledged(0.05).empty());

  // The challenge is answered, and what the server dropped unseen follows.
  server.answer(make_challenge(tag, 77));
  std::optional<TransportFrame> answer;
  bool resent = false;
  while (auto f = server.receive(0.5)) {
    if (control_kind(f->flags) == ControlKind::kAnswer) answer = f;
    if (answer && f->payload == "first") resent = true;
    if (resent) break;
  }
  ASSERT_TRUE(answer) << "the challenge was not answered";
  EXPECT_EQ(*answer, make_answer(make_challenge(tag, 77)));
  EXPECT_TRUE(resent) << "the frame the server dropped did not follow the answer";

  server.answer(make_welcome(tag ^ 1, kOld));  // another session's welcome
  server.answer({"old again", 41, kOld, 0, 0x09});
  server.answer(make_welcome(tag, kNew));
  server.answer({"2", 2, kNew, 0, 0x09});  // no stream-start bit, and yet frame 1 is waited for
  EXPECT_TRUE(heard(0.1).empty());
  server.answer({"1", 1, kNew, 0, 0x29});
  server.answer({"old once more", 42, kOld, 0, 0x09});
  EXPECT_EQ(heard(0.2), (Strings{"1", "2"}));
  EXPECT_EQ(acknowledged(0.05), (std::set<std::uint32_t>{1, 2}));
}

// An outage longer than the give-up time ends the session at both ends; the
// client then connects anew, through a relay that kept its address and port
// (as a NAT that keeps the public port does) or from a new address. Nothing
// is delivered twice, every message a send accepted is delivered or counted
// in a notice to its sender's program, and the new session carries messages
// both ways within a second of the later of the link's return and the
// reconnect. The server's last messages before the outage went out after
// the client's, so its session is still alive when the new one arrives.
TEST(Reconnect, AfterALongOutageNothingTwiceEverythingAccountedForAndBackWithinASecond) {
  constexpr double kBackWithin = 1.0;
  struct Case {
    const char* what;
    bool new_address;
    bool dark_to_client;               // the outage both ways, or towards the server only
    double link_back_after_reconnect;  // negative: back before the reconnect
  };
  for (const Case c :
       {Case{"same address, the server unheard, reconnecting before the link is back", false, false, 2.0},
        Case{"same address, both ways out, reconnecting after the link is back", false, true, -1.0},
        Case{"from a new address", true, true, 0.0}}) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    NativeServer server(clock);
    const std::uint16_t port = start(server);
    ImpairingRelay old_path(port, {}, 5);
    std::unique_ptr<ImpairingRelay> new_path;
    auto client = std::make_unique<NativeClient>(clock);
    client->connect("127.0.0.1", old_path.port());

    int up_sent = 0, down_sent = 0;
    std::map<std::string, int> delivered;  // each message's deliveries, both ways
    std::size_t up_lost = 0, down_lost = 0, up_notices = 0;
    std::string player;  // where the server program sends: the address it last heard from
    bool renewed = false;
    std::optional<double> up_back, down_back;  // the new session's first deliveries
    auto pump = [&] {
      for (auto& e : server.poll_events()) {
        player = e.peer;
        ++delivered[e.data];
        if (renewed && !up_back) up_back = clock.monotonic();
      }
      for (auto& e : client->poll_events()) {
        ++delivered[e.data];
        if (renewed && !down_back) down_back = clock.monotonic();
      }
      for (auto& n : server.poll_notices()) down_lost += n.lost_messages;
      for (auto& n : client->poll_notices()) {
        up_lost += n.lost_messages;
        ++up_notices;
      }
    };
    auto up = [&] { client->send("u" + std::to_string(up_sent++)); };
    auto down = [&] { server.send_to(player, "d" + std::to_string(down_sent++)); };
    // Fake time in small steps, each given a moment of real time (a few
    // where the figures are timed).
    auto step = [&](double seconds, int moments = 1) {
      clock.advance(seconds);
      for (int i = 0; i < moments; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pump();
      }
    };
    auto everything_arrived = [&] {
      return wait_until([&] {
        clock.advance(0.001);
        pump();
        return static_cast<int>(delivered.size()) == up_sent + down_sent;
      });
    };
    up();
    ASSERT_TRUE(everything_arrived());
    for (int i = 0; i < 30; ++i) {
      up();
      down();
    }
    ASSERT_TRUE(everything_arrived());

    old_path.set_blackout(true, c.dark_to_client);
    for (int i = 0; i < 30; ++i) up();
    for (int i = 0; i < 50; ++i) step(0.1);
    for (int i = 0; i < 30; ++i) down();
    while (up_notices == 0 && clock.monotonic() < 1000.0 + 2 * kGiveUpAfter) step(0.05);
    ASSERT_EQ(up_notices, 1u) << "the client did not give up";
    EXPECT_FALSE(client->is_connected());

    // The program connects again, as the engine does on the loss.
    if (c.link_back_after_reconnect < 0) {
      old_path.set_blackout(false);
      for (int i = 0; i < 10; ++i) step(0.1);
    }
    const double reconnected = clock.monotonic();
    client = std::make_unique<NativeClient>(clock);
    if (c.new_address) {
      new_path = std::make_unique<ImpairingRelay>(port, testing::Impairment{}, 6);
      client->connect("127.0.0.1", new_path->port());
    } else {
      client->connect("127.0.0.1", old_path.port());
    }
    renewed = true;
    double back = reconnected;
    double since_send = 0;
    while ((!up_back || !down_back) && clock.monotonic() < reconnected + 10.0) {
      if (!c.new_address && c.link_back_after_reconnect >= 0 &&
          clock.monotonic() >= reconnected + c.link_back_after_reconnect && back == reconnected) {
        old_path.set_blackout(false);
        back = clock.monotonic();
      }
      if (since_send <= 0) {  // ten messages a second; the server answers once it hears the new session
        up();
        if (up_back) down();
        since_send = 0.1;
      }
      step(0.01, 5);
      since_send -= 0.01;
    }
    ASSERT_TRUE(up_back) << "nothing of the new session reached the server";
    ASSERT_TRUE(down_back) << "nothing reached the new session";
    EXPECT_LE(*up_back - back, kBackWithin);
    EXPECT_LE(*down_back - back, kBackWithin);
    std::cout << c.what << ": back " << *up_back - back << " s towards the server, " << *down_back - back
              << " s towards the client\n";

    // What is still on its way arrives, and what the old session still
    // holds is reported once it is given up.
    int up_delivered = 0, down_delivered = 0;
    auto accounted = [&] {
      up_delivered = down_delivered = 0;
      for (const auto& [message, times] : delivered) (message[0] == 'u' ? up_delivered : down_delivered) += 1;
      return up_delivered + static_cast<int>(up_lost) >= up_sent &&
             down_delivered + static_cast<int>(down_lost) >= down_sent;
    };
    for (double waited = 0; !accounted() && waited < kGiveUpAfter + 5.0; waited += 0.05) step(0.05);
    for (const auto& [message, times] : delivered) EXPECT_EQ(times, 1) << message << " delivered twice";
    EXPECT_GE(up_delivered + static_cast<int>(up_lost), up_sent) << "a message to the server vanished";
    EXPECT_GE(down_delivered + static_cast<int>(down_lost), down_sent) << "a message to the client vanished";
    EXPECT_TRUE(client->poll_notices().empty());
  }
}

}  // namespace
}  // namespace tessal_core::net::handshake_threads_test
