// The transport side by side with ENet on loopback, in one run:
//   - round-trip latency (p50, p99) of small reliable messages (kRttRounds
//     runs per stack, the stacks' runs taking turns), and the process's
//     context switches per round trip (voluntary: a thread waited or handed
//     over; involuntary: preempted), every thread counted;
//   - reliable-ordered throughput of 1 KiB messages (kBulkRounds runs per
//     stack, the stacks' runs taking turns);
//   - p99 delivery latency of a steady reliable-ordered stream with 10% loss
//     each way (both stacks through the same lossy relay);
//   - reliable-ordered throughput with 25% loss each way;
//   - how far a receiver falls behind two 2,000 messages/s streams (one each
//     way) through 25% loss, 25% duplication and 25% reordering both ways;
//   - connect time (p50, p99): from the making of a fresh client (its socket
//     and, for ours, its I/O thread) to the server's reply to its first
//     message, every handshake included (ours: the challenge's round trip;
//     ENet: its connection's), kConnectRounds runs per stack, the stacks'
//     runs taking turns.
// A case of several runs reports the median of the runs with their range
// (bench/support/alternation.hpp). The three lossy cases run once per stack,
// on a connection that has settled by the stack's own measure first (see
// "Lossy cases" below); a stack that does not settle is said so and its case
// has no ratio. The table at the end prints our figure over ENet's, beside
// the project's targets (kTargets).
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/alternation.hpp"
#include "bench/support/net_pairs.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"

namespace {

using bench_support::Spread;
using bench_support::ours_turn;
using bench_support::net::Clock;
using bench_support::net::Impairment;
using bench_support::net::kGiveUp;
using bench_support::net::make_pair;
using bench_support::net::Pair;
using bench_support::net::seconds_since;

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
constexpr Impairment kLossy{0.10, 0, 0};
// Heavy loss: how much a reliable-ordered stream still carries when a quarter
// of the datagrams (data and acknowledgements alike) are lost.
constexpr Impairment kHeavyLoss{0.25, 0, 0};
constexpr int kHeavyLossMessages = 5000;
constexpr double kHeavyLossWindow = 20.0;  // seconds a stack may take
// The impaired link: a quarter of the datagrams lost, a quarter sent twice, a
// quarter held back 1-40 ms (overtaken), each way; 20 messages each way every
// 10 ms. The figure is the worst backlog seen (sent minus delivered) and how
// long the last message took after the last send.
constexpr Impairment kImpaired{0.25, 0.25, 0.25};
constexpr int kImpairedMessages = 20000;
constexpr int kImpairedPerSlice = 20;
constexpr double kImpairedDrainLimit = 30.0;  // seconds after the last send a stack may take to catch up
// Connections per connect-time run (each a fresh client against one server)
// and runs per stack: enough for a p99 that one stall does not decide.
constexpr int kConnects = 100;
constexpr int kConnectRounds = 5;

// The project's targets for ours beside ENet, ours over ENet's (`at_most`:
// the ratio may not exceed `ratio`; otherwise it must reach it): a round trip
// no slower than ENet's at the median and at most a fifth slower at p99,
// half as much again of its 1 KiB throughput, and half its p99 delivery
// latency on a settled lossy connection.
struct Target {
  const char* metric;
  bool at_most;
  double ratio;
};
constexpr Target kTargets[] = {
    {"rtt_p50_us", true, 1.0},
    {"rtt_p99_us", true, 1.2},
    {"msgs_per_s", false, 1.5},
    {"lossy_p99_ms", true, 0.5},
};

// Every figure by "<metric>/<stack>": the spread of its runs (one run for the lossy cases).
std::map<std::string, Spread>& results() {
  static std::map<std::string, Spread> r;
  return r;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

const char* stack_name(bool ours) { return ours ? "ours" : "enet"; }
const char* stack_title(bool ours) { return ours ? "Ours" : "ENet"; }

// A stream message's number; nothing for anything else (a settling ping).
std::optional<int> message_number(const std::string& m) {
  if (m.empty() || m[0] < '0' || m[0] > '9') return std::nullopt;
  return std::stoi(m);
}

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
  auto pair = make_pair(ours);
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

// Both stacks in one case, their runs taking turns: a stretch of a shared
// machine busy with something else then falls on both alike instead of on
// whichever stack ran all its runs then.
void BM_RoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> p50[2], p99[2], voluntary[2], involuntary[2];  // [ours ? 1 : 0]
    for (int round = 0; round < 2 * kRttRounds && !state.error_occurred(); ++round) {
      const bool ours = ours_turn(round);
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
      results()["rtt_p50_us/" + name] = Spread::of(p50[ours]);
      results()["rtt_p99_us/" + name] = Spread::of(p99[ours]);
      results()["rtt_vol_switches/" + name] = Spread::of(voluntary[ours]);
      results()["rtt_invol_switches/" + name] = Spread::of(involuntary[ours]);
      state.counters["p50_us_" + name] = results()["rtt_p50_us/" + name].median;
      state.counters["p99_us_" + name] = results()["rtt_p99_us/" + name].median;
    }
  }
}

