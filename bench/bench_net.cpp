// The transport side by side with ENet on loopback, in one run:
//   - round-trip latency (p50, p99) of small reliable messages (median of
//     kRttRounds runs per stack, the stacks' runs taking turns), and the
//     process's context switches per round trip (voluntary: a thread waited
//     or handed over; involuntary: preempted), every thread counted;
//   - reliable-ordered throughput of 1 KiB messages (median of kBulkRounds runs
//     per stack, the stacks' runs taking turns);
//   - p99 delivery latency of a steady reliable-ordered stream with 10% loss
//     each way (both stacks through the same lossy relay);
//   - reliable-ordered throughput with 25% loss each way;
//   - how far a receiver falls behind two 2,000 messages/s streams (one each
//     way) through 25% loss, 25% duplication and 25% reordering both ways;
//   - connect time (p50, p99): from a fresh client's connect to the server's
//     reply to its first message, every handshake included (ours: the
//     challenge's round trip; ENet: its connection's), median of
//     kConnectRounds runs per stack, the stacks' runs taking turns.
// The three lossy cases run on a connection that has settled (a stream
// through the relay first, see "Lossy cases" below).
// Each case runs once per stack; the table at the end prints our figure over
// ENet's. Targets: round trip p50 ratio <= 1.0 and p99 ratio <= 1.2, 1 KiB
// throughput ratio >= 1.5, lossy p99 ratio <= 1; the heavy-loss figures are
// printed beside ENet's.
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <sys/resource.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Workload sizes: enough samples for a stable p99, short enough for a quick run.
constexpr int kPings = 2000;
// A run's p99 is its 20th-worst ping: one stall of a shared machine while one
// stack runs and not the other decides it. Each stack runs this many times
// (a fresh pair each, the two stacks' runs taking turns) and the median of
// the runs' percentiles is its figure.
constexpr int kRttRounds = 9;
constexpr int kBulkMessages = 10000;
constexpr std::size_t kBulkSize = 1024;
// One bulk run lasts some 50 ms, so one scheduling stall of a shared machine
// decides a single sample by ±30 %, either way, for either stack. Each stack
// runs it this many times (a fresh pair each, the two stacks' runs taking
// turns) and the median is its figure.
constexpr int kBulkRounds = 7;
constexpr int kLossyMessages = 2000;
constexpr double kLossySendInterval = 0.002;  // a 500 Hz stream, like busy game traffic
constexpr double kLoss = 0.10;
// Heavy loss: how much a reliable-ordered stream still carries when a quarter
// of the datagrams (data and acknowledgements alike) are lost.
constexpr double kHeavyLoss = 0.25;
constexpr int kHeavyLossMessages = 5000;
constexpr double kHeavyLossWindow = 20.0;  // seconds a stack may take
constexpr double kGiveUp = 120.0;  // a stack that takes longer has failed the case
// The impaired link: a quarter of the datagrams lost, a quarter sent twice, a
// quarter held back 1-40 ms (overtaken), each way; 20 messages each way every
// 10 ms. The figure is the worst backlog seen (sent minus delivered) and how
// long the last message took after the last send.
constexpr double kImpaired = 0.25;
constexpr int kImpairedMessages = 20000;
constexpr int kImpairedPerSlice = 20;
constexpr int kImpairedMaxHoldMs = 40;
constexpr double kImpairedDrainLimit = 30.0;  // seconds after the last send a stack may take to catch up
// Connections per connect-time run (each a fresh client against one server)
// and runs per stack: enough for a p99 that one stall does not decide.
constexpr int kConnects = 100;
constexpr int kConnectRounds = 5;

