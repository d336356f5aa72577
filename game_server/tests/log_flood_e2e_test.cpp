// The real `server` under clients that provoke log lines at will: sockets
// that never sign in and flood unknown actions and messages that end their
// sessions, players left in a match that ended who keep acting in it, and a
// standard error nobody reads. The logs must stay small and the other
// players' round trips short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <thread>

#include "support/probe_script.hpp"
#include "support/process.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/frame.hpp"
#include "tessal_core/src/net/native_client.hpp"

namespace game_server {
namespace log_flood_e2e_test {
namespace {

using tessal::utils::Json;
using testing::Process;
using testing::ServerDir;

// Longest a program may take to start, answer or stop under a loaded
// sanitizer build.
constexpr double kProcessWait = 30.0;
// The flood: how long, and how many datagrams a second from all its sockets
// together (the rate one operator's report measured from a single socket).
constexpr double kFloodSeconds = 10.0;
constexpr int kFloodPerSecond = 25000;
constexpr int kFloodBurst = 250;
// What the flood may add to all logs together.
constexpr std::uintmax_t kFloodLogBudget = 1024 * 1024;
// The signed-in player's announce round trip. An optimised server answers
// within two of its 10 ms loop passes; a sanitizer build spends several times
// longer on each datagram the flood sends. A loop that parses the flood
// answered after 250 ms at the median and 1.8 s at p99. The median carries
// the loop's own speed; the 99th percentile, on a machine that runs other
// tests beside this one, also carries the scheduler's stalls (measured on a
// host with twice as many runnable tasks as cores: p99 22 ms optimised, 221
// and 545 ms sanitized, medians 8, 30 and 64 ms), so its bound only says that
// no request waits for a second, which a starved loop does.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kRoundTripMedian = 0.100;
#else
constexpr double kRoundTripMedian = 0.020;
#endif
constexpr double kRoundTripP99 = 1.0;
// Pause between two announce requests of the measuring player.
constexpr double kRoundTripPause = 0.02;

std::uintmax_t logs_size(const ServerDir& dir) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "logs", ec))
    if (entry.is_regular_file()) total += entry.file_size();
  for (const char* f : {"server.stdout", "server.stderr"})
    total += std::filesystem::file_size(dir.path() / f, ec);
  return total;
}

std::string login_text(const std::string& nickname) {
  return tessal::utils::wire::dump(Json{{"action", "account.login"},
                                        {"nickname", nickname},
                                        {"token", ""},
                                        {"version", "2026.9.25"},
                                        {"uuid", "offline-player"},
                                        {"serial_number", "offline-player"},
                                        {"channel", "english"}});
}

// A signed-in player over the real transport, for timing round trips.
class TimedPlayer {
 public:
  explicit TimedPlayer(std::uint16_t port) { client_.connect("127.0.0.1", port); }

  // Sends `text` reliably and waits for a message of `action`; its round trip
  // in seconds, or nothing after `cap` seconds.
  std::optional<double> ask(const std::string& text, const std::string& action, double cap) {
    auto& clock = tessal_core::system_clock();
    const double sent = clock.monotonic();
    client_.send(text, 0, true);
    const std::string wanted = "\"action\": \"" + action + "\"";
    while (clock.monotonic() - sent < cap) {
      for (const auto& event : client_.poll_events())
        if (event.data.find(wanted) != std::string::npos) return clock.monotonic() - sent;
      clock.sleep_for(0.0005);
    }
    return std::nullopt;
  }

 private:
  tessal_core::net::NativeClient client_;
};

// Sockets of the flood, all on one host, none ever signing in.
constexpr int kFloodSockets = 16;