// One bulk run on a fresh pair: messages per second delivered.
double bulk_run(bool ours) {
  auto pair = make_pair(ours);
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
      const bool ours = ours_turn(round);
      rates[ours].push_back(bulk_run(ours));
    }
    for (const bool ours : {true, false}) {
      const std::string name = stack_name(ours);
      results()["msgs_per_s/" + name] = Spread::of(rates[ours]);
      state.counters["msgs_per_s_" + name] = results()["msgs_per_s/" + name].median;
    }
  }
}

// One run of kConnects fresh clients, one after another, against one server:
// for each, the time from making the client to the server's reply to its
// first message. Both stacks make their client inside the timed part (ours:
// its I/O thread, then its socket in connect(); ENet: its host and socket),
// and put it away outside. p50 and p99 (us), or nothing when a reply never came.
std::optional<std::pair<double, double>> connect_run(bool ours) {
  std::vector<double> times;
  if (ours) {
    tessal_core::net::NativeServer server;
    server.bind("127.0.0.1", 0);
    while (!server.is_running()) std::this_thread::yield();
    for (int i = 0; i < kConnects; ++i) {
      const auto start = Clock::now();
      auto client = std::make_unique<tessal_core::net::NativeClient>();
      client->connect("127.0.0.1", server.bound_port());
      client->send("hello");
      bool answered = false;
      while (!answered && seconds_since(start) < kGiveUp) {
        for (auto& e : server.poll_events()) server.send_to(e.peer, "welcome");
        answered = !client->poll_events().empty();
      }
      if (!answered) return std::nullopt;
      times.push_back(seconds_since(start) * 1e6);
    }
  } else {
    ENetAddress any{};
    enet_address_set_host_ip(&any, "127.0.0.1");
    ENetHost* server = enet_host_create(&any, kConnects + 4, 2, 0, 0);
    for (int i = 0; i < kConnects; ++i) {
      const auto start = Clock::now();
      ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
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
      const double took = seconds_since(start) * 1e6;
      enet_host_destroy(client);
      if (!answered) {
        enet_host_destroy(server);
        return std::nullopt;
      }
      times.push_back(took);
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
      const bool ours = ours_turn(round);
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
      results()["connect_p50_us/" + name] = Spread::of(p50[ours]);
      results()["connect_p99_us/" + name] = Spread::of(p99[ours]);
      state.counters["p50_us_" + name] = results()["connect_p50_us/" + name].median;
      state.counters["p99_us_" + name] = results()["connect_p99_us/" + name].median;
    }
  }
}

