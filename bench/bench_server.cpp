// The game server against bare transport use, in one run, on loopback:
//   - "announce" round trips of 32 clients through a real Server (its loop
//     on its own thread) against a bare NativeServer that echoes the same
//     reply from a loop with the same pause;
//   - send_to_map over 100 sessions in 25 matches against bare sends of the
//     same text to the same 100 addresses.
// Target: the Server reaches at least half of the bare figure in both; the
// ratios are printed at the end. A case that cannot run (its clients do not
// connect) is reported as skipped, and the run then ends with a failure
// status instead of a figure. Each case takes turns with its bare anchor,
// several runs each (bench/support/alternation.hpp).
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/support/alternation.hpp"
#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/server.hpp"
#include "tessal/networking/protocol.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/support/log.hpp"

namespace {

using tessal::utils::Json;

constexpr int kRoundTripClients = 32;
constexpr int kMapClients = 100;
constexpr int kMatches = 25;
// Pause between two passes of either loop (the game server's default is
// 10 ms; both sides use the same shorter pause here so that the figure shows
// the work per message, not the pause).
constexpr double kLoopPause = 0.0005;
// Longest wait for one round of replies before the run is declared broken.
constexpr double kRoundWait = 5.0;

const std::string kAnnounceRequest = R"({"action": "announce"})";
const std::string kAnnounceReply = R"({"action": "announce", "announce": "Welcome to Duskward!", "show": 0})";

void quiet() {
  tessal_core::log::set_sinks({std::make_shared<spdlog::sinks::null_sink_mt>()});
  game_server::config::install_for_tests(
      Json{{"debug", false}, {"api_off", true}, {"performance_debug", false}});
}

std::unique_ptr<game_server::Server> make_server() {
  game_server::Server::Options o;
  o.host = "127.0.0.1";
  o.port = 0;
  o.inactivity_timeout = std::nullopt;
  o.with_native_maps = false;
  auto server = std::make_unique<game_server::Server>(o);
  // The cases measure what the loop can serve; its per-peer budget (and that
  // of senders that never sign in, as these clients do not) would cap each
  // client's rounds instead.
  server->set_peer_budget(1e9, 1e9);
  server->set_unsigned_budget(1e9, 1e9);
  while (server->native_server().bound_port() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return server;
}

std::vector<std::unique_ptr<tessal_core::net::NativeClient>> connect(std::uint16_t port, int n) {
  std::vector<std::unique_ptr<tessal_core::net::NativeClient>> clients;
  for (int i = 0; i < n; ++i) {
    clients.push_back(std::make_unique<tessal_core::net::NativeClient>());
    clients.back()->connect("127.0.0.1", port);
  }
  return clients;
}

// Every client sends one request and waits for one reply; false on a stall.
bool one_round(std::vector<std::unique_ptr<tessal_core::net::NativeClient>>& clients) {
  for (auto& c : clients) c->send(kAnnounceRequest, 0, true);
  std::vector<int> got(clients.size(), 0);
  std::size_t done = 0;
  auto& clock = tessal_core::system_clock();
  const double until = clock.monotonic() + kRoundWait;
  while (done < clients.size()) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (got[i]) continue;
      if (!clients[i]->poll_events().empty()) {
        got[i] = 1;
        ++done;
      }
    }
    if (clock.monotonic() > until) return false;
  }
  return true;
}

