#include "bench/support/server_matches.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game_server/config.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "game_server/logger.hpp"
#include "game_server/server.hpp"
#include "game_server/utilities/delayed_calls.hpp"
#include "tessal/utils/threading_utils.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/support/clock.hpp"

extern char** environ;

namespace bench_support {
namespace {

using tessal::utils::Json;

// Players of a match: a full party, whose 24 zombies are the most a match holds.
constexpr int kPlayersPerMatch = 4;
// How long every match may take to be running with its most zombies: the
// round check comes every 15 s, then the spawner lets a zombie in about every
// second until the cap; a loaded machine takes longer.
constexpr double kReadyWait = 240.0;
// How often the wait looks at the matches.
constexpr double kLookInterval = 0.25;
// Health the players give themselves: the zombies' bites never down them in a run.
constexpr const char* kSturdyHealth = "100000000";
// Where the players stand: the foyer's middle, a unit apart, reached in steps
// of a unit from the spawn at (1, 1), each after the server's least interval
// between steps (0.189 s); the last is sent again after a pause, in case a
// loaded machine bunched two and the server dropped it.
constexpr double kSpawnX = 1.0;
constexpr double kSpawnZ = 1.0;
constexpr double kStandX = 8.0;
constexpr double kStandZ = 20.0;
constexpr double kStepPause = 0.25;
constexpr double kArrivalPause = 0.5;
// How long each expectation of a probe's script may wait (many probes start at once).
constexpr double kProbeTimeout = 120.0;
// The probes' last step: they keep their sessions until they are ended.
constexpr double kProbeHold = 1e6;

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// "2,3" or "4-7" as taskset prints a set.
std::string cpu_list(const cpu_set_t& set) {
  std::string out;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    int last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    if (!out.empty()) out += ",";
    out += last == cpu ? std::to_string(cpu) : std::to_string(cpu) + "-" + std::to_string(last);
    cpu = last;
  }
  return out;
}

// The calling thread's affinity while it lives, put back at its end. Only
// subsets of the set the thread had are ever installed.
class AffinityScope {
 public:
  AffinityScope() { pthread_getaffinity_np(pthread_self(), sizeof(caller_), &caller_); }
  ~AffinityScope() { pthread_setaffinity_np(pthread_self(), sizeof(caller_), &caller_); }
  AffinityScope(const AffinityScope&) = delete;
  AffinityScope& operator=(const AffinityScope&) = delete;

  const cpu_set_t& caller() const { return caller_; }
  // The lowest core the caller allows.
  int first_core() const {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &caller_)) return cpu;
    return -1;
  }
  // The caller's cores but `core`, or all of them when there is no other.
  cpu_set_t all_but(int core) const {
    cpu_set_t rest = caller_;
    CPU_CLR(core, &rest);
    return CPU_COUNT(&rest) > 0 ? rest : caller_;
  }
  void install(const cpu_set_t& subset) const { pthread_setaffinity_np(pthread_self(), sizeof(subset), &subset); }

 private:
  cpu_set_t caller_{};
};

std::string send_line(const std::string& who, const Json& message) {
  return "send " + who + " " + tessal::utils::wire::dump(message);
}

std::string command_line(const std::string& who, const std::string& word, const std::string& value) {
  return send_line(who, Json{{"action", "command"}, {"command", word}, {"values", Json::array({value})}});
}

std::string step_line(const std::string& who, double x, double z) {
  return send_line(who, Json{{"action", "maps.move_object"}, {"position", Json::array({x, 0.0, z})}});
}