// ---- Lossy cases: both stacks on a settled connection --------------------------
// A new connection knows nothing of its path yet: ENet starts its round-trip
// estimate at 500 ms (and moves it an eighth of the way to each new sample),
// ours resends after 100 ms until it has measured a round trip. A player's
// connection has long settled when loss strikes, so each lossy case first
// settles its connection by the stack's own measure, and is measured on it
// only once it has:
// - the link's round trip is measured once per relay (a bare UDP echo behind
//   a relay like the case's: the mean of kLinkPings pings), and the bound is
//   kSettleFactor times it, at least kSettleFloor;
// - the connection carries rounds of kSettleBatch messages each way, one
//   every kSettleInterval, with an unreliable ping (channel 1, which waits
//   for no lost message) every kPingInterval that the other end answers at
//   once; it has settled at the end of a round whose messages all arrived,
//   none later than kSettleLag after it was sent (the stack keeps pace with
//   the stream: no backlog is building up), when the median round trip of
//   the last kPingWindow pings is within the bound and so is the stack's own
//   estimate where it publishes one (ENet's round-trip time at both ends;
//   ours keeps its estimate inside the transport, so a program's pings are
//   its measure);
// - a stack that has not settled after kSettleLimit seconds, or that gives
//   its connection up meanwhile, is reported ("ENet did not settle in 60 s")
//   and its case gives no figure.
// The delivery latency of the last kSettleTail messages of the last round is
// printed too. (A stream, not ping-pong: ENet's backed-off resends through
// the impaired relay stalled a ping-pong for minutes.)
constexpr int kSettleBatch = 400;
constexpr double kSettleInterval = 0.002;
constexpr int kSettleTail = 100;
constexpr double kPingInterval = 0.010;
constexpr std::size_t kPingWindow = 50;
constexpr double kSettleFactor = 2.0;
// ENet counts its estimate in whole milliseconds (1 at least), and a loopback
// link's round trip is some tens of microseconds: a round trip under 1 ms
// counts as settled for both stacks.
constexpr double kSettleFloor = 0.001;
constexpr double kSettleLimit = 60.0;
// A message of a settled stream waits for a few resends at most, each about a
// round trip plus the relay's hold: ours' worst under 25% loss is some tens of
// milliseconds, a stack whose backlog grows waits seconds.
constexpr double kSettleLag = 0.25;
constexpr int kLinkPings = 1000;

struct Settling {
  bool settled = false;
  double seconds = 0;  // from the first settling message to the end of the last round
  int rounds = 0;
  double link = 0;                // the link's round trip (s)
  double bound = 0;               // the bound both measures had to meet (s)
  double ping = 0;                // median round trip of the last pings (s)
  std::optional<double> estimate;  // the stack's own, when it publishes one (s)
  bool delivered = false;         // every message of the last round arrived
  bool ended = false;             // the stack gave its connection up while settling
  double worst_lag = 0;           // the longest a message of the last round took (s)
  double tail_p50_ms = 0, tail_p99_ms = 0;
};

// By case and stack ("LossyDelivery/enet").
std::map<std::string, Settling>& settlings() {
  static std::map<std::string, Settling> s;
  return s;
}

std::string impairment_key(const Impairment& i) {
  return std::to_string(i.loss) + "/" + std::to_string(i.duplicate) + "/" + std::to_string(i.reorder);
}

// The link's round trip through a relay like `impairment`'s, measured once.
double link_of(const Impairment& impairment) {
  static std::map<std::string, double> measured;
  const std::string key = impairment_key(impairment);
  if (!measured.contains(key))
    measured[key] = bench_support::net::link_round_trip(impairment, kLinkPings, kSettleInterval).value_or(0);
  return measured[key];
}

// One round of settling: kSettleBatch messages each way and the pings beside
// them, until every message arrived or the limit passed. Updates `s` and the
// window of ping round trips.
void settle_round(Pair& pair, Settling& s, std::deque<double>& pings, Clock::time_point limit_from) {
  std::vector<Clock::time_point> sent(kSettleBatch);
  std::map<int, Clock::time_point> ping_sent;
  std::vector<double> tail;
  std::vector<std::string> at_server, at_client;
  int up = 0, down = 0, next = 0, next_ping = 0;
  double worst = 0;
  const auto start = Clock::now();
  while ((up < kSettleBatch || down < kSettleBatch) && seconds_since(limit_from) < kSettleLimit &&
         pair.connected()) {
    const double t = seconds_since(start);
    if (next < kSettleBatch && t >= next * kSettleInterval) {
      sent[static_cast<std::size_t>(next)] = Clock::now();
      pair.to_server(std::to_string(next));
      pair.to_client(std::to_string(next));
      ++next;
    }
    if (next < kSettleBatch && t >= next_ping * kPingInterval) {
      ping_sent[next_ping] = Clock::now();
      pair.ping_server("p" + std::to_string(next_ping++));
    }
    pair.pump(at_server, at_client);
    for (const auto& m : at_server) {
      if (m[0] == 'p') {
        pair.ping_client("q" + m.substr(1));
        continue;
      }
      const int k = std::stoi(m);
      ++up;
      const double took = seconds_since(sent[static_cast<std::size_t>(k)]);
      worst = std::max(worst, took);
      if (k >= kSettleBatch - kSettleTail) tail.push_back(took * 1e3);
    }
    for (const auto& m : at_client) {
      if (m[0] != 'q') {
        ++down;
        worst = std::max(worst, seconds_since(sent[static_cast<std::size_t>(std::stoi(m))]));
        continue;
      }
      const auto it = ping_sent.find(std::stoi(m.substr(1)));
      if (it == ping_sent.end()) continue;  // a duplicate
      pings.push_back(seconds_since(it->second));
      ping_sent.erase(it);
      if (pings.size() > kPingWindow) pings.pop_front();
    }
    at_server.clear();
    at_client.clear();
  }
  s.delivered = up >= kSettleBatch && down >= kSettleBatch;
  s.worst_lag = worst;
  s.tail_p50_ms = percentile(tail, 0.5);
  s.tail_p99_ms = percentile(tail, 0.99);
}

