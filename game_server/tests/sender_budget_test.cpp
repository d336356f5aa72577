// Senders that never sign in, over the wire to a real Server on loopback:
// what they can make the server write, and what they can make it parse.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "game_server/line_budget.hpp"
#include "support/harness.hpp"
#include "support/log_capture.hpp"
#include "tessal_core/src/net/frame.hpp"
#include "tessal_core/tests/net/support/raw_session.hpp"

namespace game_server {
namespace sender_budget_test {
namespace {

using testing::Harness;

// Sockets that speak the transport's unreliable frames and never sign in, as
// a hostile script does: each proves a session first, as any client must.
class RawSenders {
 public:
  RawSenders(std::uint16_t port, int count) {
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to_.sin_port = htons(port);
    for (int i = 0; i < count; ++i) fds_.push_back(::socket(AF_INET, SOCK_DGRAM, 0));
    tags_.assign(fds_.size(), 0);
  }
  ~RawSenders() {
    for (const int fd : fds_) ::close(fd);
  }
  // Proves a new session of `socket` (its earlier one, if any, ended by the
  // server or replaced by this one).
  bool join(std::size_t socket) {
    constexpr double kJoinWait = 10.0;
    tags_[socket] = next_tag_++;
    return tessal_core::net::testing::join_session(fds_[socket], reinterpret_cast<const sockaddr*>(&to_), sizeof to_,
                                                   tags_[socket], kJoinWait);
  }
  void send(std::size_t socket, const std::string& payload) {
    tessal_core::net::TransportFrame frame;
    frame.payload = payload;
    frame.ack = tags_[socket];
    frame.flags = tessal_core::net::flag::kUnreliable;
    const auto datagram = tessal_core::net::encode_frame(frame);
    (void)::sendto(fds_[socket], datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to_),
                   sizeof to_);
  }
  // Messages that reached a socket (the server's answers; a reliable one
  // that nobody acknowledges comes again, and counts once).
  std::size_t answers(std::size_t socket) {
    std::set<std::uint32_t> sequences;
    std::uint8_t buffer[tessal_core::net::kMaxDatagramSize];
    for (;;) {
      const auto n = ::recv(fds_[socket], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) break;
      const auto frame = tessal_core::net::decode_frame(std::span(buffer, static_cast<std::size_t>(n)));
      if (frame && !frame->payload.empty()) sequences.insert(frame->sequence);
    }
    return sequences.size();
  }
  std::size_t size() const { return fds_.size(); }

 private:
  sockaddr_in to_{};
  std::vector<int> fds_;
  std::vector<std::uint32_t> tags_;
  std::uint32_t next_tag_ = 0x5E4D0001;
};

// A message that ends its session (an action that is no text) and an
// unknown action with a long field, one after the other: each pair is a
// fresh session (proved anew, as a client that reconnects proves it), a line about its unknown action and a line about why it
// ended. Today's budget belongs to the address: a few lines a minute for
// one socket, the server's budget for a crowd of them.
TEST(SenderLines, ClientsThatComeBackAfterEachDisconnectWriteAFewLines) {
  struct Case {
    int sockets;
    std::size_t most_lines;
  };
  const std::vector<Case> cases{
      {1, LineBudget::kLinesPerWindow + SenderLineBudget::kDisconnectLinesPerWindow},
      {64, SenderLineBudget::kServerLinesPerWindow},
  };
  constexpr int kRounds = 50;
  const std::string unknown = R"({"action": "nope", "junk": ")" + std::string(700, 'x') + "\"}";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sockets) + " sockets");
    tessal_core::FakeClock clock;  // one budget window throughout
    testing::LogCapture logs(spdlog::level::warn);
    Harness h(testing::default_settings(), &clock);
    // What they may make the loop parse is another budget's (below).
    h.server->set_unsigned_budget(1e9, 1e9);
    RawSenders senders(h.port, c.sockets);
    std::size_t sent = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t s = 0; s < senders.size(); ++s) {
        ASSERT_TRUE(senders.join(s)) << "round " << round << ", socket " << s;
        senders.send(s, unknown);
        senders.send(s, R"({"action": 5})");
        sent += 2;
      }
      h.drive_for(0.002);
    }
    // Every datagram handled: the last socket's last session has ended.
    h.drive_until([&] { return h.server->players().empty(); });
    h.drive_for(0.05);
    const std::size_t lines = logs->count("invalid function") + logs->count("Disconnecting player");
    std::cout << c.sockets << " sockets, " << sent << " datagrams: " << lines << " lines\n";
    EXPECT_GE(lines, std::min<std::size_t>(c.most_lines, 2));
    EXPECT_LE(lines, c.most_lines);
    EXPECT_TRUE(logs->contains("Disconnecting player anonymous due to the following error"));
  }
}

// Senders that have not signed in share a small budget of what the loop
// parses (here on a clock that stands still: the burst alone), checked
// before the parse; a signed-in player on the same host is not held to it.
TEST(SenderLines, SendersThatNeverSignInShareASmallBudgetBeforeTheParse) {
  tessal_core::FakeClock clock;
  testing::LogCapture logs(spdlog::level::warn);
  Harness h(testing::default_settings(), &clock);
  auto& player = h.client();
  ASSERT_TRUE(h.login(player, "ana"));
  constexpr int kSockets = 8;
  constexpr int kEach = 400;
  RawSenders senders(h.port, kSockets);
  for (std::size_t s = 0; s < senders.size(); ++s) ASSERT_TRUE(senders.join(s));
  for (int i = 0; i < kEach; ++i) {
    for (std::size_t s = 0; s < senders.size(); ++s) senders.send(s, R"({"action": "announce"})");
    if (i % 50 == 0) h.drive_for(0.002);
  }
  const auto before = player.of("announce").size();
  player.send(Json{{"action", "announce"}});
  ASSERT_TRUE(h.drive_until([&] { return player.of("announce").size() > before; }));
  h.drive_for(0.2);
  std::size_t answered = 0;
  for (std::size_t s = 0; s < senders.size(); ++s) answered += senders.answers(s);
  std::cout << kSockets * kEach << " announce requests from senders that never signed in: " << answered
            << " answered\n";
  EXPECT_LE(answered, static_cast<std::size_t>(UnsignedSenders::kPerHostBurst));
  EXPECT_GT(answered, 0u);
}

}  // namespace
}  // namespace sender_budget_test
}  // namespace game_server
