// netflood: floods a server on loopback as hostile clients that do
// everything a real client does (answer the handshake's challenge,
// acknowledge, sign in with typed names), and measures what real players meet
// meanwhile: how soon newcomers get in and sign in, a signed-in player's round
// trip, the server's memory and CPU, and how long SIGTERM takes afterwards.
//
//   netflood --port P --pid PID prove    --sockets 5000 --addresses 20 --rate 0.1 --newcomers 10
//   netflood --port P --pid PID signin   --sockets 5000 --addresses 50 --rate 0.1 --newcomers 10
//   netflood --port P --pid PID abuse    --sockets 256 --addresses 1 --rate 480 --seconds 10 --player
//   netflood --port P --pid PID unsigned --sockets 60 --addresses 60 --rate 95 --newcomers 10
//   netflood --port P --pid PID guess    --answers 100000
//
// Add --sigterm to stop the server at the end and time its exit. The flood
// comes from 127.10.0.1 on (--first-address); real players from 127.0.0.1.
// A tool for measuring by hand: it prints figures and judges nothing.
#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <poll.h>
#include <random>
#include <span>
#include <thread>

#include "flock.hpp"
#include "players.hpp"
#include "tessal_core/src/net/frame.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace {

using netflood::Player;

struct Options {
  int port = 4200;
  pid_t pid = 0;
  std::string mode;
  std::size_t sockets = 100;
  std::size_t addresses = 1;
  std::string first_address = "127.10.0.1";
  bool spread = false;  // each address in a network (/24) of its own
  double rate = 0.1;
  double seconds = 30;
  double warmup = 15;
  double ramp = 5;
  int newcomers = 0;
  bool player = false;
  bool sigterm = false;
  bool reliable = false;
  long answers = 100000;
  std::string version = NETFLOOD_CLIENT_VERSION;
};

double now() { return tessal_core::system_clock().monotonic(); }
void sleep_for(double s) { tessal_core::system_clock().sleep_for(s); }

std::string heartbeat() { return R"({"action": "__tessal_heartbeat__"})"; }

netflood::Script script_for(const Options& o) {
  const std::string padding(700, 'x');
  if (o.mode == "prove") {
    return [](std::size_t, std::uint64_t) { return netflood::Outgoing{heartbeat(), true}; };
  }
  if (o.mode == "signin") {
    const std::string version = o.version;
    return [version](std::size_t socket, std::uint64_t nth) {
      if (nth == 0) return netflood::Outgoing{netflood::login_text("fl" + std::to_string(socket), version), true};
      return netflood::Outgoing{heartbeat(), true};
    };
  }
  if (o.mode == "abuse") {
    const std::string unknown = R"({"action": "foo", "junk": ")" + padding + "\"}";
    const bool reliable = o.reliable;
    return [unknown, reliable](std::size_t, std::uint64_t nth) {
      // An action that is no text ends the session; the next one is a
      // 700-byte action the server does not know.
      return netflood::Outgoing{nth % 2 == 0 ? std::string(R"({"action": 5})") : unknown, reliable};
    };
  }
  if (o.mode == "unsigned") {
    return [](std::size_t, std::uint64_t) { return netflood::Outgoing{heartbeat(), false}; };
  }
  throw std::invalid_argument("unknown mode " + o.mode);
}