std::map<std::string, double>& results() {
  static std::map<std::string, double> r;
  return r;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Drops a share of the datagrams between one client and one server; may also
// send some twice and hold some back so later ones overtake them.
class LossyRelay {
 public:
  LossyRelay(std::uint16_t server_port, double loss, double duplicate = 0, double reorder = 0)
      : loss_(loss), duplicate_(duplicate), reorder_(reorder) {
    back_.connect(asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), server_port));
    read_front();
    read_back();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~LossyRelay() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return front_.local_endpoint().port(); }

 private:
  bool chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  void forward(const char* data, std::size_t n, bool to_server) {
    if (chance(loss_)) return;
    const int copies = chance(duplicate_) ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      if (!chance(reorder_)) {
        emit(data, n, to_server);
        continue;
      }
      auto held = std::make_shared<std::string>(data, n);
      auto timer = std::make_shared<asio::steady_timer>(io_);
      timer->expires_after(
          std::chrono::milliseconds(std::uniform_int_distribution<int>(1, kImpairedMaxHoldMs)(rng_)));
      timer->async_wait([this, timer, held, to_server](std::error_code) {
        emit(held->data(), held->size(), to_server);
      });
    }
  }
  void emit(const char* data, std::size_t n, bool to_server) {
    std::error_code e;
    if (to_server) {
      back_.send(asio::buffer(data, n), 0, e);
    } else {
      front_.send_to(asio::buffer(data, n), client_, 0, e);
    }
  }
  void read_front() {
    front_.async_receive_from(asio::buffer(front_buf_), source_, [this](std::error_code e, std::size_t n) {
      if (e == asio::error::operation_aborted) return;
      if (!e) {
        client_ = source_;
        forward(front_buf_.data(), n, true);
      }
      read_front();
    });
  }
  void read_back() {
    back_.async_receive(asio::buffer(back_buf_), [this](std::error_code e, std::size_t n) {
      if (e == asio::error::operation_aborted) return;
      if (!e && client_.port() != 0) forward(back_buf_.data(), n, false);
      read_back();
    });
  }

  double loss_;
  double duplicate_;
  double reorder_;
  std::mt19937_64 rng_{7};
  asio::io_context io_{1};
  asio::ip::udp::socket front_{io_, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  asio::ip::udp::socket back_{io_, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::array<char, 65536> front_buf_{}, back_buf_{};
  asio::ip::udp::endpoint source_, client_;
  std::thread thread_;
};

// One client and one server of a stack, driven from the calling thread.
class Pair {
 public:
  virtual ~Pair() = default;
  virtual void to_server(const std::string& payload) = 0;
  virtual void to_client(const std::string& payload) = 0;
  // Services the stack once, appending what each side received.
  virtual void pump(std::vector<std::string>& at_server, std::vector<std::string>& at_client) = 0;
};

class OursPair final : public Pair {
 public:
  explicit OursPair(double loss, double duplicate = 0, double reorder = 0) {
    server_.bind("127.0.0.1", 0);
    while (!server_.is_running()) std::this_thread::yield();
    std::uint16_t port = server_.bound_port();
    if (loss > 0) {
      relay_ = std::make_unique<LossyRelay>(port, loss, duplicate, reorder);
      port = relay_->port();
    }
    client_.connect("127.0.0.1", port);
    client_.send("hello");
    const auto start = Clock::now();
    while (peer_.empty() && seconds_since(start) < kGiveUp) {
      for (auto& e : server_.poll_events()) peer_ = e.peer;
      std::this_thread::yield();
    }
  }
  // A send the transport cannot take yet ("send queue is full": its memory
  // budget is spent) is retried after servicing the stack, as a program that
  // respects back-pressure would; what arrives meanwhile is kept for pump().
  // Servicing is polling, as for ENet: no yield in between (each yield on a
  // loaded machine hands the processor to another program).
  void to_server(const std::string& p) override {
    until_taken([&] { client_.send(p); });
  }
  void to_client(const std::string& p) override {
    until_taken([&] { server_.send_to(peer_, p); });
  }
  void pump(std::vector<std::string>& s, std::vector<std::string>& c) override {
    for (auto& m : held_s_) s.push_back(std::move(m));
    for (auto& m : held_c_) c.push_back(std::move(m));
    held_s_.clear();
    held_c_.clear();
    for (auto& e : server_.poll_events()) s.push_back(std::move(e.data));
    for (auto& e : client_.poll_events()) c.push_back(std::move(e.data));
  }

 private:
  template <typename Send>
  void until_taken(Send&& send) {
    for (;;) {
      try {
        send();
        return;
      } catch (const tessal_core::net::TransportError& e) {
        if (std::string_view(e.what()).find("send queue is full") == std::string_view::npos) throw;
        for (auto& ev : server_.poll_events()) held_s_.push_back(std::move(ev.data));
        for (auto& ev : client_.poll_events()) held_c_.push_back(std::move(ev.data));
      }
    }
  }

  std::vector<std::string> held_s_, held_c_;
  tessal_core::net::NativeServer server_;
  std::unique_ptr<LossyRelay> relay_;
  tessal_core::net::NativeClient client_;
  std::string peer_;
};

class EnetPair final : public Pair {
 public:
  explicit EnetPair(double loss, double duplicate = 0, double reorder = 0) {
    ENetAddress any{};
    enet_address_set_host_ip(&any, "127.0.0.1");
    any.port = 0;
    server_ = enet_host_create(&any, 4, 2, 0, 0);
    client_ = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetAddress target = server_->address;
    if (loss > 0) {
      relay_ = std::make_unique<LossyRelay>(server_->address.port, loss, duplicate, reorder);
      target.port = relay_->port();
    }
    client_peer_ = enet_host_connect(client_, &target, 2, 0);
    const auto start = Clock::now();
    std::vector<std::string> s, c;
    while ((!server_peer_ || !connected_) && seconds_since(start) < kGiveUp) pump(s, c);
  }
  ~EnetPair() override {
    enet_host_destroy(client_);
    enet_host_destroy(server_);
  }
  void to_server(const std::string& p) override { send(client_peer_, p); }
  void to_client(const std::string& p) override { send(server_peer_, p); }
  void pump(std::vector<std::string>& s, std::vector<std::string>& c) override {
    service(server_, s);
    service(client_, c);
  }

 private:
  static void send(ENetPeer* peer, const std::string& p) {
    enet_peer_send(peer, 0, enet_packet_create(p.data(), p.size(), ENET_PACKET_FLAG_RELIABLE));
  }
  void service(ENetHost* host, std::vector<std::string>& out) {
    ENetEvent event;
    while (enet_host_service(host, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        if (host == server_)
          server_peer_ = event.peer;
        else
          connected_ = true;
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        out.emplace_back(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
        enet_packet_destroy(event.packet);
      }
    }
    enet_host_flush(host);
  }

  ENetHost* server_ = nullptr;
  ENetHost* client_ = nullptr;
  ENetPeer* client_peer_ = nullptr;
  ENetPeer* server_peer_ = nullptr;
  bool connected_ = false;
  std::unique_ptr<LossyRelay> relay_;
};

std::unique_ptr<Pair> make_pair(bool ours, double loss, double duplicate = 0, double reorder = 0) {
  if (ours) return std::make_unique<OursPair>(loss, duplicate, reorder);
  return std::make_unique<EnetPair>(loss, duplicate, reorder);
}

const char* stack_name(bool ours) { return ours ? "ours" : "enet"; }

// Context switches of the whole process so far, every thread counted (a
// stack's I/O threads as well as the caller's): a thread hand-off on the
// round trip shows as switches, whatever the scheduler then makes of it.
struct Switches {
  double voluntary = 0;    // the thread waited (a hand-off, a sleep)
  double involuntary = 0;  // the thread was preempted
};
Switches process_switches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {static_cast<double>(usage.ru_nvcsw), static_cast<double>(usage.ru_nivcsw)};
}

struct RoundTripRun {
  double p50_us = 0;
  double p99_us = 0;
  Switches per_round_trip;  // over the pings only, not the pair's set-up
};

// One run of kPings round trips on a fresh pair, or nothing when an echo
// never came.
std::optional<RoundTripRun> round_trip_run(bool ours) {
  auto pair = make_pair(ours, 0);
  std::vector<double> rtt;
  std::vector<std::string> s, c;
  const Switches before = process_switches();
  for (int i = 0; i < kPings; ++i) {
    const std::string ping = "ping " + std::to_string(i);
    const auto start = Clock::now();
    pair->to_server(ping);
    while (s.empty() && seconds_since(start) < kGiveUp) pair->pump(s, c);
    if (s.empty()) return std::nullopt;
    pair->to_client(s.front());
    s.clear();
    while (c.empty() && seconds_since(start) < kGiveUp) pair->pump(s, c);
    c.clear();
    rtt.push_back(seconds_since(start) * 1e6);
  }
  const Switches after = process_switches();
  return RoundTripRun{
      percentile(rtt, 0.50),
      percentile(rtt, 0.99),
      {(after.voluntary - before.voluntary) / kPings, (after.involuntary - before.involuntary) / kPings}};
}

// Both stacks in one case, their runs taking turns (ours, ENet, ENet, ours,
// ...): a stretch of a shared machine busy with something else then falls on
// both alike instead of on whichever stack ran all its runs then.
void BM_RoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> p50[2], p99[2], voluntary[2], involuntary[2];  // [ours ? 1 : 0]
    for (int round = 0; round < 2 * kRttRounds && !state.error_occurred(); ++round) {
      const bool ours = (round % 4 == 0) || (round % 4 == 3);
      const auto run = round_trip_run(ours);
      if (!run) {
        state.SkipWithError("no echo");
        break;
      }
      p50[ours].push_back(run->p50_us);
      p99[ours].push_back(run->p99_us);
      voluntary[ours].push_back(run->per_round_trip.voluntary);
      involuntary[ours].push_back(run->per_round_trip.involuntary);
    }
    if (state.error_occurred()) continue;
    for (const bool ours : {true, false}) {
      const std::string name = stack_name(ours);
      results()["rtt_p50_us/" + name] = state.counters["p50_us_" + name] = percentile(p50[ours], 0.50);
      results()["rtt_p99_us/" + name] = state.counters["p99_us_" + name] = percentile(p99[ours], 0.50);
      results()["rtt_vol_switches/" + name] = percentile(voluntary[ours], 0.50);
      results()["rtt_invol_switches/" + name] = percentile(involuntary[ours], 0.50);
    }
  }
}