// Unreliable frames of unknown actions from sockets that never sign in. Each
// bad action is followed by one that ends its session (an action that is no
// text), and the socket then proves a new session, as a client that
// reconnects does: every session is new, only the sender's address stays.
// The flood keeps its rate whatever the server makes of it: each socket
// answers the challenges that come back without waiting for them, and
// starts a new session once its last one was welcomed (the server reads
// only a budget of what senders that have not signed in send from one
// address, so most of the flood is never admitted).
void flood(std::uint16_t port, std::atomic<bool>& stop, std::atomic<long>& sent) {
  namespace net = tessal_core::net;
  struct Socket {
    int fd;
    std::uint32_t tag;
    bool welcomed;
  };
  std::vector<Socket> sockets;
  std::uint32_t next_tag = 0xF100D5E5;
  for (int i = 0; i < kFloodSockets; ++i) sockets.push_back({::socket(AF_INET, SOCK_DGRAM, 0), next_tag++, false});
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  // The kinds of line a bad action provokes: an unknown word, an unknown
  // function of a real module (with a long field), and data that is no
  // object; then the action that is no text, which ends the session.
  const std::string padding(700, 'x');
  const std::vector<std::string> bad{
      R"({"action": "foo", "junk": ")" + padding + "\"}",
      R"({"action": "maps.nothing_here", "junk": ")" + padding + "\"}",
      "[1, 2, 3]",
  };
  const std::string ender = R"({"action": 5})";
  const auto send = [&](int fd, const net::Datagram& d) {
    (void)::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  };
  const auto frame_of = [](const std::string& payload, std::uint32_t tag) {
    return net::encode_frame({payload, 1, tag, 0, net::flag::kUnreliable});
  };
  // What came back: challenges answered, welcomes noted.
  const auto answer_waiting = [&](Socket& s) {
    std::array<std::uint8_t, 2048> buffer{};
    for (;;) {
      const auto got = ::recv(s.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got <= 0) return;
      const auto f = net::decode_frame(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
      if (!f || f->sequence != s.tag) continue;
      if (net::control_kind(f->flags) == net::ControlKind::kChallenge) send(s.fd, net::encode_frame(net::make_answer(*f)));
      if (net::control_kind(f->flags) == net::ControlKind::kWelcome) s.welcomed = true;
    }
  };
  auto& clock = tessal_core::system_clock();
  const double start = clock.monotonic();
  long n = 0;
  long cycle = 0;
  while (!stop.load()) {
    for (int i = 0; i < kFloodBurst && !stop.load(); i += 2, ++cycle) {
      Socket& s = sockets[static_cast<std::size_t>(cycle % kFloodSockets)];
      answer_waiting(s);
      for (const auto& d : {frame_of(bad[static_cast<std::size_t>(cycle) % bad.size()], s.tag), frame_of(ender, s.tag)}) {
        send(s.fd, d);
        ++n;
      }
      if (s.welcomed) {
        // That session has had its say and ended: the next one is new.
        s.tag = next_tag++;
        s.welcomed = false;
      }
    }
    // Keep to the rate: sleep until this many datagrams are due.
    const double due = start + static_cast<double>(n) / kFloodPerSecond;
    if (const double ahead = due - clock.monotonic(); ahead > 0) clock.sleep_for(ahead);
  }
  sent = n;
  for (const auto& s : sockets) ::close(s.fd);
}

TEST(LogFlood, UnknownActionsAndDisconnectsFromManySocketsKeepTheLogsSmallAndOthersFast) {
  ServerDir dir("flood");
  const auto port = testing::free_udp_port();
  dir.write("config.json",
            tessal::utils::wire::dump(
                Json{{"port", port}, {"bind_address", "127.0.0.1"}, {"debug", false}, {"api_off", true}}));
  Process server(dir.exe(), {}, dir.path(), "server");
  TimedPlayer player(port);
  // The server answers once it is bound: the first login waits for that.
  std::optional<double> logged;
  auto& clock = tessal_core::system_clock();
  const double until = clock.monotonic() + kProcessWait;
  while (!logged && clock.monotonic() < until) logged = player.ask(login_text("ana"), "logged", 1.0);
  ASSERT_TRUE(logged) << "waited for the server to answer a login\n" << server.err();
  const auto before = logs_size(dir);

  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::thread flooder(flood, port, std::ref(stop), std::ref(sent));
  std::vector<double> trips;
  int lost = 0;
  const double end = clock.monotonic() + kFloodSeconds;
  while (clock.monotonic() < end) {
    if (const auto trip = player.ask(R"({"action": "announce"})", "announce", 2.0)) {
      trips.push_back(*trip);
    } else {
      ++lost;
    }
    clock.sleep_for(kRoundTripPause);
  }
  stop = true;
  flooder.join();
  server.signal(SIGTERM);
  ASSERT_EQ(server.wait(kProcessWait), 0) << "waited for the server to stop\n" << server.err();

  const auto growth = logs_size(dir) - before;
  ASSERT_FALSE(trips.empty());
  std::sort(trips.begin(), trips.end());
  const double median = trips[trips.size() / 2];
  const double p99 = trips[std::min(trips.size() - 1, trips.size() * 99 / 100)];
  std::cout << "flood: " << sent.load() << " datagrams in " << kFloodSeconds << " s; logs grew by " << growth
            << " bytes; announce round trip median " << median * 1000 << " ms, p99 "
            << p99 * 1000 << " ms over " << trips.size() << " requests, " << lost << " unanswered\n";
  EXPECT_LT(growth, kFloodLogBudget);
  EXPECT_LT(median, kRoundTripMedian);
  EXPECT_LT(p99, kRoundTripP99);
  EXPECT_EQ(lost, 0);
  // The first lines of each minute keep their texts; the rest are counted.
  const std::string errors = dir.log("error.log");
  EXPECT_NE(errors.find("duskward-server - ERROR - invalid function: {\"action\": \"foo\", \"junk\": \"xxx"),
            std::string::npos)
      << errors.substr(0, 2000);
}