struct Percentiles {
  double p50 = 0, p99 = 0, max = 0;
};
Percentiles percentiles(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

double mb(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void stop_server(const Options& o, std::vector<std::unique_ptr<Player>>& told, netflood::Flock* flock) {
  if (!o.sigterm || o.pid == 0) return;
  const double sent = now();
  ::kill(o.pid, SIGTERM);
  while (!netflood::ended(o.pid) && now() - sent < 30) sleep_for(0.001);
  const double took = now() - sent;
  std::printf("SIGTERM: the server ended after %.3f s\n", took);
  int notified = 0;
  const double until = now() + 0.5;  // what was already sent reaches them
  while (now() < until) sleep_for(0.01);
  for (auto& p : told) notified += p->told_shutdown() ? 1 : 0;
  std::printf("  players told of the shutdown: %d of %zu\n", notified, told.size());
  if (flock) {
    std::printf("  flood sessions signed in: %llu, told of the shutdown: %llu\n",
                static_cast<unsigned long long>(flock->counts().logged.load()),
                static_cast<unsigned long long>(flock->counts().shutdown_notices.load()));
  }
}

int run_flood(const Options& o) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(o.port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::size_t rss_start = o.pid ? netflood::rss_of(o.pid) : 0;
  const double cpu_start = o.pid ? netflood::cpu_of(o.pid) : 0;
  const std::uint64_t drops_start = netflood::socket_drops(o.port);
  std::vector<std::unique_ptr<Player>> players;
  Player* timed = nullptr;
  if (o.player) {
    players.push_back(std::make_unique<Player>("timed", static_cast<std::uint16_t>(o.port)));
    if (!players.back()->sign_in(o.version, 10)) {
      std::printf("the timed player could not sign in before the flood\n");
      return 1;
    }
    timed = players.back().get();
  }
  netflood::FlockOptions flock_options;
  flock_options.server = server;
  flock_options.addresses = netflood::address_range(o.first_address, o.addresses, o.spread ? 256 : 1);
  flock_options.sockets = o.sockets;
  flock_options.per_second = o.rate;
  flock_options.ramp = o.ramp;
  flock_options.script = script_for(o);
  netflood::Flock flock(flock_options);
  flock.start();
  const double started = now();
  std::printf("flood: %s, %zu sockets on %zu addresses from %s, %.2f messages/s each\n", o.mode.c_str(), o.sockets,
              o.addresses, o.first_address.c_str(), o.rate);

  std::vector<double> trips;
  int lost_trips = 0;
  std::size_t rss_peak = rss_start;
  double last_report = started;
  auto tick = [&] {
    if (timed) {
      if (const auto t = timed->ask(R"({"action": "announce"})", "announce", 2.0)) {
        trips.push_back(*t);
      } else {
        ++lost_trips;
      }
      sleep_for(0.02);
    } else {
      sleep_for(0.05);
    }
    if (o.pid) rss_peak = std::max(rss_peak, netflood::rss_of(o.pid));
    for (auto& p : players) p->keep_alive();
    if (now() - last_report >= 5) {
      last_report = now();
      const auto& c = flock.counts();
      std::printf("  +%4.0f s: sent %llu, received %llu, challenges %llu, welcomes %llu, refusals %llu, logged %llu, "
                  "rss %.1f MB\n",
                  now() - started, static_cast<unsigned long long>(c.sent.load()),
                  static_cast<unsigned long long>(c.received.load()),
                  static_cast<unsigned long long>(c.challenges.load()),
                  static_cast<unsigned long long>(c.welcomes.load()),
                  static_cast<unsigned long long>(c.refusals.load()),
                  static_cast<unsigned long long>(c.logged.load()), o.pid ? mb(netflood::rss_of(o.pid)) : 0.0);
      std::fflush(stdout);
    }
  };
  while (o.newcomers > 0 && now() - started < o.warmup) tick();
  int in_time = 0;
  for (int i = 0; i < o.newcomers; ++i) {
    players.push_back(std::make_unique<Player>("new" + std::to_string(i), static_cast<std::uint16_t>(o.port)));
    const auto took = players.back()->sign_in(o.version, 10);
    if (took) {
      std::printf("  newcomer %d signed in after %.3f s\n", i, *took);
      in_time += *took <= 1.0 ? 1 : 0;
    } else {
      std::printf("  newcomer %d did not sign in within 10 s\n", i);
    }
    std::fflush(stdout);
    tick();
  }
  while (now() - started < o.seconds) tick();
  flock.quiet();
  const std::size_t rss_end = o.pid ? netflood::rss_of(o.pid) : 0;
  std::printf("datagrams the flood sent: %llu; the server's socket dropped %llu for want of room\n",
              static_cast<unsigned long long>(flock.counts().datagrams.load()),
              static_cast<unsigned long long>(netflood::socket_drops(o.port) - drops_start));
  if (o.newcomers > 0) std::printf("newcomers signed in within 1 s: %d of %d\n", in_time, o.newcomers);
  if (timed) {
    const auto p = percentiles(trips);
    std::printf("timed player: %zu round trips, p50 %.1f ms, p99 %.1f ms, max %.1f ms, %d unanswered\n", trips.size(),
                p.p50 * 1000, p.p99 * 1000, p.max * 1000, lost_trips);
  }
  if (o.pid) {
    std::printf("server RSS: start %.1f MB, end %.1f MB, peak %.1f MB (growth %.1f MB); CPU %.2f s\n", mb(rss_start),
                mb(rss_end), mb(rss_peak), mb(rss_end) - mb(rss_start), netflood::cpu_of(o.pid) - cpu_start);
  }
  const auto& c = flock.counts();
  std::printf("flood totals: sent %llu, challenges %llu, welcomes %llu, refusals %llu, logged %llu\n",
              static_cast<unsigned long long>(c.sent.load()), static_cast<unsigned long long>(c.challenges.load()),
              static_cast<unsigned long long>(c.welcomes.load()), static_cast<unsigned long long>(c.refusals.load()),
              static_cast<unsigned long long>(c.logged.load()));
  stop_server(o, players, &flock);
  flock.close();
  return 0;
}

// A player on a raw socket, and a forger on the same address and port who
// answers challenges it never got with guessed cookies.
int run_guess(const Options& o) {
  namespace net = tessal_core::net;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(o.port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int player = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(player, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(player, reinterpret_cast<sockaddr*>(&local), sizeof local);
  socklen_t length = sizeof local;
  ::getsockname(player, reinterpret_cast<sockaddr*>(&local), &length);
  ::connect(player, reinterpret_cast<sockaddr*>(&server), sizeof server);
  const std::uint32_t tag = 0x9E55E5;
  auto receive = [&](double seconds) -> std::optional<net::TransportFrame> {
    pollfd p{player, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return std::nullopt;
    std::array<std::uint8_t, 2048> b{};
    const auto n = ::recv(player, b.data(), b.size(), 0);
    if (n <= 0) return std::nullopt;
    return net::decode_frame(std::span<const std::uint8_t>(b.data(), static_cast<std::size_t>(n)));
  };
  auto send = [&](const net::TransportFrame& f) {
    const auto d = net::encode_frame(f);
    (void)::send(player, d.data(), d.size(), 0);
  };
  std::uint32_t sequence = 1;
  std::optional<std::uint32_t> server_tag;
  const auto message = [&](const std::string& text) {
    send({text, sequence++, tag, 0, static_cast<std::uint8_t>(net::mode_flags(net::DeliveryMode::kReliableOrdered) |
                                                            (sequence == 1 ? net::flag::kStreamStart : 0))});
  };
  // The player joins and signs in.
  message(netflood::login_text("guessed", o.version));
  bool logged = false;
  const double deadline = now() + 10;
  while (now() < deadline && !logged) {
    const auto f = receive(0.1);
    if (!f) continue;
    if (net::control_kind(f->flags) == net::ControlKind::kChallenge) send(net::make_answer(*f));
    if (net::control_kind(f->flags) == net::ControlKind::kWelcome) {
      server_tag = f->ack;
      send({netflood::login_text("guessed", o.version), 1, tag, 0, 0x29});
    }
    if (net::classify(f->flags) == net::FrameKind::kReliableOrdered) {
      send(net::make_ack(*f));
      logged = logged || f->payload.find("\"logged\"") != std::string::npos;
    }
  }
  if (!logged || !server_tag) {
    std::printf("the player could not sign in\n");
    return 1;
  }
  const double cpu_start = o.pid ? netflood::cpu_of(o.pid) : 0;
  const int forger = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ::setsockopt(forger, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  ::bind(forger, reinterpret_cast<sockaddr*>(&local), sizeof local);
  std::mt19937 rng(7);
  const double started = now();
  for (long i = 0; i < o.answers; ++i) {
    // A new session under the player's address and port, with a guessed cookie.
    net::TransportFrame answer{"", static_cast<std::uint32_t>(rng() | 1), static_cast<std::uint32_t>(rng()), net::kWireVersion,
                               net::flag::kAnswer};
    const auto d = net::encode_frame(answer);
    (void)::sendto(forger, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
    if (i % 1000 == 999) sleep_for(0.001);  // about as fast as the loopback takes them without loss
  }
  const double took = now() - started;
  sleep_for(1.0);
  // The player's session: its next message is answered under the same server session.
  message(R"({"action": "announce"})");
  bool same_session = false, answered = false;
  const double until = now() + 5;
  while (now() < until && !answered) {
    const auto f = receive(0.1);
    if (!f) continue;
    if (net::control_kind(f->flags) == net::ControlKind::kChallenge) {
      std::printf("the player's session was challenged anew (it was replaced)\n");
      send(net::make_answer(*f));
    }
    if (net::classify(f->flags) == net::FrameKind::kReliableOrdered) {
      send(net::make_ack(*f));
      if (f->payload.find("\"announce\"") != std::string::npos) {
        answered = true;
        same_session = f->ack == *server_tag;
      }
    }
  }
  std::printf("%ld wrong answers from the player's own address and port in %.2f s\n", o.answers, took);
  std::printf("server CPU spent meanwhile: %.2f s\n", o.pid ? netflood::cpu_of(o.pid) - cpu_start : 0.0);
  std::printf("the player's session after the guesses: %s\n",
              answered ? (same_session ? "the same, answered" : "answered by another server session") : "no answer");
  std::vector<std::unique_ptr<Player>> none;
  stop_server(o, none, nullptr);
  ::close(forger);
  ::close(player);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Floods a Duskward server on loopback and measures what real players meet"};
  Options o;
  app.add_option("mode", o.mode, "prove | signin | abuse | unsigned | guess")->required();
  app.add_option("--port", o.port)->check(CLI::Range(1, 65535));
  app.add_option("--pid", o.pid, "the server's process (memory, CPU, SIGTERM)");
  app.add_option("--sockets", o.sockets);
  app.add_option("--addresses", o.addresses);
  app.add_option("--first-address", o.first_address);
  app.add_flag("--spread", o.spread, "each flood address in a /24 of its own");
  app.add_option("--rate", o.rate, "messages a second per socket");
  app.add_option("--seconds", o.seconds, "how long the flood lasts");
  app.add_option("--warmup", o.warmup, "seconds of flood before the newcomers");
  app.add_option("--ramp", o.ramp, "seconds over which the sockets start");
  app.add_option("--newcomers", o.newcomers);
  app.add_flag("--player", o.player, "a signed-in player timing round trips");
  app.add_flag("--sigterm", o.sigterm, "stop the server at the end and time it");
  app.add_flag("--reliable", o.reliable, "abuse: the flood's messages go reliably");
  app.add_option("--answers", o.answers);
  app.add_option("--version", o.version, "the client version the server accepts");
  CLI11_PARSE(app, argc, argv);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  try {
    return o.mode == "guess" ? run_guess(o) : run_flood(o);
  } catch (const std::exception& e) {
    std::cerr << "netflood: " << e.what() << "\n";
    return 2;
  }
}
