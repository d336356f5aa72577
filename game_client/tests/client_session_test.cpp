// The network session against a scripted server on loopback: dispatch and the
// handlers' mends, the loading queue (replay, overflow), a failing message or
// listener, the heartbeat on a stepped clock, a dead server noticed once, a
// server's shutdown notice, the single-instance slot after failures, and IPv6.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <spdlog/sinks/ostream_sink.h>

#include <filesystem>
#include <sstream>

#include "game_client/client.hpp"
#include "game_server/maps/definition.hpp"
#include "game_server/maps/manifest_transfer.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

#include <spdlog/spdlog.h>

namespace game_client::client {
namespace {

using tessal::utils::Kwargs;
using tessal_core::FakeClock;
using tessal_core::net::NativeServer;
using tessal_core::net::testing::wait_until;

// Captures the "client" logger's lines.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    logger_ = tessal_core::log::get("client");
    logger_->sinks().push_back(sink_);
    sink_->set_pattern("%l %v");
    old_level_ = logger_->level();
    logger_->set_level(spdlog::level::debug);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(old_level_);
  }
  std::string text() const { return out_.str(); }
  std::size_t count(const std::string& needle) const {
    const std::string all = out_.str();
    std::size_t n = 0;
    for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum old_level_;
};

// A server that answers as the test tells it.
class ScriptedServer {
 public:
  explicit ScriptedServer(const std::string& address = "127.0.0.1") {
    server.bind(address, 0);
    EXPECT_TRUE(wait_until([&] { return server.is_running(); }));
    port = server.bound_port();
  }
  // Waits for the client's first message and remembers its address.
  // Ends the server's transport for good: once its thread is joined, its
  // last frame has left and its socket is closed.
  void close() { owned.reset(); }

  std::vector<std::string> receive(std::size_t n) {
    std::vector<std::string> got;
    EXPECT_TRUE(wait_until([&] {
      for (auto& e : server.poll_events()) {
        peer = e.peer;
        got.push_back(e.data);
      }
      return got.size() >= n;
    }));
    return got;
  }
  void send(const tessal::utils::Json& message) { server.send_to(peer, tessal::utils::wire::dump(message)); }
  void send_text(const std::string& text) { server.send_to(peer, text); }

  std::optional<NativeServer> owned{std::in_place};
  NativeServer& server = *owned;
  std::uint16_t port = 0;
  std::string peer;
};

struct ClientSession : ::testing::Test {
  FakeClock clock;
  tessal::utils::TopicBus bus;
  bool loading = false;
  int cancelled = 0;
  std::vector<std::string> spoken;
  ScriptedServer server;
  std::vector<std::pair<std::string, Kwargs>> seen;
  std::vector<tessal::utils::SubscriptionId> subscriptions;