// One bulk run on a fresh pair: messages per second delivered.
double bulk_run(bool ours) {
  auto pair = make_pair(ours, 0);
  const std::string payload(kBulkSize, 'b');
  std::vector<std::string> s, c;
  std::size_t received = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kBulkMessages; ++i) {
    pair->to_server(payload);
    if (i % 64 == 0) pair->pump(s, c);  // a sender that also services its stack now and then
    received += s.size();
    s.clear();
  }
  while (received < static_cast<std::size_t>(kBulkMessages) && seconds_since(start) < kGiveUp) {
    pair->pump(s, c);
    received += s.size();
    s.clear();
  }
  return static_cast<double>(received) / seconds_since(start);
}

// Both stacks in one case, their runs taking turns as in BM_RoundTrip.
void BM_Throughput1KiB(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> rates[2];  // [ours ? 1 : 0]
    for (int round = 0; round < 2 * kBulkRounds; ++round) {
      const bool ours = (round % 4 == 0) || (round % 4 == 3);
      rates[ours].push_back(bulk_run(ours));
    }
    for (const bool ours : {true, false}) {
      results()[std::string("msgs_per_s/") + stack_name(ours)] =
          state.counters[std::string("msgs_per_s_") + stack_name(ours)] = percentile(rates[ours], 0.5);
    }
  }
}