// Settles `pair` on the link of `impairment` and records how under `name`.
bool settle(Pair& pair, const Impairment& impairment, const std::string& name) {
  Settling s;
  s.link = link_of(impairment);
  s.bound = std::max(kSettleFactor * s.link, kSettleFloor);
  std::deque<double> pings;
  const auto start = Clock::now();
  while (!s.settled && !s.ended && seconds_since(start) < kSettleLimit) {
    settle_round(pair, s, pings, start);
    s.ended = !pair.connected();
    ++s.rounds;
    s.ping = pings.size() >= kPingWindow / 2 ? Spread::of(std::vector<double>(pings.begin(), pings.end())).median : kGiveUp;
    s.estimate = pair.round_trip_estimate();
    s.settled = s.delivered && s.worst_lag <= kSettleLag && s.ping <= s.bound &&
                (!s.estimate || *s.estimate <= s.bound);
  }
  s.seconds = seconds_since(start);
  // Answers to the last pings may still be on their way: they are taken in
  // and dropped here, so the case sees only its own messages.
  std::vector<std::string> at_server, at_client;
  const auto drain = Clock::now();
  while (seconds_since(drain) < 2 * bench_support::net::kMaxHoldMs / 1000.0 + 0.01) pair.pump(at_server, at_client);
  settlings()[name] = s;
  return s.settled;
}

std::string settle_line(const std::string& name, const Settling& s) {
  char estimate[64] = "no estimate of its own";
  if (s.estimate) std::snprintf(estimate, sizeof estimate, "its own estimate %.0f ms", *s.estimate * 1e3);
  char tail[128] = "none of the last round's last messages arrived";
  if (s.tail_p50_ms > 0)
    std::snprintf(tail, sizeof tail, "last %d took %.2f / %.2f ms (p50 / p99)", kSettleTail, s.tail_p50_ms,
                  s.tail_p99_ms);
  char out[1024];
  std::snprintf(out, sizeof out,
                "  %-28s %s after %.1f s (%d rounds of %d messages each way): link %.3f ms, bound %.3f ms; "
                "pings %.3f ms; %s; %s, the slowest in %.0f ms; %s\n",
                name.c_str(), s.settled ? "settled" : "NOT settled", s.seconds, s.rounds, kSettleBatch,
                s.link * 1e3, s.bound * 1e3, s.ping * 1e3, estimate,
                s.ended       ? "the stack gave its connection up"
                : s.delivered ? "every message arrived"
                              : "messages still on their way",
                s.worst_lag * 1e3, tail);
  return out;
}

// What the anchor does, in one line, and how the lossy cases' connections settled.
void print_anchor() {
  std::printf(
      "\nAnchor: ENet 1.3 reliable packets over the same loopback and the same relays, serviced by "
      "polling (enet_host_service without waiting, then a flush).\n");
  if (settlings().empty()) return;
  std::printf(
      "\nLossy cases, each connection settled first by the stack's own measure (its estimate where it "
      "publishes one, and the median round trip of the last %zu pings, both within %.0f x the link's round "
      "trip, at least %.0f ms; every message of a round of the stream there within %.0f ms), measured only "
      "once settled:\n",
      kPingWindow, kSettleFactor, kSettleFloor * 1e3, kSettleLag * 1e3);
  for (const auto& [name, s] : settlings()) std::printf("%s", settle_line(name, s).c_str());
}

// "LossyDelivery/enet": a lossy case's connection of one stack.
std::string case_key(const std::string& kase, bool ours) {
  std::string key = kase;
  key += '/';
  key += stack_name(ours);
  return key;
}