  SessionOptions options() {
    SessionOptions o;
    o.clock = &clock;
    o.bus = &bus;
    o.heartbeat_thread = false;
    o.loading = [this] { return loading; };
    o.cancel_loading = [this] { ++cancelled; };
    o.speak = [this](const std::string& text) { spoken.push_back(text); };
    return o;
  }
  void watch(const std::string& topic) {
    subscriptions.push_back(bus.subscribe(topic, [this, topic](const Kwargs& k) { seen.emplace_back(topic, k); }));
  }
  // Connects and lets the server learn the client's address.
  std::unique_ptr<Client> connect() {
    auto session = std::make_unique<Client>("127.0.0.1", server.port, options());
    session->send_data(0, {{"action", "hello"}});
    server.receive(1);
    return session;
  }
  // Runs receive steps until `n` publications of `topic` were seen.
  void pump_until(Client& session, const std::string& topic, std::size_t n) {
    ASSERT_TRUE(wait_until([&] {
      session.update();
      return std::count_if(seen.begin(), seen.end(), [&](auto& s) { return s.first == topic; }) >=
             static_cast<long>(n);
    }));
  }
};

TEST_F(ClientSession, HandlersRepublishAndMendWhatTheServerGetsWrong) {
  for (const char* t : {"chat-box", "message-box", "logged", "scores", "gameover", "receibe_object", "probe"})
    watch(t);
  LogCapture log;
  auto session = connect();
  // A table of messages: (message, topic it should reach, or "" for none).
  const std::vector<std::pair<tessal::utils::Json, std::string>> rows = {
      {{{"action", "message"}, {"who", "ann"}, {"message", "hi"}}, "chat-box"},
      {{{"action", "message"}, {"who", 5}, {"message", "hi"}}, ""},           // "who" not a text: dropped
      {{{"action", "private_message"}, {"sender", "bo"}, {"message", "yo"}}, "message-box"},
      {{{"action", "private_message"}, {"sender", nullptr}, {"message", "x"}}, ""},
      {{{"action", "announce"}, {"announce", "a\nb\n"}, {"show", "0"}}, "chat-box"},
      {{{"action", "announce"}, {"announce", 7}}, ""},
      {{{"action", "logged"}, {"is_admin", "true"}, {"player_name", ""}}, "logged"},
      {{{"action", "logged"}, {"is_admin", true}, {"player_name", "Ann"}}, "logged"},
      {{{"action", "player_score"}, {"x", 1}}, "scores"},
      {{{"action", "gameover"}, {"x", 1}}, "gameover"},
      {{{"action", "give_ammo"}, {"w", "m1911"}}, "receibe_object"},
      {{{"action", nullptr}}, ""},
  };
  for (const auto& [message, topic] : rows) server.send(message);
  server.send_text("not json {");
  server.send(tessal::utils::Json::array({1, 2}));
  pump_until(*session, "receibe_object", 1);
  // What came after "give_ammo" may reach a later receive step: the list,
  // sent last, is handled last (its log line), and everything before it is
  // handled by then.
  ASSERT_TRUE(wait_until([&] {
    session->update();
    return log.count("Error: Invalid data in protocol.") >= 2;
  }));

  std::vector<std::string> topics;
  for (auto& s : seen) topics.push_back(s.first);
  EXPECT_EQ(topics, (std::vector<std::string>{"chat-box", "message-box", "chat-box", "chat-box", "chat-box", "logged",
                                              "logged", "scores", "gameover", "receibe_object"}));
  EXPECT_EQ(seen[0].second.get_string("msg"), "ann: hi");
  EXPECT_EQ(seen[1].second.get_string("msg"), "bo pm's you: yo");
  EXPECT_EQ(seen[4].second.get_string("msg"), "Server: ");
  EXPECT_EQ(seen[2].second.get_json("general_announce"), "0");
  EXPECT_TRUE(seen[8].second.empty());  // bare topic: no keywords though the message had some
  EXPECT_EQ(seen[9].second.get_string("_type"), "ammo");
  // The first "logged" carried a text "true" and an empty name: neither taken.
  EXPECT_TRUE(session->is_admin);
  EXPECT_EQ(session->player_name, "Ann");
  EXPECT_EQ(log.count("Ignoring invalid network payload from server"), 4u);  // who, sender, announce, JSON
  EXPECT_EQ(log.count("Error: Invalid data in protocol."), 2u);  // null action, list
}

TEST_F(ClientSession, LoggedWithoutAdminTrueLeavesAnOrdinaryPlayer) {
  watch("logged");
  auto session = connect();
  bool admin_seen_by_listener = true;
  subscriptions.push_back(bus.subscribe("logged", [&](const Kwargs&) { admin_seen_by_listener = session->is_admin; }));
  for (const tessal::utils::Json& admin : {tessal::utils::Json(1), tessal::utils::Json("yes"), tessal::utils::Json()}) {
    session->is_admin = true;
    server.send({{"action", "logged"}, {"is_admin", admin}, {"player_name", "Bo"}});
    const std::size_t before = seen.size();
    pump_until(*session, "logged", before + 1);
    EXPECT_FALSE(session->is_admin) << admin.dump();
    EXPECT_FALSE(admin_seen_by_listener);
  }
}

TEST_F(ClientSession, AThrowingListenerCostsOnlyItsOwnMessage) {
  watch("chat-box");
  subscriptions.push_back(bus.subscribe("players", [](const Kwargs&) { throw std::runtime_error("listener broke"); }));
  LogCapture log;
  auto session = connect();
  server.send({{"action", "players"}});
  server.send({{"action", "message"}, {"who", "a"}, {"message", "after"}});
  pump_until(*session, "chat-box", 1);
  EXPECT_EQ(log.count("listener broke"), 1u);
  // Replayed the same way.
  loading = true;
  server.send({{"action", "players"}});
  server.send({{"action", "message"}, {"who", "a"}, {"message", "replayed"}});
  ASSERT_TRUE(wait_until([&] {
    session->update();
    return session->queued_packets() == 2;
  }));
  loading = false;
  session->begin_loading_replay();
  session->update();
  EXPECT_EQ(seen.back().second.get_string("msg"), "a: replayed");
  EXPECT_EQ(log.count("listener broke"), 2u);
}

TEST_F(ClientSession, HeldMessagesReplay128PerFrameBeforeNewerOnesAndManifestsPass) {
  watch("players");
  watch("map-manifest");
  auto session = connect();
  loading = true;
  for (int i = 0; i < 300; ++i) server.send({{"action", "players"}, {"n", i}});
  tessal::utils::Json manifest = {{"action", "map_manifest"}, {"manifest", {{"id", "vrl"}}}};
  server.send(manifest);
  ASSERT_TRUE(wait_until([&] {
    session->update();
    return seen.size() == 1;  // the manifest went through at once
  }));
  EXPECT_EQ(seen[0].first, "map-manifest");
  EXPECT_EQ(session->queued_packets(), 300u);
  loading = false;
  session->begin_loading_replay();
  server.send({{"action", "players"}, {"n", 300}});  // arrives during the replay
  ASSERT_TRUE(wait_until([&] { return true; }));
  std::vector<std::size_t> per_frame;
  for (int frame = 0; frame < 3; ++frame) {
    const std::size_t before = seen.size();
    session->update();
    per_frame.push_back(seen.size() - before);
  }
  // The newcomer may land in any of the frames' polls; it always queues
  // behind the held ones, so the replay counts are 128, 128 and the rest.
  ASSERT_TRUE(wait_until([&] {
    session->update();
    return seen.size() == 302;
  }));
  EXPECT_EQ(per_frame[0], 128u);
  EXPECT_EQ(per_frame[1], 128u);
  EXPECT_GE(per_frame[2], 44u);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].second.get_json("data")["n"], static_cast<int>(i - 1));
  }
}