void BM_AnnounceRoundTrips_Server(benchmark::State& state) {
  quiet();
  auto server = make_server();
  std::thread loop([&] { server->run(kLoopPause); });
  auto clients = connect(server->native_server().bound_port(), kRoundTripClients);
  if (!one_round(clients)) state.SkipWithError("no replies");
  for (auto _ : state) {
    if (!one_round(clients)) {
      state.SkipWithError("stalled");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRoundTripClients);
  server->interrupt();
  loop.join();
  clients.clear();
  server.reset();
}
BENCHMARK(BM_AnnounceRoundTrips_Server)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_AnnounceRoundTrips_BareEcho(benchmark::State& state) {
  quiet();
  tessal_core::net::NativeServer echo;
  echo.bind("127.0.0.1", 0);
  while (echo.bound_port() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    auto& clock = tessal_core::system_clock();
    while (!stop) {
      for (auto& e : echo.poll_events()) {
        // The same work a server does at least: read the message, answer it.
        (void)tessal::utils::wire::parse(e.data);
        echo.send_to(e.peer, kAnnounceReply, 0, true);
      }
      clock.sleep_for(kLoopPause);
    }
  });
  auto clients = connect(echo.bound_port(), kRoundTripClients);
  if (!one_round(clients)) state.SkipWithError("no replies");
  for (auto _ : state) {
    if (!one_round(clients)) {
      state.SkipWithError("stalled");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRoundTripClients);
  stop = true;
  loop.join();
}
BENCHMARK(BM_AnnounceRoundTrips_BareEcho)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A zombie snapshot of typical size.
Json snapshot() {
  Json moves = Json::array();
  for (int i = 0; i < 8; ++i) {
    moves.push_back(Json{{"name", "zombie_" + std::to_string(i)}, {"position", {10.5 + i, 0.0, 20.25 - i}}});
  }
  return Json{{"action", "move_zombies"}, {"moves", moves}};
}

// Receives everything waiting, so client queues never fill.
void drain(std::vector<std::unique_ptr<tessal_core::net::NativeClient>>& clients) {
  for (auto& c : clients) (void)c->poll_events();
}

void BM_SendToMap_Server(benchmark::State& state) {
  quiet();
  auto server = make_server();
  auto clients = connect(server->native_server().bound_port(), kMapClients);
  for (auto& c : clients) c->send(kAnnounceRequest, 0, true);
  auto& clock = tessal_core::system_clock();
  const double until = clock.monotonic() + kRoundWait;
  while (server->players().size() < static_cast<std::size_t>(kMapClients) && clock.monotonic() < until) {
    server->update();
  }
  const auto players = server->players();
  if (players.size() != static_cast<std::size_t>(kMapClients)) {
    state.SkipWithError("clients did not connect");
    return;  // the matches below need every player
  }
  std::vector<game_server::MapId> ids;
  for (int m = 0; m < kMatches; ++m) {
    game_server::game_components::MapServices services{&server->topic_bus(), &server->game_clock(), false};
    auto map = std::make_shared<game_server::game_components::Map>(300.0, 200.0, services);
    map->id = server->next_public_id();
    map->running = true;
    for (int i = m; i < kMapClients; i += kMatches) {
      map->players.push_back(players[static_cast<std::size_t>(i)]);
      players[static_cast<std::size_t>(i)]->set_map_id(map->id);
    }
    server->add_map(map);
    ids.push_back(map->id);
  }
  const Json message = snapshot();
  for (auto _ : state) {
    for (const auto& id : ids) server->send_to_map(message, id, 1, false);
    state.PauseTiming();
    drain(clients);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMapClients);
  clients.clear();
  server.reset();
}
BENCHMARK(BM_SendToMap_Server)->Unit(benchmark::kMicrosecond);

void BM_SendToMap_BareSends(benchmark::State& state) {
  quiet();
  tessal_core::net::NativeServer bare;
  bare.bind("127.0.0.1", 0);
  while (bare.bound_port() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto clients = connect(bare.bound_port(), kMapClients);
  for (auto& c : clients) c->send(kAnnounceRequest, 0, true);
  std::vector<std::string> addresses;
  auto& clock = tessal_core::system_clock();
  const double until = clock.monotonic() + kRoundWait;
  while (addresses.size() < static_cast<std::size_t>(kMapClients) && clock.monotonic() < until) {
    for (auto& e : bare.poll_events()) addresses.push_back(e.peer);
  }
  if (addresses.size() != static_cast<std::size_t>(kMapClients)) {
    state.SkipWithError("clients did not connect");
    return;
  }
  const Json message = snapshot();
  std::int64_t dropped = 0;
  for (auto _ : state) {
    for (int m = 0; m < kMatches; ++m) {
      const std::string text = tessal::networking::serialize_and_validate_message(message);
      for (std::size_t i = static_cast<std::size_t>(m); i < addresses.size(); i += kMatches) {
        try {
          bare.send_to(addresses[i], text, 1, false);
        } catch (const std::exception&) {
          ++dropped;  // a full send queue: the server logs and goes on the same way
        }
      }
    }
    state.PauseTiming();
    drain(clients);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMapClients);
  state.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_SendToMap_BareSends)->Unit(benchmark::kMicrosecond);

// The median of a case's items per second over its runs, or nothing.
std::optional<double> median_rate(const bench_support::RunsByCase& runs, const std::string& name) {
  const auto it = runs.find(name);
  if (it == runs.end() || !it->second.counters.contains("items_per_second")) return std::nullopt;
  return bench_support::Spread::of(it->second.counters.at("items_per_second")).median;
}

// Prints each ratio (the Server's rate over the bare one, medians of the
// runs); false when a case gave no figure.
bool print_ratios(const bench_support::RunsByCase& runs) {
  std::printf("\nServer / bare transport (same run, medians of the runs; target >= 0.50):\n");
  bool complete = true;
  for (const auto& [label, server, bare] : {std::tuple{"announce", "BM_AnnounceRoundTrips_Server",
                                                       "BM_AnnounceRoundTrips_BareEcho"},
                                            std::tuple{"send_to_map", "BM_SendToMap_Server",
                                                       "BM_SendToMap_BareSends"}}) {
    const auto s = median_rate(runs, server);
    const auto b = median_rate(runs, bare);
    if (!s || !b || *b <= 0) {
      std::printf("  %-12s not measured\n", label);
      complete = false;
      continue;
    }
    std::printf("  %-12s server %10.0f/s  bare %10.0f/s  ratio %5.2f\n", label, *s, *b, *s / *b);
  }
  for (const auto& [name, of_case] : runs)
    for (const auto& why : of_case.errors) std::printf("  could not run %s: %s\n", name.c_str(), why.c_str());
  return complete;
}

}  // namespace

int main(int argc, char** argv) {
  const auto runs = bench_support::run_alternating(
      argc, argv, "a bare NativeServer that echoes the same reply, and bare sends of the same text to the same addresses.",
      {{"BM_AnnounceRoundTrips_Server", "BM_AnnounceRoundTrips_BareEcho", "32 clients' announce round trips",
        true},
       {"BM_SendToMap_Server", "BM_SendToMap_BareSends", "send_to_map over 100 sessions in 25 matches"}});
  return print_ratios(runs) ? 0 : 1;
}