// One run of kConnects fresh clients, one after another, against one server:
// for each, the time from its connect to the server's reply to its first
// message. p50 and p99 (us), or nothing when a reply never came.
std::optional<std::pair<double, double>> connect_run(bool ours) {
  std::vector<double> times;
  if (ours) {
    tessal_core::net::NativeServer server;
    server.bind("127.0.0.1", 0);
    while (!server.is_running()) std::this_thread::yield();
    for (int i = 0; i < kConnects; ++i) {
      tessal_core::net::NativeClient client;  // its I/O thread starts outside the timed part
      const auto start = Clock::now();
      client.connect("127.0.0.1", server.bound_port());
      client.send("hello");
      bool answered = false;
      while (!answered && seconds_since(start) < kGiveUp) {
        for (auto& e : server.poll_events()) server.send_to(e.peer, "welcome");
        answered = !client.poll_events().empty();
      }
      if (!answered) return std::nullopt;
      times.push_back(seconds_since(start) * 1e6);
    }
  } else {
    ENetAddress any{};
    enet_address_set_host_ip(&any, "127.0.0.1");
    ENetHost* server = enet_host_create(&any, kConnects + 4, 2, 0, 0);
    for (int i = 0; i < kConnects; ++i) {
      ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
      const auto start = Clock::now();
      ENetPeer* peer = enet_host_connect(client, &server->address, 2, 0);
      bool answered = false;
      ENetEvent event;
      while (!answered && seconds_since(start) < kGiveUp) {
        while (enet_host_service(server, &event, 0) > 0) {
          if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
          enet_packet_destroy(event.packet);
          enet_peer_send(event.peer, 0, enet_packet_create("welcome", 7, ENET_PACKET_FLAG_RELIABLE));
        }
        enet_host_flush(server);
        while (enet_host_service(client, &event, 0) > 0) {
          if (event.type == ENET_EVENT_TYPE_CONNECT) {
            enet_peer_send(peer, 0, enet_packet_create("hello", 5, ENET_PACKET_FLAG_RELIABLE));
          } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
            answered = true;
          }
        }
        enet_host_flush(client);
      }
      enet_host_destroy(client);
      if (!answered) {
        enet_host_destroy(server);
        return std::nullopt;
      }
      times.push_back(seconds_since(start) * 1e6);
    }
    enet_host_destroy(server);
  }
  return std::pair{percentile(times, 0.50), percentile(times, 0.99)};
}