TEST_F(ClientSession, TheMessageAfter4096HeldClosesTheSessionOnce) {
  auto session = connect();
  loading = true;
  for (int i = 0; i < 4096; ++i) server.send({{"action", "players"}});
  ASSERT_TRUE(wait_until([&] {
    session->update();
    return session->queued_packets() == 4096;
  }));
  server.send({{"action", "map_manifest_transfer_complete"}, {"transfer_id", "x"}});  // not counted
  server.send({{"action", "players"}});
  ASSERT_TRUE(wait_until([&] {
    session->update();
    return cancelled == 1;
  }));
  EXPECT_EQ(spoken, (std::vector<std::string>{"Too many network events arrived while loading."}));
  EXPECT_EQ(session->queued_packets(), 0u);
  EXPECT_FALSE(session->client());
  // The goodbye reached the server.
  bool goodbye = false;
  wait_until([&] {
    for (auto& e : server.server.poll_events()) goodbye = goodbye || e.data == R"({"action": "disconnect"})";
    return goodbye;
  });
  EXPECT_TRUE(goodbye);
}

TEST_F(ClientSession, HeartbeatsAreReliableAnd10To11SecondsApartOnTheWakes) {
  LogCapture log;
  auto session = connect();
  int heartbeats = 0;
  auto drain = [&] {
    for (auto& e : server.server.poll_events()) heartbeats += e.data == R"({"action": "__tessal_heartbeat__"})";
  };
  // 40 wakes one second apart; the main loop runs every wake except during
  // one 5 s stall and one later 3 s stall.
  for (int wake = 1; wake <= 40; ++wake) {
    clock.advance(1.0);
    const bool stalled = (wake >= 12 && wake <= 16) || (wake >= 30 && wake <= 32);
    if (!stalled) session->update();
    session->heartbeat_wake();
    if (wake % 10 == 0) {
      // One heartbeat per ten wakes, sent at the wake that reaches the interval.
      ASSERT_TRUE(wait_until([&] {
        drain();
        return heartbeats == wake / 10;
      })) << wake;
    } else {
      drain();
      EXPECT_EQ(heartbeats, wake / 10) << wake;
    }
  }
  // Reliable: the server's transport acknowledged them, so the client heard it.
  ASSERT_TRUE(wait_until([&] { return session->client()->last_heard().has_value(); }));
  EXPECT_EQ(log.count("Client update loop stalled for"), 2u);
  EXPECT_FALSE(session->connection_lost());
}

