// The network server follows a client whose address changes under it (a NAT
// that rebinds its port): one channel all along, its address following the
// session, its handlers and sends reaching the same client.
#include <gtest/gtest.h>

#include "tessal/networking/networking.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/tests/net/support/rebinding_relay.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

namespace tessal::networking::session_moves_test {
namespace {

using tessal_core::net::NativeClient;
using tessal_core::net::testing::RebindingRelay;

bool eventually(const std::function<bool()>& done) { return tessal_core::net::testing::wait_until(done); }

TEST(ServerMoves, AClientWhosePortChangesKeepsItsChannel) {
  tessal_core::FakeClock clock;  // the loop's: no channel times out meanwhile
  utils::TopicBus bus;
  int connected = 0, disconnected = 0;
  utils::Subscription on_connect{bus, "server.client_connected", [&](const utils::Kwargs&) { ++connected; }};
  utils::Subscription on_disconnect{bus, "server.client_disconnected", [&](const utils::Kwargs&) { ++disconnected; }};
  NetworkServer server("127.0.0.1", 0, {}, 30.0, clock, bus, &tessal_core::system_clock());
  ASSERT_TRUE(eventually([&] { return server.native_server().is_running(); }));
  RebindingRelay relay(server.native_server().bound_port());
  NativeClient client;
  client.connect("127.0.0.1", relay.port());
  client.send(R"({"action": "hello"})");
  ASSERT_TRUE(eventually([&] {
    server.update();
    return server.get_client_count() == 1;
  }));
  const auto channel = server.channels().front();
  int pings = 0;
  channel->register_handler("ping", [&](const MessageType&) { ++pings; });
  auto client_hears = [&](const std::string& action) {
    return eventually([&] {
      for (const auto& e : client.poll_events())
        if (e.data.find(action) != std::string::npos) return true;
      return false;
    });
  };
  // The client has heard the server's session before its port changes (a
  // change within its first round trip starts a session of its own).
  channel->send_data(MessageType{{"action", "welcome"}});
  ASSERT_TRUE(client_hears("welcome"));

  for (int change = 1; change <= 2; ++change) {
    relay.rebind();
    client.send(R"({"action": "ping"})");
    ASSERT_TRUE(eventually([&] {
      server.update();
      return pings == change;
    })) << "the channel did not hear its client after its port changed";
    EXPECT_EQ(channel->address(), "127.0.0.1:" + std::to_string(relay.server_side_port()));
    EXPECT_EQ(server.find_channel(channel->address()), channel);
    channel->send_data(MessageType{{"action", "pong"}});
    ASSERT_TRUE(client_hears("pong")) << "the channel's send did not reach the client";
  }
  EXPECT_EQ(server.get_client_count(), 1u);
  EXPECT_EQ(connected, 1) << "a second channel opened for the same client";
  EXPECT_EQ(disconnected, 0);
}

}  // namespace
}  // namespace tessal::networking::session_moves_test