// Both stacks in one case, their runs taking turns as in BM_RoundTrip.
void BM_ConnectTime(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> p50[2], p99[2];  // [ours ? 1 : 0]
    for (int round = 0; round < 2 * kConnectRounds && !state.error_occurred(); ++round) {
      const bool ours = (round % 4 == 0) || (round % 4 == 3);
      const auto run = connect_run(ours);
      if (!run) {
        state.SkipWithError("no reply");
        break;
      }
      p50[ours].push_back(run->first);
      p99[ours].push_back(run->second);
    }
    if (state.error_occurred()) continue;
    for (const bool ours : {true, false}) {
      const std::string name = stack_name(ours);
      results()["connect_p50_us/" + name] = state.counters["p50_us_" + name] = percentile(p50[ours], 0.50);
      results()["connect_p99_us/" + name] = state.counters["p99_us_" + name] = percentile(p99[ours], 0.50);
    }
  }
}

// ---- Lossy cases: both stacks on a settled connection --------------------------
// A new connection knows nothing of its path yet: ENet starts its round-trip
// estimate at 500 ms (and moves it an eighth of the way to each new sample),
// ours resends after 100 ms until it has measured a round trip. A player's
// connection has long settled when loss strikes, so each lossy case first
// sends kSettleMessages messages each way through its relay, one every
// kSettleInterval, waits until all have arrived, and is measured on that
// connection. The delivery latency of the last kSettleTail of them is
// reported (counters settle_p50_ms and settle_p99_ms), to show both stacks
// had settled. (A stream, not ping-pong: ENet's backed-off resends through
// the impaired relay stalled a ping-pong for minutes.)
constexpr int kSettleMessages = 400;
constexpr double kSettleInterval = 0.002;
constexpr int kSettleTail = 100;

std::map<std::string, std::pair<double, double>>& settled_tails() {
  static std::map<std::string, std::pair<double, double>> tails;
  return tails;
}