TEST_F(ClientSession, SilenceOf25SecondsIsALostConnectionToldOnce) {
  watch("disconnected");
  auto session = connect();
  // The server never answers (its transport is gone): 24 wakes are fine,
  // the 25th finds 25 s of silence.
  server.close();
  // One receive step while the test clock still reads the connection's start
  // takes in whatever the server sent before it ended (acknowledgements, the
  // welcome): a frame taken in after the first advance would be stamped later
  // and push the silence limit back by a wake.
  session->update();
  for (int wake = 1; wake <= 24; ++wake) {
    clock.advance(1.0);
    session->heartbeat_wake();
    session->update();
  }
  EXPECT_TRUE(seen.empty());
  clock.advance(1.0);
  session->heartbeat_wake();
  session->update();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].second.empty());  // no keyword
  for (int wake = 0; wake < 40; ++wake) {
    clock.advance(1.0);
    session->heartbeat_wake();
    session->update();
  }
  EXPECT_EQ(seen.size(), 1u);
}

// A server that says it is shutting down is left at once: "disconnected"
// goes out in the same receive step, once, with the server's own words (the
// usual ones when it sends none), and nothing is logged as an error. During a
// loading, which would hold the notice, the words are spoken, the session
// closed and the loading given up.
TEST_F(ClientSession, AShutdownNoticeLeavesTheSessionAtOnceWithTheServersWords) {
  watch("disconnected");
  LogCapture log;
  struct Case {
    const char* name;
    tessal::utils::Json notice;
    std::string said;
    bool loading;
  };
  const std::vector<Case> cases = {
      {"the server's text", {{"action", "server_shutdown"}, {"message", "Server is shutting down"}},
       "Server is shutting down", false},
      {"another text",
       {{"action", "server_shutdown"}, {"message", "Back in five minutes"}},
       "Back in five minutes",
       false},
      {"no text", {{"action", "server_shutdown"}}, "Server is shutting down", false},
      {"while a screen loads", {{"action", "server_shutdown"}, {"message", "Server is shutting down"}},
       "Server is shutting down", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    spoken.clear();
    cancelled = 0;
    loading = c.loading;
    // A server of its own each time: no earlier session's goodbye reaches it.
    ScriptedServer shutting_down;
    auto session = std::make_unique<Client>("127.0.0.1", shutting_down.port, options());
    session->send_data(0, {{"action", "hello"}});
    shutting_down.receive(1);
    shutting_down.send(c.notice);
    if (c.loading) {
      ASSERT_TRUE(wait_until([&] {
        session->update();
        return cancelled == 1;
      }));
      EXPECT_EQ(spoken, std::vector<std::string>{c.said});
      EXPECT_FALSE(session->client()) << "the session outlived the notice";
      EXPECT_TRUE(seen.empty());
      continue;
    }
    pump_until(*session, "disconnected", 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second.get_string("message"), c.said);
    for (int i = 0; i < 5; ++i) session->update();
    EXPECT_EQ(seen.size(), 1u) << "told once";
    EXPECT_TRUE(spoken.empty()) << "the scene says it";
  }
  EXPECT_EQ(log.count("error "), 0u) << log.text();
}

TEST_F(ClientSession, AHeartbeatThatCannotBeSentIsALostConnection) {
  watch("disconnected");
  auto session = connect();
  session->client()->disconnect();  // the transport's task ends under the session
  clock.advance(kHeartbeatInterval);
  LogCapture log;
  session->heartbeat_wake();
  EXPECT_EQ(log.count("Heartbeat stopped because the transport is closed"), 1u);
  session->update();
  session->update();
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(ClientSession, DisconnectJoinsTheHeartbeatThreadAtOnceAndFreesTheSlot) {
  SessionOptions o = options();
  o.clock = nullptr;  // the real thread on real time
  o.heartbeat_thread = true;
  auto session = std::make_unique<Client>("127.0.0.1", server.port, o);
  const auto t0 = std::chrono::steady_clock::now();
  session->disconnect();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
  // A second close of the old session, while a new one holds the slot,
  // leaves the new one's slot alone.
  Client newer("127.0.0.1", server.port, options());
  session->disconnect();
  EXPECT_THROW(Client("127.0.0.1", server.port, options()), std::runtime_error);
  newer.disconnect();
  EXPECT_NO_THROW(Client("127.0.0.1", server.port, options()));
}

TEST_F(ClientSession, FailuresBeforeOrDuringConnectLeaveTheSlotFree) {
  struct Row {
    std::string host;
    std::int64_t port;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"[::1", 4200, "Invalid server address: '[::1'"},
      {"10.0.0.5", 0, "Invalid server port: 0"},
      {"no-such-host.invalid", 4200, "Could not resolve server address 'no-such-host.invalid'"},
  };
  for (const auto& row : rows) {
    try {
      Client session(row.host, row.port, options());
      ADD_FAILURE() << row.host;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind(row.error, 0), 0u) << e.what();
    }
  }
  EXPECT_NO_THROW(Client("127.0.0.1", server.port, options()));
}

