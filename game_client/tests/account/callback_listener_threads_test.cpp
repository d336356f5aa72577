// What the sign-in's callback listener grants connections other than the
// browser's, with its thread serving while the test's threads connect, send
// and close: slow ones never hold the callback or the close, each has its
// time on the fake clock, and their number is bounded.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "game_client/client/callback_listener.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace game_client::client {
namespace {

const std::string kSlowState = "fedcba9876543210fedcba9876543210";

CallbackPage slow_page() {
  CallbackPage p;
  p.title = "Duskward - Authentication Successful";
  p.missing = "Error: Token, refresh_token, or username missing.";
  return p;
}

// A TCP connection to the listener, sending what the test says.
class Peer {
 public:
  explicit Peer(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool connected() const { return connected_; }
  void send(const std::string& bytes) const { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // True once the listener has ended this connection (within `ms`).
  bool ended_within(int ms) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return false;
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_DONTWAIT) <= 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Four connections that hold on as a stalled or hostile peer would: two that
// send nothing, two that send their request a byte at a time and never end
// it. The browser's callback is served all the same, at once; closing ends
// them all.
TEST(CallbackListener, SlowConnectionsNeverHoldTheCallbackOrTheClose) {
  CallbackListener listener(kSlowState, slow_page());
  std::vector<std::unique_ptr<Peer>> slow;
  for (int i = 0; i < 4; ++i) slow.push_back(std::make_unique<Peer>(listener.port()));
  for (const auto& peer : slow) ASSERT_TRUE(peer->connected());
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    slow[2]->send("GET /callback?state=");
    slow[3]->send("G");
    while (!stop.load()) {
      slow[2]->send("0");
      slow[3]->send("E");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  httplib::Client browser("127.0.0.1", listener.port());
  // Far more than a served request takes; a listener that serves its
  // connections one after another waits on the slow ones for ever.
  browser.set_read_timeout(10, 0);
  const auto answer = browser.Get("/callback?state=" + kSlowState + "&token=t&refresh_token=r&username=u");
  ASSERT_TRUE(answer) << "the callback was not served";
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(listener.values());
  listener.close();
  for (std::size_t i = 0; i < slow.size(); ++i) {
    EXPECT_TRUE(slow[i]->ended_within(5000)) << "slow connection " << i << " outlived the listener";
  }
  stop.store(true);
  trickle.join();
}

// Each connection has its time from its accept, on the listener's clock,
// whatever it sends meanwhile; past it, it is dropped. A ninth connection
// drops the oldest of those that have sent nothing for a while.
TEST(CallbackListener, AConnectionIsDroppedAtItsTimeAndTheOldestGoesWhenTooManyAreOpen) {
  tessal_core::FakeClock clock;
  CallbackListener listener(kSlowState, slow_page(), &clock);
  Peer idle(listener.port());
  Peer trickling(listener.port());
  ASSERT_TRUE(idle.connected() && trickling.connected());
  // The listener takes both in before the clock moves.
  httplib::Client probe("127.0.0.1", listener.port());
  ASSERT_EQ(probe.Get("/elsewhere")->status, 404);
  clock.advance(kConnectionSeconds - 0.5);
  trickling.send("GET /callback?st");
  EXPECT_FALSE(idle.ended_within(200)) << "dropped before its time";
  EXPECT_FALSE(trickling.ended_within(200)) << "dropped before its time";
  clock.advance(1.0);
  trickling.send("ate=");
  EXPECT_TRUE(idle.ended_within(5000)) << "an idle connection outlived its time";
  EXPECT_TRUE(trickling.ended_within(5000)) << "a trickling connection outlived its time";

  std::vector<std::unique_ptr<Peer>> many;
  for (std::size_t i = 0; i <= kMaxConnections; ++i) {
    if (i == kMaxConnections) clock.advance(kQuietSeconds);  // the first ones are idle now
    many.push_back(std::make_unique<Peer>(listener.port()));
    ASSERT_TRUE(probe.Get("/elsewhere")) << "the listener took connection " << i << " in";
  }
  EXPECT_TRUE(many.front()->ended_within(5000)) << "the oldest stayed beyond the limit";
  for (std::size_t i = 2; i < many.size(); ++i) EXPECT_FALSE(many[i]->ended_within(0)) << i;
}

}  // namespace
}  // namespace game_client::client