// Settles `pair` and records the tail under `name`; false when messages never came.
bool settle(Pair& pair, benchmark::State& state, const std::string& name) {
  std::vector<Clock::time_point> sent(kSettleMessages);
  std::vector<double> tail;
  std::vector<std::string> s, c;
  std::size_t up = 0, down = 0;
  const std::size_t all = kSettleMessages;
  const auto start = Clock::now();
  int next = 0;
  while ((up < all || down < all) && seconds_since(start) < kGiveUp) {
    if (next < kSettleMessages && seconds_since(start) >= next * kSettleInterval) {
      sent[next] = Clock::now();
      pair.to_server(std::to_string(next));
      pair.to_client(std::to_string(next));
      ++next;
    }
    pair.pump(s, c);
    for (const auto& m : s) {
      const int k = std::stoi(m);
      if (k >= kSettleMessages - kSettleTail) tail.push_back(seconds_since(sent[k]) * 1e3);
    }
    up += s.size();
    down += c.size();
    s.clear();
    c.clear();
  }
  if (up < all || down < all) return false;
  const auto figures = std::pair{percentile(tail, 0.5), percentile(tail, 0.99)};
  settled_tails()[name] = figures;
  state.counters["settle_p50_ms"] = figures.first;
  state.counters["settle_p99_ms"] = figures.second;
  return true;
}

// What the anchor does, in one line, and how settled the lossy cases' connections were.
void print_anchor() {
  std::printf(
      "\nAnchor: ENet 1.3 reliable packets over the same loopback and the same relays, serviced by "
      "polling (enet_host_service without waiting, then a flush); lossy cases on settled connections.\n");
  if (settled_tails().empty()) return;
  std::printf(
      "\nLossy cases ran on settled connections: %d messages each way through the relay first, all "
      "delivered; the last %d took (p50 / p99 ms):\n",
      kSettleMessages, kSettleTail);
  for (const auto& [name, figures] : settled_tails())
    std::printf("  %-28s %8.2f / %8.2f\n", name.c_str(), figures.first, figures.second);
}

void BM_LossyDelivery(benchmark::State& state) {
  const bool ours = state.range(0) == 1;
  for (auto _ : state) {
    auto pair = make_pair(ours, kLoss);
    if (!settle(*pair, state, std::string("LossyDelivery/") + stack_name(ours))) {
      state.SkipWithError("messages missing while settling");
      break;
    }
    std::vector<Clock::time_point> sent(kLossyMessages);
    std::vector<double> latency;
    std::vector<std::string> s, c;
    const auto start = Clock::now();
    int next = 0;
    while (latency.size() < static_cast<std::size_t>(kLossyMessages) && seconds_since(start) < kGiveUp) {
      if (next < kLossyMessages && seconds_since(start) >= next * kLossySendInterval) {
        sent[next] = Clock::now();
        pair->to_server(std::to_string(next));
        ++next;
      }
      pair->pump(s, c);
      for (auto& m : s) latency.push_back(seconds_since(sent[std::stoi(m)]) * 1e3);
      s.clear();
    }
    if (latency.size() < static_cast<std::size_t>(kLossyMessages)) state.SkipWithError("messages missing");
    results()[std::string("lossy_p50_ms/") + stack_name(ours)] = state.counters["p50_ms"] =
        percentile(latency, 0.5);
    results()[std::string("lossy_p99_ms/") + stack_name(ours)] = state.counters["p99_ms"] =
        percentile(latency, 0.99);
  }
}

void BM_HeavyLossThroughput(benchmark::State& state) {
  const bool ours = state.range(0) == 1;
  for (auto _ : state) {
    auto pair = make_pair(ours, kHeavyLoss);
    if (!settle(*pair, state, std::string("HeavyLossThroughput/") + stack_name(ours))) {
      state.SkipWithError("messages missing while settling");
      break;
    }
    std::vector<std::string> s, c;
    std::size_t received = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kHeavyLossMessages; ++i) {
      pair->to_server(std::to_string(i));
      if (i % 64 == 0) pair->pump(s, c);
      received += s.size();
      s.clear();
    }
    while (received < static_cast<std::size_t>(kHeavyLossMessages) && seconds_since(start) < kHeavyLossWindow) {
      pair->pump(s, c);
      received += s.size();
      s.clear();
    }
    const double rate = static_cast<double>(received) / seconds_since(start);
    results()[std::string("loss25_msgs_per_s/") + stack_name(ours)] = state.counters["msgs_per_s"] = rate;
  }
}