// The server's standard error is a pipe whose reader stopped reading (a
// console paused, a service manager stuck), full before the server starts;
// the offline server writes debug lines there for every action. Every
// request of a signed-in player is answered all the same, and SIGTERM ends
// the server with status 0.
TEST(LogFlood, AStandardErrorNobodyReadsHoldsNeitherThePlayersNorTheStop) {
  constexpr int kRequests = 50;
  constexpr double kAnswerWait = 5.0;
  ServerDir dir("stalled-stderr");
  const auto port = testing::free_udp_port();
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'f');
  while (::write(ends[1], block.data(), block.size()) > 0) {
  }
  ::fcntl(ends[1], F_SETFL, 0);
  Process server(dir.exe(), {"--offline", "--port", std::to_string(port)}, dir.path(), "server", ends[1]);
  ::close(ends[1]);
  TimedPlayer player(port);
  std::optional<double> logged;
  auto& clock = tessal_core::system_clock();
  const double until = clock.monotonic() + kProcessWait;
  while (!logged && clock.monotonic() < until) logged = player.ask(login_text("ana"), "logged", 1.0);
  ASSERT_TRUE(logged) << "waited for the server to answer a login";
  int answered = 0;
  for (int i = 0; i < kRequests; ++i)
    if (player.ask(R"({"action": "announce"})", "announce", kAnswerWait)) ++answered;
  EXPECT_EQ(answered, kRequests);
  const double stop_at = clock.monotonic();
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(kProcessWait), 0) << "waited for the server to stop";
  std::cout << "stalled standard error: " << answered << " of " << kRequests << " answered; stopped in "
            << clock.monotonic() - stop_at << " s\n";
  ::close(ends[0]);
  // The logs on disk were written all along.
  EXPECT_NE(dir.log("debug.log").find("Starting Duskward's server at port " + std::to_string(port)),
            std::string::npos);
}

// Twelve players in a match that ended (all of them downed) keep sending
// actions for it: a few lines each per minute reach error.log.
constexpr int kStrandedPlayers = 12;
constexpr int kMatchSize = 4;
constexpr double kStrandedSeconds = 20.0;
constexpr double kStrandedPause = 0.25;
constexpr std::size_t kStrandedLineBudget = 100;

TEST(LogFlood, PlayersLeftInAnEndedMatchWriteFewErrorLines) {
  ServerDir dir("stranded");
  const auto port = testing::free_udp_port();
  dir.write("config.json",
            tessal::utils::wire::dump(
                Json{{"port", port}, {"bind_address", "127.0.0.1"}, {"debug", false}, {"api_off", true}}));
  Process server(dir.exe(), {}, dir.path(), "server");
  std::vector<std::string> names;
  for (int i = 0; i < kStrandedPlayers; ++i) names.push_back("p" + std::to_string(i));
  std::vector<std::string> s{"timeout 60"};
  for (const auto& n : names) s.push_back("session " + n);
  for (const auto& n : names) {
    s.push_back(testing::login(n, n));
    s.push_back("expect " + n + " logged");
  }
  for (const auto& n : names) s.push_back(testing::send(n, Json{{"action", "safezone.join_safe_zone"}}));
  for (const auto& n : names) s.push_back("expect " + n + " box_location");
  // A match takes four players: three matches, each host creating the next
  // one once the last is full (ids 2, 3, 4).
  for (int m = 0; m < kStrandedPlayers / kMatchSize; ++m) {
    const auto& host = names[static_cast<std::size_t>(m * kMatchSize)];
    s.push_back(testing::send(host, Json{{"action", "maps.create_map"}}));
    s.push_back("expect " + host + " player_connected");
    for (int i = 1; i < kMatchSize; ++i) {
      const auto& n = names[static_cast<std::size_t>(m * kMatchSize + i)];
      s.push_back(testing::send(n, Json{{"action", "safezone.connect_to_map"}, {"id", 2 + m}}));
      s.push_back("expect " + n + " map_connected");
    }
    s.push_back(testing::send(host, Json{{"action", "safezone.start_game"}}));
  }
  for (const auto& n : names) s.push_back("expect " + n + " start_round");
  for (const auto& n : names) s.push_back(testing::send(n, Json{{"action", "maps.die"}}));
  for (const auto& n : names) s.push_back("expect " + n + " gameover");
  const int rounds = static_cast<int>(kStrandedSeconds / kStrandedPause);
  for (int r = 0; r < rounds; ++r) {
    for (const auto& n : names) {
      s.push_back(testing::step_to(n, 1.0 + (r % 2), 1.0));
      s.push_back(testing::send(n, Json{{"action", "maps.ask_health"}}));
    }
    s.push_back("wait " + std::to_string(kStrandedPause));
  }
  const auto run = testing::run_probe(dir, port, s, "stranded", kProcessWait * 4);
  EXPECT_EQ(run.status, std::optional<int>(0)) << run.out.substr(0, 4000);
  server.signal(SIGTERM);
  ASSERT_EQ(server.wait(kProcessWait), 0) << server.err();
  const std::string errors = dir.log("error.log");
  const auto lines = static_cast<std::size_t>(std::count(errors.begin(), errors.end(), '\n'));
  std::cout << "stranded players: error.log holds " << lines << " lines, " << errors.size() << " bytes\n";
  EXPECT_LT(lines, kStrandedLineBudget) << errors.substr(0, 3000);
}

}  // namespace
}  // namespace log_flood_e2e_test
}  // namespace game_server