// The probe's script for match `index`: four players sign in, the first makes
// a private match, the others join it by its password, the first starts it;
// once the match has made their records they give themselves health and walk
// to the foyer's middle, then hold their sessions.
std::string match_script(int index) {
  const std::string names[kPlayersPerMatch] = {"a", "b", "c", "d"};
  const std::string password = "bench" + std::to_string(index);
  std::vector<std::string> s{"timeout " + std::to_string(kProbeTimeout)};
  for (const auto& n : names) s.push_back("session " + n);
  for (const auto& n : names) {
    s.push_back(send_line(n, Json{{"action", "account.login"},
                                  {"nickname", "m" + std::to_string(index) + n},
                                  {"token", ""},
                                  {"version", "2026.9.25"},
                                  {"uuid", "bench-player"},
                                  {"serial_number", "bench-player"},
                                  {"channel", "english"}}));
    s.push_back("expect " + n + " logged");
    s.push_back(send_line(n, Json{{"action", "safezone.join_safe_zone"}}));
  }
  s.push_back(command_line("a", "new_game", password));
  s.push_back("expect a player_connected");
  for (int i = 1; i < kPlayersPerMatch; ++i) {
    s.push_back(send_line(names[i], Json{{"action", "safezone.connect_to_private_map"}, {"password", password}}));
    s.push_back("expect " + names[i] + " map_connected");
  }
  s.push_back(send_line("a", Json{{"action", "safezone.start_game"}}));
  for (const auto& n : names) {
    // The match's records come with the start's later part, with the box at its first place.
    s.push_back("expect " + n + R"( box_location {"position": [5.0, 0.0, 25.0]})");
    s.push_back(command_line(n, "life", kSturdyHealth));
  }
  for (int i = 0; i < kPlayersPerMatch; ++i) {
    const double tx = kStandX + i, tz = kStandZ;
    const int steps = static_cast<int>(std::ceil(std::hypot(tx - kSpawnX, tz - kSpawnZ)));
    for (int k = 1; k <= steps; ++k) {
      const double t = static_cast<double>(k) / steps;
      s.push_back(step_line(names[i], kSpawnX + (tx - kSpawnX) * t, kSpawnZ + (tz - kSpawnZ) * t));
      s.push_back("wait " + std::to_string(kStepPause));
    }
    s.push_back("wait " + std::to_string(kArrivalPause));
    s.push_back(step_line(names[i], tx, tz));
  }
  s.push_back("wait " + std::to_string(kProbeHold));
  std::string text;
  for (const auto& line : s) text += line + "\n";
  return text;
}