void BM_ImpairedBacklog(benchmark::State& state) {
  const bool ours = state.range(0) == 1;
  for (auto _ : state) {
    auto pair = make_pair(ours, kImpaired, kImpaired, kImpaired);
    if (!settle(*pair, state, std::string("ImpairedBacklog/") + stack_name(ours))) {
      state.SkipWithError("messages missing while settling");
      break;
    }
    std::vector<std::string> s, c;
    int sent = 0, up = 0, down = 0, worst = 0;
    auto take = [&] {
      pair->pump(s, c);
      up += static_cast<int>(s.size());
      down += static_cast<int>(c.size());
      s.clear();
      c.clear();
    };
    const auto start = Clock::now();
    auto slice = start;
    while (sent < kImpairedMessages) {
      for (int i = 0; i < kImpairedPerSlice; ++i, ++sent) {
        const std::string m = std::to_string(sent);
        pair->to_server(m);
        pair->to_client(m);
      }
      slice += std::chrono::milliseconds(10);
      while (Clock::now() < slice) take();  // the program services its stack all the while
      worst = std::max({worst, sent - up, sent - down});
    }
    const auto last_sent = Clock::now();
    while ((up < sent || down < sent) && seconds_since(last_sent) < kImpairedDrainLimit) take();
    if (up < sent || down < sent) state.SkipWithError("messages missing");
    results()[std::string("impaired_worst_backlog/") + stack_name(ours)] = state.counters["worst_backlog"] = worst;
    results()[std::string("impaired_drain_ms/") + stack_name(ours)] = state.counters["drain_ms"] =
        seconds_since(last_sent) * 1e3;
  }
}

// Arg 1 = ours, 0 = ENet. One iteration each: every case is a whole workload.
BENCHMARK(BM_RoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Throughput1KiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LossyDelivery)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyLossThroughput)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImpairedBacklog)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectTime)->Iterations(1)->Unit(benchmark::kMillisecond);

void print_ratios() {
  std::printf("\nOurs / ENet (same run):\n");
  for (const char* metric :
       {"rtt_p50_us", "rtt_p99_us", "msgs_per_s", "lossy_p50_ms", "lossy_p99_ms", "loss25_msgs_per_s",
        "impaired_worst_backlog", "impaired_drain_ms", "connect_p50_us", "connect_p99_us"}) {
    const auto ours = results().find(std::string(metric) + "/ours");
    const auto enet = results().find(std::string(metric) + "/enet");
    if (ours == results().end() || enet == results().end()) continue;
    std::printf("  %-22s ours %10.1f  enet %10.1f", metric, ours->second, enet->second);
    if (enet->second != 0) std::printf("  ratio %6.2f", ours->second / enet->second);
    std::printf("\n");
  }
  print_anchor();
  std::printf("Targets: rtt_p50_us ratio <= 1.00; rtt_p99_us ratio <= 1.20; msgs_per_s ratio >= 1.50; "
              "lossy_p99_ms ratio <= 1.00\n");
}

// The round trip's context switches, printed apart from the ratios: a
// stack that never switches has none to divide by.
void print_round_trip_switches() {
  const auto& r = results();
  if (!r.contains("rtt_vol_switches/ours") || !r.contains("rtt_vol_switches/enet")) return;
  std::printf("Context switches per round trip (whole process, median of the runs):\n");
  for (const bool ours : {true, false}) {
    const std::string name = stack_name(ours);
    std::printf("  %-4s voluntary %8.4f  involuntary %8.4f\n", name.c_str(), r.at("rtt_vol_switches/" + name),
                r.at("rtt_invol_switches/" + name));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (enet_initialize() != 0) {
    std::fprintf(stderr, "ENet failed to initialise\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_ratios();
  print_round_trip_switches();
  enet_deinitialize();
  return 0;
}