TEST_F(ClientSession, InitClientMakesOneSessionAndCloseForgetsIt) {
  init_client("127.0.0.1", server.port, options());
  const auto first = current();
  ASSERT_TRUE(first);
  init_client("127.0.0.1", 1, options());  // a session exists: nothing happens
  EXPECT_EQ(current(), first);
  close();
  EXPECT_FALSE(current());
  EXPECT_FALSE(first->client());
  init_client("127.0.0.1", server.port, options());
  EXPECT_TRUE(current());
  close();
}

TEST(ClientSessionIpv6, ReachesAServerOnTheIpv6Loopback) {
  tessal::utils::TopicBus bus;
  NativeServer server;
  server.bind("[::1]", 0);
  if (!wait_until([&] { return server.is_running(); }, 5.0)) GTEST_SKIP() << "no IPv6 loopback here";
  SessionOptions o;
  o.bus = &bus;
  o.heartbeat_thread = false;
  Client session("[::1]:" + std::to_string(server.bound_port()), 4200, o);
  EXPECT_EQ(session.host, "::1");
  session.send_data(0, {{"action", "hello"}});
  bool got = false;
  EXPECT_TRUE(wait_until([&] {
    for (auto& e : server.poll_events()) got = got || e.data == R"({"action": "hello"})";
    return got;
  }));
}

}  // namespace
}  // namespace game_client::client

namespace game_client::client {
namespace {

// The server's own writer and the battle map authored in the tree: the
// session reassembles exactly the manifest the server sends, while a screen
// loads (manifests are never held), and publishes it once.
TEST_F(ClientSession, TheServersVrlManifestArrivesWholeWhileAScreenLoads) {
  watch("map-manifest");
  auto session = connect();
  const auto definition = game_server::maps::load_map_definition(std::filesystem::path(TESSAL_SOURCE_DIR) /
                                                                 "game_server/map_definitions/vrl.yaml");
  const tessal::utils::Json manifest = definition.public_manifest();
  tessal_core::SeededRng rng(31);
  const auto packets = game_server::maps::map_manifest_transfer_packets(12, manifest, rng);
  ASSERT_GT(packets.size(), 3u);
  loading = true;
  for (const auto& p : packets) server.send(p);
  pump_until(*session, "map-manifest", 1);
  ASSERT_EQ(seen.size(), 1u);
  const tessal::utils::Json record = seen[0].second.get_json("data");
  EXPECT_EQ(record["id"], 12);
  EXPECT_EQ(record["manifest"]["id"], "vrl");
  EXPECT_EQ(record["manifest"], manifest);
  const std::string document = game_server::maps::encode_manifest(record["manifest"]);
  EXPECT_EQ(document.size(), packets[0]["byte_length"].get<std::size_t>());
  EXPECT_EQ(game_server::maps::sha256_hex(document), packets[0]["sha256"]);
  EXPECT_EQ(session->queued_packets(), 0u);
  EXPECT_TRUE(session->map_manifests().contains("vrl"));
  EXPECT_TRUE(spoken.empty());
}

}  // namespace
}  // namespace game_client::client