// "ENet did not settle in 60 s", and why when it gave its connection up.
std::string not_settled(bool ours, const Settling& s) {
  std::string text = stack_title(ours);
  text += " did not settle in ";
  text += std::to_string(static_cast<int>(kSettleLimit));
  text += " s";
  if (s.ended) {
    char after[96];
    std::snprintf(after, sizeof after, " (it gave its connection up after %.1f s)", s.seconds);
    text += after;
  }
  return text;
}

// The case a metric comes from, and whether that case's connection of the
// stack failed to settle.
std::optional<std::string> unsettled(const std::string& metric, bool ours) {
  const char* kase = metric.rfind("lossy_", 0) == 0      ? "LossyDelivery"
                     : metric.rfind("loss25_", 0) == 0   ? "HeavyLossThroughput"
                     : metric.rfind("impaired_", 0) == 0 ? "ImpairedBacklog"
                                                         : nullptr;
  if (!kase) return std::nullopt;
  const auto it = settlings().find(case_key(kase, ours));
  if (it == settlings().end() || it->second.settled) return std::nullopt;
  return not_settled(ours, it->second);
}

// Runs a lossy case's workload on a settled pair of the stack, or tells why not.
template <typename Workload>
void on_settled_pair(benchmark::State& state, const char* kase, const Impairment& impairment, Workload&& workload) {
  const bool ours = state.range(0) == 1;
  for (auto _ : state) {
    auto pair = make_pair(ours, impairment);
    if (!pair->connected()) {
      state.SkipWithError("no connection");
      break;
    }
    const std::string name = case_key(kase, ours);
    if (!settle(*pair, impairment, name)) {
      state.SkipWithError(not_settled(ours, settlings()[name]).c_str());
      break;
    }
    state.counters["settle_s"] = settlings()[name].seconds;
    workload(*pair, ours);
  }
}

void BM_LossyDelivery(benchmark::State& state) {
  on_settled_pair(state, "LossyDelivery", kLossy, [&](Pair& pair, bool ours) {
    std::vector<Clock::time_point> sent(kLossyMessages);
    std::vector<double> latency;
    std::vector<std::string> s, c;
    const auto start = Clock::now();
    int next = 0;
    while (latency.size() < static_cast<std::size_t>(kLossyMessages) && seconds_since(start) < kGiveUp) {
      if (next < kLossyMessages && seconds_since(start) >= next * kLossySendInterval) {
        sent[next] = Clock::now();
        pair.to_server(std::to_string(next));
        ++next;
      }
      pair.pump(s, c);
      for (auto& m : s)
        if (const auto k = message_number(m)) latency.push_back(seconds_since(sent[*k]) * 1e3);
      s.clear();
    }
    if (latency.size() < static_cast<std::size_t>(kLossyMessages)) state.SkipWithError("messages missing");
    const std::string name = stack_name(ours);
    results()["lossy_p50_ms/" + name] = Spread::of({percentile(latency, 0.5)});
    results()["lossy_p99_ms/" + name] = Spread::of({percentile(latency, 0.99)});
    state.counters["p50_ms"] = percentile(latency, 0.5);
    state.counters["p99_ms"] = percentile(latency, 0.99);
  });
}

void BM_HeavyLossThroughput(benchmark::State& state) {
  on_settled_pair(state, "HeavyLossThroughput", kHeavyLoss, [&](Pair& pair, bool ours) {
    std::vector<std::string> s, c;
    std::size_t received = 0;
    auto take = [&] {
      pair.pump(s, c);
      for (const auto& m : s) received += message_number(m) ? 1 : 0;
      s.clear();
      c.clear();
    };
    const auto start = Clock::now();
    for (int i = 0; i < kHeavyLossMessages; ++i) {
      pair.to_server(std::to_string(i));
      if (i % 64 == 0) take();
    }
    while (received < static_cast<std::size_t>(kHeavyLossMessages) && seconds_since(start) < kHeavyLossWindow)
      take();
    const double rate = static_cast<double>(received) / seconds_since(start);
    results()[std::string("loss25_msgs_per_s/") + stack_name(ours)] = Spread::of({rate});
    state.counters["msgs_per_s"] = rate;
  });
}