// A probe process, ended (SIGTERM) and reaped by its pid when this goes.
class ProbeProcess {
 public:
  ProbeProcess(const std::string& exe, std::uint16_t port, const std::filesystem::path& script,
               const std::filesystem::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> words{exe, "--port", std::to_string(port), script.string()};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProbeProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Still running (a probe whose script could not be read, or that failed to
  // start, has ended).
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// The fewest zombies any match holds, and how many matches are running.
struct MatchesState {
  int running = 0;
  long fewest_zombies = std::numeric_limits<long>::max();
  std::int64_t ticks = 0;
};

MatchesState look_at(const game_server::Server& server) {
  MatchesState state;
  for (const auto& map : server.maps()) {
    if (map == server.lobby()) continue;
    auto lock = map->lock();
    state.ticks += map->ticks_run();
    if (!map->running || !map->zombie_spawner) continue;
    ++state.running;
    state.fewest_zombies = std::min<long>(state.fewest_zombies, map->zombie_spawner->active_zombie_count());
  }
  return state;
}

// A private folder for the scripts, the probes' output and the server's logs;
// removed unless the run failed (its contents then tell why).
class RunFolder {
 public:
  RunFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "duskward-bench-matches-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~RunFolder() {
    std::error_code ec;
    if (!keep_ && !path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

// The game server of a run, its threads started on the calling thread's
// present affinity (they inherit it), stopped and joined when this goes.
class InProcessServer {
 public:
  explicit InProcessServer(const std::filesystem::path& logs) {
    // The settings of a debug server in hard mode, without the web service.
    game_server::config::install_for_tests(Json{{"debug", true},
                                                {"api_off", true},
                                                {"api_token", ""},
                                                {"performance_debug", false},
                                                {"zombie_mode", "hard"},
                                                {"bind_address", "127.0.0.1"}});
    // The server's own logs, as the program writes them (a file, through its
    // logging thread; standard error left out), at the debug server's levels.
    game_server::logger::start_early(false);
    game_server::logger::setup(logs, false);
    game_server::logger::set_debug(true);
    // The matches' delayed effects (the start's later part, which starts the
    // enemy loop) on a timer thread of this run, so every match's loop
    // starts on the server's core.
    delayed_calls_.start(&threads_);
    game_server::Server::Options options;
    options.host = "127.0.0.1";
    options.port = 0;
    options.delayed_calls = &delayed_calls_;
    server_ = std::make_unique<game_server::Server>(options);
    loop_ = std::thread([this] { server_->run(); });
  }
  ~InProcessServer() {
    server_->interrupt();
    loop_.join();
    server_->stop_background();
    server_.reset();
    delayed_calls_.stop();
    threads_.shutdown();
    // The process's other cases log as before: at warning, to standard error.
    game_server::logger::set_debug(false);
    game_server::logger::shutdown();
  }
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  game_server::Server& server() { return *server_; }
  // The bound port, once the transport holds it (0 when it never does).
  std::uint16_t port() const {
    auto& clock = tessal_core::system_clock();
    const double until = clock.monotonic() + 5.0;
    while (server_->native_server().bound_port() == 0 && clock.monotonic() < until) clock.sleep_for(0.001);
    return server_->native_server().bound_port();
  }

 private:
  tessal::utils::ThreadRegistry threads_;
  game_server::utilities::DelayedCalls delayed_calls_;
  std::unique_ptr<game_server::Server> server_;
  std::thread loop_;
};

}  // namespace

ServerMatchesFigures run_server_matches(int matches, double seconds, const std::string& probe_exe) {
  ServerMatchesFigures figures;
  figures.matches = matches;
  AffinityScope affinity;
  figures.server_core = affinity.first_core();
  const cpu_set_t probe_cores = affinity.all_but(figures.server_core);
  figures.probe_cores = cpu_list(probe_cores);
  RunFolder folder;
  if (folder.path().empty()) {
    figures.problem = "no private folder for the run";
    return figures;
  }
  cpu_set_t server_core;
  CPU_ZERO(&server_core);
  CPU_SET(figures.server_core, &server_core);
  affinity.install(server_core);
  auto server = std::make_unique<InProcessServer>(folder.path() / "logs");
  const std::uint16_t port = server->port();
  // The probes, and this thread's waiting, on the other cores.
  affinity.install(probe_cores);
  auto& clock = tessal_core::system_clock();
  std::vector<std::unique_ptr<ProbeProcess>> probes;
  if (port == 0) figures.problem = "the server did not bind its port";
  for (int i = 0; i < matches && figures.problem.empty(); ++i) {
    const auto script = folder.path() / ("match" + std::to_string(i) + ".script");
    std::ofstream(script) << match_script(i);
    probes.push_back(std::make_unique<ProbeProcess>(
        probe_exe, port, script, folder.path() / ("match" + std::to_string(i) + ".out")));
    if (!probes.back()->started()) figures.problem = "could not start " + probe_exe;
  }
  const double ready_by = clock.monotonic() + kReadyWait;
  while (figures.problem.empty()) {
    const MatchesState state = look_at(server->server());
    if (state.running == matches &&
        state.fewest_zombies >= game_server::game_components::ZombieSpawner::MAX_ACTIVE_ZOMBIES)
      break;
    if (std::any_of(probes.begin(), probes.end(), [](auto& p) { return !p->running(); })) {
      figures.problem = "a probe ended before its match was ready";
    } else if (clock.monotonic() > ready_by) {
      figures.problem = std::to_string(state.running) + " of " + std::to_string(matches) +
                        " matches running, the fewest zombies " +
                        std::to_string(state.running ? state.fewest_zombies : 0) + ", after " +
                        std::to_string(static_cast<int>(kReadyWait)) + " s";
    }
    clock.sleep_for(kLookInterval);
  }
  if (figures.problem.empty()) {
    const MatchesState before = look_at(server->server());
    const double cpu_before = cpu_seconds();
    const double started = clock.monotonic();
    clock.sleep_for(seconds);
    const double cpu_after = cpu_seconds();
    const MatchesState after = look_at(server->server());
    figures.seconds = clock.monotonic() - started;
    const double cpu = cpu_after - cpu_before;
    const double ticks = static_cast<double>(after.ticks - before.ticks);
    figures.cpu_share = cpu / figures.seconds;
    figures.ticks_per_second = ticks / matches / figures.seconds;
    figures.cpu_per_tick_us = ticks > 0 ? cpu / ticks * 1e6 : 0;
    figures.zombies_fewest = after.running == matches ? after.fewest_zombies : 0;
    figures.ran = true;
  }
  probes.clear();
  server.reset();
  if (!figures.problem.empty()) {
    folder.keep();
    figures.problem += " (scripts, probe output and server logs in " + folder.path().string() + ")";
  }
  return figures;
}

}  // namespace bench_support
