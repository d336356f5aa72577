// The transport side by side with ENet on loopback, in one run:
//   - round-trip latency (p50, p99) of small reliable messages;
//   - reliable-ordered throughput of 1 KiB messages;
//   - p99 delivery latency of a steady reliable-ordered stream with 10% loss
//     each way (both stacks through the same lossy relay).
// Each case runs once per stack; the table at the end prints our figure over
// ENet's. Targets: lossy p99 ratio <= 1, throughput ratio >= 0.5.
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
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
constexpr int kBulkMessages = 10000;
constexpr std::size_t kBulkSize = 1024;
constexpr int kLossyMessages = 2000;
constexpr double kLossySendInterval = 0.002;  // a 500 Hz stream, like busy game traffic
constexpr double kLoss = 0.10;
// Heavy loss: how much a reliable-ordered stream still carries when a quarter
// of the datagrams (data and acknowledgements alike) are lost.
constexpr double kHeavyLoss = 0.25;
constexpr int kHeavyLossMessages = 5000;
constexpr double kHeavyLossWindow = 20.0;  // seconds a stack may take
constexpr double kGiveUp = 120.0;  // a stack that takes longer has failed the case

std::map<std::string, double>& results() {
  static std::map<std::string, double> r;
  return r;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Drops a share of the datagrams between one client and one server.
class LossyRelay {
 public:
  LossyRelay(std::uint16_t server_port, double loss) : loss_(loss) {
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
  bool drop() { return std::uniform_real_distribution<double>(0, 1)(rng_) < loss_; }
  void read_front() {
    front_.async_receive_from(asio::buffer(front_buf_), source_, [this](std::error_code e, std::size_t n) {
      if (e == asio::error::operation_aborted) return;
      if (!e) {
        client_ = source_;
        if (!drop()) back_.send(asio::buffer(front_buf_.data(), n), 0, e);
      }
      read_front();
    });
  }
  void read_back() {
    back_.async_receive(asio::buffer(back_buf_), [this](std::error_code e, std::size_t n) {
      if (e == asio::error::operation_aborted) return;
      if (!e && client_.port() != 0 && !drop())
        front_.send_to(asio::buffer(back_buf_.data(), n), client_, 0, e);
      read_back();
    });
  }

  double loss_;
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
  explicit OursPair(double loss) {
    server_.bind("127.0.0.1", 0);
    while (!server_.is_running()) std::this_thread::yield();
    std::uint16_t port = server_.bound_port();
    if (loss > 0) {
      relay_ = std::make_unique<LossyRelay>(port, loss);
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
    std::this_thread::yield();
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
        std::this_thread::yield();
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
  explicit EnetPair(double loss) {
    ENetAddress any{};
    enet_address_set_host_ip(&any, "127.0.0.1");
    any.port = 0;
    server_ = enet_host_create(&any, 4, 2, 0, 0);
    client_ = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetAddress target = server_->address;
    if (loss > 0) {
      relay_ = std::make_unique<LossyRelay>(server_->address.port, loss);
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

std::unique_ptr<Pair> make_pair(bool ours, double loss) {
  if (ours) return std::make_unique<OursPair>(loss);
  return std::make_unique<EnetPair>(loss);
}

const char* stack_name(bool ours) { return ours ? "ours" : "enet"; }

void BM_RoundTrip(benchmark::State& state) {
  const bool ours = state.range(0) == 1;
  for (auto _ : state) {
    auto pair = make_pair(ours, 0);
    std::vector<double> rtt;
    std::vector<std::string> s, c;
    for (int i = 0; i < kPings && !state.error_occurred(); ++i) {
      const std::string ping = "ping " + std::to_string(i);
      const auto start = Clock::now();
      pair->to_server(ping);
      while (s.empty() && seconds_since(start) < kGiveUp) pair->pump(s, c);
      if (s.empty()) state.SkipWithError("no echo");
      pair->to_client(s.front());
      s.clear();
      while (c.empty() && seconds_since(start) < kGiveUp) pair->pump(s, c);
      c.clear();
      rtt.push_back(seconds_since(start) * 1e6);
    }
    results()[std::string("rtt_p50_us/") + stack_name(ours)] = state.counters["p50_us"] =
        percentile(rtt, 0.50);
    results()[std::string("rtt_p99_us/") + stack_name(ours)] = state.counters["p99_us"] =
        percentile(rtt, 0.99);
  }
}

void BM_Throughput1KiB(benchmark::State& state) {
  const bool ours = state.range(0) == 1;
  for (auto _ : state) {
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
    const double rate = static_cast<double>(received) / seconds_since(start);
    results()[std::string("msgs_per_s/") + stack_name(ours)] = state.counters["msgs_per_s"] = rate;
  }
}

void BM_LossyDelivery(benchmark::State& state) {
  const bool ours = state.range(0) == 1;
  for (auto _ : state) {
    auto pair = make_pair(ours, kLoss);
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

// Arg 1 = ours, 0 = ENet. One iteration each: every case is a whole workload.
BENCHMARK(BM_RoundTrip)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Throughput1KiB)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LossyDelivery)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyLossThroughput)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

void print_ratios() {
  std::printf("\nOurs / ENet (same run):\n");
  for (const char* metric : {"rtt_p50_us", "rtt_p99_us", "msgs_per_s", "lossy_p50_ms", "lossy_p99_ms",
                             "loss25_msgs_per_s"}) {
    const auto ours = results().find(std::string(metric) + "/ours");
    const auto enet = results().find(std::string(metric) + "/enet");
    if (ours == results().end() || enet == results().end() || enet->second == 0) continue;
    std::printf("  %-14s ours %10.1f  enet %10.1f  ratio %6.2f\n", metric, ours->second, enet->second,
                ours->second / enet->second);
  }
  std::printf("Targets: lossy_p99_ms ratio <= 1.00; msgs_per_s ratio >= 0.50\n");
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
  enet_deinitialize();
  return 0;
}