void BM_ImpairedBacklog(benchmark::State& state) {
  on_settled_pair(state, "ImpairedBacklog", kImpaired, [&](Pair& pair, bool ours) {
    std::vector<std::string> s, c;
    int sent = 0, up = 0, down = 0, worst = 0;
    auto take = [&] {
      pair.pump(s, c);
      for (const auto& m : s) up += message_number(m) ? 1 : 0;
      for (const auto& m : c) down += message_number(m) ? 1 : 0;
      s.clear();
      c.clear();
    };
    const auto start = Clock::now();
    auto slice = start;
    while (sent < kImpairedMessages) {
      for (int i = 0; i < kImpairedPerSlice; ++i, ++sent) {
        const std::string m = std::to_string(sent);
        pair.to_server(m);
        pair.to_client(m);
      }
      slice += std::chrono::milliseconds(10);
      while (Clock::now() < slice) take();  // the program services its stack all the while
      worst = std::max({worst, sent - up, sent - down});
    }
    const auto last_sent = Clock::now();
    while ((up < sent || down < sent) && seconds_since(last_sent) < kImpairedDrainLimit) take();
    if (up < sent || down < sent) state.SkipWithError("messages missing");
    const std::string name = stack_name(ours);
    results()["impaired_worst_backlog/" + name] = Spread::of({static_cast<double>(worst)});
    results()["impaired_drain_ms/" + name] = Spread::of({seconds_since(last_sent) * 1e3});
    state.counters["worst_backlog"] = worst;
    state.counters["drain_ms"] = seconds_since(last_sent) * 1e3;
  });
}

// Arg 1 = ours, 0 = ENet. One iteration each: every case is a whole workload.
BENCHMARK(BM_RoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Throughput1KiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LossyDelivery)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyLossThroughput)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImpairedBacklog)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectTime)->Iterations(1)->Unit(benchmark::kMillisecond);

const Target* target_of(const std::string& metric) {
  for (const auto& t : kTargets)
    if (metric == t.metric) return &t;
  return nullptr;
}

void print_ratios() {
  std::printf("\nOurs / ENet (same run; median [range] of the runs, one run for the lossy cases):\n");
  for (const char* metric :
       {"rtt_p50_us", "rtt_p99_us", "msgs_per_s", "lossy_p50_ms", "lossy_p99_ms", "loss25_msgs_per_s",
        "impaired_worst_backlog", "impaired_drain_ms", "connect_p50_us", "connect_p99_us"}) {
    const auto ours = results().find(std::string(metric) + "/ours");
    const auto enet = results().find(std::string(metric) + "/enet");
    std::optional<std::string> why = unsettled(metric, true);
    if (!why) why = unsettled(metric, false);
    if (why) {
      std::printf("  %-22s %s: no ratio\n", metric, why->c_str());
      continue;
    }
    if (ours == results().end() || enet == results().end()) continue;
    std::printf("  %-22s ours %-30s enet %-30s", metric, ours->second.text("%.1f").c_str(),
                enet->second.text("%.1f").c_str());
    if (enet->second.median != 0) {
      const double ratio = ours->second.median / enet->second.median;
      std::printf("  ratio %6.2f", ratio);
      if (const Target* t = target_of(metric)) {
        const bool met = t->at_most ? ratio <= t->ratio : ratio >= t->ratio;
        std::printf("  (target %s %.2f: %s)", t->at_most ? "<=" : ">=", t->ratio, met ? "met" : "missed");
      }
    }
    std::printf("\n");
  }
  print_anchor();
  std::printf("\nTargets (ours / ENet):");
  for (const auto& t : kTargets) std::printf(" %s %s %.2f;", t.metric, t.at_most ? "<=" : ">=", t.ratio);
  std::printf(" the other figures are printed beside ENet's.\n");
}

// The round trip's context switches, printed apart from the ratios: a
// stack that never switches has none to divide by.
void print_round_trip_switches() {
  const auto& r = results();
  if (!r.contains("rtt_vol_switches/ours") || !r.contains("rtt_vol_switches/enet")) return;
  std::printf("Context switches per round trip (whole process, median [range] of the runs):\n");
  for (const bool ours : {true, false}) {
    const std::string name = stack_name(ours);
    std::printf("  %-4s voluntary %s  involuntary %s\n", name.c_str(),
                r.at("rtt_vol_switches/" + name).text("%.4f").c_str(),
                r.at("rtt_invol_switches/" + name).text("%.4f").c_str());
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
