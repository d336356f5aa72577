// SIGTERM on the real `server` while sessions linger that will never
// acknowledge its notice: a stranger that never signed in and a signed-in
// player whose connection is gone. The server waits only for the players
// still there, so it ends within the operator's limit; and the client's own
// offline server ends within the client's grace once its client has left.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <csignal>
#include <span>

#include "game_client/offline_server.hpp"
#include "support/probe_script.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/frame.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/tests/net/support/raw_session.hpp"

namespace game_server {
namespace shutdown_e2e_test {
namespace {

using tessal::utils::Json;
using testing::Process;
using testing::ServerDir;
namespace net = tessal_core::net;

constexpr double kProcessWait = 30.0;
// The operator's limit for a SIGTERM.
constexpr double kShutdownLimit = 2.0;

double now() { return tessal_core::system_clock().monotonic(); }

std::string login_text(const std::string& nickname) {
  return testing::login("x", nickname).substr(std::string("send x ").size());
}

// Signs in over the real transport; the server answers once it is bound,
// so the login goes again each second until then.
bool sign_in(net::NativeClient& client, const std::string& nickname) {
  bool logged = false;
  const double until = now() + kProcessWait;
  while (!logged && now() < until) {
    client.send(login_text(nickname));
    const double asked = now();
    while (!logged && now() - asked < 1.0) {
      for (const auto& e : client.poll_events()) logged |= e.data.find("\"logged\"") != std::string::npos;
      tessal_core::system_clock().sleep_for(0.005);
    }
  }
  return logged;
}

// A socket that proves its session and signs in as a client does, then
// goes away without a word (its client crashed, its network went down):
// it answers nothing more.
class VanishingPlayer {
 public:
  explicit VanishingPlayer(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    server_.sin_family = AF_INET;
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server_.sin_port = htons(port);
  }
  ~VanishingPlayer() { ::close(fd_); }
  // Signs in; true once "logged" came (acknowledged, as a client does).
  bool sign_in(const std::string& nickname) {
    if (!net::testing::join_session(fd_, reinterpret_cast<const sockaddr*>(&server_), sizeof server_, kTag,
                                    kProcessWait))
      return false;
    send({login_text(nickname), sequence_++, kTag, 0, 0x29});
    return wait_for("\"logged\"", true, kProcessWait).has_value();
  }
  // Asks for something, then is gone before the answer: the server's reply
  // waits unacknowledged. Returns once it has been waiting `seconds`.
  bool vanish_for(double seconds) {
    send({R"({"action": "announce"})", sequence_++, kTag, 0, 0x09});
    const auto first = wait_for("\"announce\"", false, kProcessWait);
    if (!first) return false;
    // The server resends what nobody acknowledges: it is still waiting.
    while (now() - *first < seconds) {
      if (!wait_for("\"announce\"", false, kProcessWait)) return false;
    }
    return true;
  }

 private:
  static constexpr std::uint32_t kTag = 0x6A115104;
  void send(const net::TransportFrame& f) {
    const auto d = net::encode_frame(f);
    (void)::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
  }
  // The time a data frame holding `text` arrived (acknowledged if asked).
  std::optional<double> wait_for(const std::string& text, bool acknowledge, double seconds) {
    const double until = now() + seconds;
    std::array<std::uint8_t, 2048> buffer{};
    while (now() < until) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 10) <= 0) continue;
      const auto n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n <= 0) continue;
      const auto f = net::decode_frame(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
      if (!f || net::control_kind(f->flags) != net::ControlKind::kNone || net::classify(f->flags) == net::FrameKind::kAck)
        continue;
      if (acknowledge) send(net::make_ack(*f));
      if (f->payload.find(text) != std::string::npos) return now();
    }
    return std::nullopt;
  }
  int fd_;
  sockaddr_in server_{};
  std::uint32_t sequence_ = 1;
};

TEST(LingeringSessions, SigtermWaitsOnlyForThePlayersStillThere) {
  ServerDir dir("shutdown");
  const auto port = testing::free_udp_port();
  dir.write("config.json",
            tessal::utils::wire::dump(
                Json{{"port", port}, {"bind_address", "127.0.0.1"}, {"debug", false}, {"api_off", true}}));
  Process server(dir.exe(), {}, dir.path(), "server");
  net::NativeClient live;
  live.connect("127.0.0.1", port);
  ASSERT_TRUE(sign_in(live, "ana")) << server.err();
  // A stranger that proved its session, never signs in, never answers.
  const int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  ASSERT_TRUE(net::testing::join_session(stranger, reinterpret_cast<const sockaddr*>(&to), sizeof to, 0x57A11, 5.0));
  VanishingPlayer gone(port);
  ASSERT_TRUE(gone.sign_in("bo"));
  ASSERT_TRUE(gone.vanish_for(1.5));

  const double asked = now();
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(kProcessWait), std::optional<int>(0)) << server.err();
  const double took = now() - asked;
  std::cout << "SIGTERM took " << took << " s\n";
  EXPECT_LT(took, kShutdownLimit) << "the shutdown waited for sessions that will never answer";
  bool told = false;
  const double listen_until = now() + 5.0;
  while (!told && now() < listen_until) {
    for (const auto& e : live.poll_events()) told |= e.data.find("\"server_shutdown\"") != std::string::npos;
    tessal_core::system_clock().sleep_for(0.005);
  }
  EXPECT_TRUE(told) << "the player still there was not told";
  ::close(stranger);
}

// The client leaves its offline server (its goodbye, its transport closed)
// and sends SIGTERM at once, as it does at its exit: the server ends within
// the client's grace, its log written, instead of waiting for a client that
// is gone.
TEST(LingeringSessions, TheOfflineServerEndsWithinItsClientsGraceOnceItsClientHasLeft) {
  ServerDir dir("offline-exit");
  const auto port = testing::free_udp_port();
  Process server(dir.exe(), {"--offline", "--port", std::to_string(port)}, dir.path(), "server");
  auto client = std::make_unique<net::NativeClient>();
  client->connect("127.0.0.1", port);
  ASSERT_TRUE(sign_in(*client, "player")) << server.err();
  client->send(R"({"action": "safezone.join_safe_zone"})");
  client->send(R"({"action": "disconnect"})");
  client->disconnect();
  const double asked = now();
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(kProcessWait), std::optional<int>(0)) << server.err();
  const double took = now() - asked;
  std::cout << "SIGTERM took " << took << " s\n";
  EXPECT_LT(took, game_client::kExitGraceSeconds);
  EXPECT_NE(dir.log("debug.log").find("Starting Duskward's server"), std::string::npos) << "the log was not written";
}

}  // namespace
}  // namespace shutdown_e2e_test
}  // namespace game_server
