// zsim: runs zombie agents on a real match map and prints what they do.
//
// It loads a battle-map definition (vrl.yaml, or a small test map) into a
// real match map, puts scripted players and zombies on it and runs N enemy-
// loop ticks of 1/60 s on a fake clock with a seeded generator. It prints
// every state change, every topic the zombie side publishes and every
// warning of the zombie agent, each with its tick time; then the route
// planner's figures (searches, cache hits, waiting requests, refused
// questions, the most any tick spent, queue and cache sizes).
//
// Route searches are charged a fixed cost (--search-cost) instead of their
// real time, so the same seed and options give the same trace on any
// machine.
//
// Scripted players stand still unless told to walk (--walk NAME:X,Z@T: from
// second T, straight at 1 unit per second). Noises (--noise
// TYPE:X,Z@T[:INTENSITY]) last 1 s, with the named player as source when
// given as TYPE:X,Z@T:INTENSITY:PLAYER.
//
// Instead of the scripted zombies it runs a horde scenario
// (horde_scenarios.hpp), a wave scenario (wave_scenarios.hpp) or the random
// retreat table (retreat_table.hpp), each ending with its checks.
#include <spdlog/sinks/base_sink.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game_server/config.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/player.hpp"
#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "game_server/maps/configured.hpp"
#include "game_server/participant.hpp"
#include "game_server/tools/zsim/horde_scenarios.hpp"
#include "game_server/tools/zsim/retreat_table.hpp"
#include "game_server/tools/zsim/sim_support.hpp"
#include "game_server/tools/zsim/wave_scenarios.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace {

namespace gc = game_server::game_components;
using tessal::maps::Position;
using zsim::kNoiseSeconds;
using zsim::kStep;
using zsim::kWalkSpeed;
using zsim::SilentParticipant;
using zsim::SimMap;
using zsim::SimTimeSink;

// A spot on the ground plane; wherever one becomes a Position, its height is set to 0.
struct Point {
  double x = 0.0;
  double z = 0.0;
};

// "X,Z"
Point parse_point(const std::string& text) {
  Point p;
  char comma = 0;
  std::istringstream in(text);
  // Extraction skips blanks, so "3, -4.5" gives x 3 and z -4.5. A missing number, another
  // separator or a value that is not finite throws; main catches it and ends with status 1.
  if (!(in >> p.x >> comma >> p.z) || comma != ',' || !std::isfinite(p.x) || !std::isfinite(p.z)) {
    throw CLI::ValidationError("point", "expected X,Z, got " + text);
  }
  return p;
}

// Empty parts between separators are kept, but a separator at the end adds none: "a::b" gives
// three parts, "a:" gives one and an empty text none. The callers' checks on the number of parts
// rely on this.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

double parse_seconds(const std::string& text) {
  // stod throws by itself on text that is no number, but it does read "nan" and "inf", so those
  // are refused on the next line together with negative times.
  const double t = std::stod(text);
  if (!std::isfinite(t) || t < 0) throw CLI::ValidationError("time", "bad time " + text);
  return t;
}

struct Walk {
  std::string player;
  Point to;
  double from_second;
};

struct Noise {
  std::string type;
  Point at;
  double second;
  double intensity = 1.0;
  // Name of the player who made the noise; empty when the noise has no source.
  std::string source;
};

// Each pair is written with a leading space, so the result can follow the topic name directly. An
// entity is shortened to its name and ground position, another object to a fixed word, and the
// rest is printed as JSON.
std::string kwargs_text(const tessal::utils::Kwargs& kwargs) {
  std::string out;
  for (const auto& [name, value] : kwargs) {
    out += " " + name + "=";
    if (value.is_object()) {
      auto entity = std::dynamic_pointer_cast<tessal::maps::Entity>(value.object());
      if (entity) {
        // A long entity name is cut to fit the buffer; snprintf still ends the text with a zero.
        char pos[96];
        std::snprintf(pos, sizeof pos, "%s@(%.3f, %.3f)", entity->name.c_str(), entity->position.x,
                      entity->position.z);
        out += pos;
      } else {
        out += "<object>";
      }
    } else {
      out += value.json().dump();
    }
  }
  return out;
}

}  // namespace

// The options choose one of four kinds of run. The three scenario kinds return early with their
// own exit status; the rest of the function sets up and runs the scripted trace, which makes no
// checks and returns 0 unless something throws.
int main(int argc, char** argv) {
  CLI::App app{"Runs zombie agents on a match map and prints their trace"};
  std::string map_id = "vrl";
  std::string maps_dir;
  std::uint64_t seed = 1;
  int ticks = 600;
  double search_cost = 0.0005;
  std::vector<std::string> zombie_specs;
  std::vector<std::string> player_specs;
  std::vector<std::string> walk_specs;
  std::vector<std::string> noise_specs;
  bool quiet_moves = false;
  app.add_option("--map", map_id, "Map definition id (file <id>.yaml)");
  app.add_option("--maps-dir", maps_dir, "Directory of the map definitions (default: the server's)");
  app.add_option("--seed", seed, "Seed of the generator");
  // The upper limit is 216,000 ticks, one simulated hour at 60 ticks a second.
  app.add_option("--ticks", ticks, "Ticks of 1/60 s to run")->check(CLI::Range(0, 60 * 60 * 60));
  app.add_option("--search-cost", search_cost, "Seconds each fresh route search is charged")
      ->check(CLI::Range(0.0, 1.0));
  app.add_option("--zombie", zombie_specs, "A zombie at X,Z (repeatable)");
  app.add_option("--player", player_specs, "A player NAME:X,Z (repeatable)");
  app.add_option("--walk", walk_specs, "NAME:X,Z@T: the player walks to X,Z from second T");
  app.add_option("--noise", noise_specs, "TYPE:X,Z@T[:INTENSITY[:PLAYER]]: a noise at second T");
  app.add_flag("--quiet-moves", quiet_moves, "Leave server.moved_object out of the trace");
  std::string horde_scenario;
  app.add_option(
      "--horde-scenario", horde_scenario,
      "Run a horde scenario instead (formations, surround, flanking, ambush, retreat, swarm, huddle)");
  // 0 means the table was not asked for; the range starts at 1, so a given value cannot be
  // mistaken for it.
  int retreat_cases = 0;
  app.add_option("--retreat-table", retreat_cases, "Run this many random retreat cases instead")
      ->check(CLI::Range(1, 100000));
  zsim::WaveScenarioOptions wave_scenario;
  app.add_option(
      "--scenario", wave_scenario.scenario,
      "A wave scenario instead of the scripted zombies: waves, camp, relocate, match, first-zombie");
  app.add_option("--mode", wave_scenario.mode, "Game mode of a wave scenario: easy, normal or hard");
  app.add_option(
      "--layout", wave_scenario.layout,
      "Where the match scenario's players stand: patrol, group, corners, doorways, circles, tour, door");
  app.add_option("--players", wave_scenario.players, "Players of the match scenario (1 to 4)")
      ->check(CLI::Range(1, 4));
  app.add_option("--shot-interval", wave_scenario.shot_interval,
                 "Seconds between each match-scenario player's shots (0: none)")
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--bots", wave_scenario.bots, "Companion bots joining the match scenario's first player")
      ->check(CLI::Range(0, 4));
  app.add_option("--distance", wave_scenario.distance,
                 "How far the first-zombie scenario's players stand from the wave's first zombie")
      ->check(CLI::Range(1.0, 40.0));
  app.add_option("--trace", wave_scenario.trace,
                 "A match-scenario zombie (by name) whose state changes are printed");
  CLI11_PARSE(app, argc, argv);
  // When several kinds are asked for, the horde scenario wins, then the retreat table, then the
  // wave scenario.
  if (!horde_scenario.empty()) return zsim::run_horde_scenario(horde_scenario, seed, maps_dir, search_cost);
  if (retreat_cases > 0) return zsim::run_retreat_table(seed, retreat_cases, maps_dir, search_cost);
  if (!wave_scenario.scenario.empty()) {
    wave_scenario.map_id = map_id;
    wave_scenario.maps_dir = maps_dir;
    wave_scenario.seed = seed;
    // The default of 600 ticks belongs to the scripted run. It must not cut a wave scenario short,
    // so ticks are passed on only when given on the command line; otherwise 0 selects the
    // scenario's own length.
    wave_scenario.ticks = app.count("--ticks") ? ticks : 0;
    try {
      return zsim::run_wave_scenario(wave_scenario);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zsim: %s\n", e.what());
      return 1;
    }
  }

  // Time printed in the trace. The topic handlers below hold a reference to it, so it is declared
  // outside the try block and outlives them; whatever is printed during setup shows 0.000.
  double now = 0.0;
  tessal_core::log::set_sinks({std::make_shared<SimTimeSink>(now)});

  try {
    // The simulator runs without a config file: default settings.
    game_server::config::install_for_tests(tessal::utils::Json::object());
    // The services, the map and the agents use the bus, the clock and the generator through
    // pointers or references. These are declared first so that they are destroyed last.
    tessal::utils::TopicBus bus;
    tessal_core::FakeClock clock(1000.0, 1.7e9);
    tessal_core::SeededRng rng(seed);
    gc::MapServices services;
    services.bus = &bus;
    services.clock = &clock;
    SimMap map(map_id, services, maps_dir.empty() ? std::filesystem::path{} : std::filesystem::path(maps_dir));
    map.id = std::int64_t{2};
    auto planner =
        std::make_shared<gc::RoutePlanner>(map, clock, std::make_shared<gc::FixedCostMeter>(search_cost));

    std::vector<tessal::utils::Subscription> subscriptions;
    // The handlers capture the topic as a pointer, which stays valid after the loop because it
    // points to a string literal. Subscribing before players and zombies are added lets the trace
    // show what is published while they are placed.
    for (const char* topic : {"server.zombie_attack", "server.zombie_damaged", "server.moved_object"}) {
      if (quiet_moves && std::string(topic) == "server.moved_object") continue;
      subscriptions.emplace_back(bus, topic, [&now, topic](const tessal::utils::Kwargs& kw) {
        std::printf("%8.3f topic %s%s\n", now, topic, kwargs_text(kw).c_str());
      });
    }

    // Finds players by name for the walks and noises below. When a name is given twice, both
    // players stand on the map but the name leads to the later one.
    std::map<std::string, std::shared_ptr<gc::Player>> players;
    for (const std::string& spec : player_specs) {
      const auto parts = split(spec, ':');
      if (parts.size() != 2) throw CLI::ValidationError("--player", "expected NAME:X,Z, got " + spec);
      const Point p = parse_point(parts[1]);
      auto participant = std::make_shared<SilentParticipant>();
      participant->set_nickname(parts[0]);
      auto player = std::make_shared<gc::Player>(parts[0], Position{p.x, 0.0, p.z});
      participant->player = player;
      map.players.push_back(participant);
      map.add_entity(player);
      players[parts[0]] = player;
    }
    std::vector<Walk> walks;
    for (const std::string& spec : walk_specs) {
      const auto at = split(spec, '@');
      // Without exactly one '@' the parts stay empty, so the next check refuses both a missing
      // time and a malformed head. It also refuses unknown players, which lets the tick loop look
      // up a walker without testing for null.
      const auto parts = at.size() == 2 ? split(at[0], ':') : std::vector<std::string>{};
      if (parts.size() != 2 || !players.count(parts[0])) throw CLI::ValidationError("--walk", "bad walk " + spec);
      walks.push_back(Walk{parts[0], parse_point(parts[1]), parse_seconds(at[1])});
    }
    std::vector<Noise> noises;
    for (const std::string& spec : noise_specs) {
      const auto at = split(spec, '@');
      const auto head = at.size() == 2 ? split(at[0], ':') : std::vector<std::string>{};
      if (head.size() != 2) throw CLI::ValidationError("--noise", "bad noise " + spec);
      // For "shot:3,4@2:0.5:ann" the head is "shot" and "3,4", and the tail is "2", "0.5" and
      // "ann". With an empty tail, at(0) throws instead of reading past the end.
      const auto tail = split(at[1], ':');
      Noise noise{head[0], parse_point(head[1]), parse_seconds(tail.at(0)), 1.0, {}};
      if (tail.size() > 1) noise.intensity = std::stod(tail[1]);
      if (tail.size() > 2) noise.source = tail[2];
      // The intensity must be a finite number above zero; the negated comparison also catches NaN.
      if (!(noise.intensity > 0) || !std::isfinite(noise.intensity)) {
        throw CLI::ValidationError("--noise", "bad intensity in " + spec);
      }
      noises.push_back(noise);
    }

    // All agents share one clock, generator, bus and planner. The order of the zombie options
    // therefore belongs to what makes a trace repeatable: it fixes the order in which agents draw
    // random numbers and ask for routes.
    gc::ZombieAIServices ai_services;
    ai_services.context.clock = &clock;
    ai_services.context.rng = &rng;
    ai_services.bus = &bus;
    ai_services.planner = planner;
    std::vector<std::shared_ptr<gc::ZombieAI>> agents;
    int counter = 0;
    for (const std::string& spec : zombie_specs) {
      const Point p = parse_point(spec);
      // Names count up from zombie_1 in the order of the options; these are the names seen in the
      // trace.
      auto zombie = gc::make_zombie_record("zombie_" + std::to_string(++counter), {p.x, 0.0, p.z}, 100, &map);
      agents.push_back(gc::create_zombie_ai(zombie, {}, ai_services));
      map.add_entity(zombie);
    }

    // Runs parallel to agents by index, so neither vector may be reordered or shortened during the
    // run. Starting from the state after creation makes the first printed line a real change.
    std::vector<gc::ZombieState> last_state;
    for (const auto& agent : agents) last_state.push_back(agent->zombie_state());

    for (int tick = 1; tick <= ticks; ++tick) {
      clock.advance(kStep);
      // Multiplying the tick number instead of adding up steps keeps rounding errors from building
      // up: tick 600 prints as 10.000.
      now = tick * kStep;
      for (const Noise& noise : noises) {
        // A noise goes off on the tick less than half a step from its time, so at most one tick
        // matches. A noise at 2.005 s goes off on tick 120, at 2.000 s, because 0.005 is below
        // 1/120 (about 0.0083). Noises and walks come before the agents, which thus act on this
        // tick's sounds and positions.
        if (std::fabs(noise.second - now) < kStep / 2) {
          tessal::maps::EntityPtr source;
          // An empty or unknown name leaves the source null, and the noise is sent without one.
          if (auto it = players.find(noise.source); it != players.end()) source = it->second;
          std::printf("%8.3f noise %s at (%.3f, %.3f) intensity %.3f\n", now, noise.type.c_str(), noise.at.x,
                      noise.at.z, noise.intensity);
          gc::emit_match_noise(map, gc::HeardNoise{{noise.at.x, 0.0, noise.at.z}, noise.type, noise.intensity, source},
                               kNoiseSeconds);
        }
      }
      for (const Walk& walk : walks) {
        if (now < walk.from_second) continue;
        auto& player = players[walk.player];
        const double dx = walk.to.x - player->position.x;
        const double dz = walk.to.z - player->position.z;
        const double distance = std::hypot(dx, dz);
        const double step = kWalkSpeed * kStep;
        // Within one step of the goal the player lands exactly on it, which prevents overshooting
        // and a division by zero once he has arrived. Farther away the step is split along the
        // direction: with dx 3 and dz 4 the distance is 5, so x changes by 0.6 of a step and z by
        // 0.8.
        const Position next = distance <= step ? Position{walk.to.x, 0.0, walk.to.z}
                                               : Position{player->position.x + dx / distance * step, 0.0,
                                                          player->position.z + dz / distance * step};
        map.update_entity_position(player, next);
      }
      // Called once a tick and before the agents, whose updates all draw on this one planner.
      planner->begin_tick();
      for (std::size_t i = 0; i < agents.size(); ++i) {
        const auto entity = agents[i]->entity();
        // A zombie that is gone, inactive or off the map is passed over, but its agent keeps its
        // place so that the indices still match last_state.
        if (!entity || !entity->active || entity->map == nullptr) continue;
        agents[i]->update(kStep);
        const gc::ZombieState state = agents[i]->zombie_state();
        // States are compared only after the whole update, so several changes within one update
        // show as a single line from the first state to the last.
        if (state != last_state[i]) {
          const Position at = entity->get_position();
          std::printf("%8.3f state %s %s -> %s at (%.3f, %.3f)\n", now, entity->name.c_str(),
                      gc::zombie_state_text(last_state[i]).c_str(), gc::zombie_state_text(state).c_str(), at.x,
                      at.z);
          last_state[i] = state;
        }
      }
    }

    for (const auto& agent : agents) {
      // An agent whose entity no longer exists gets no final line.
      if (const auto entity = agent->entity()) {
        std::printf("final %s %s at (%.3f, %.3f) health %lld\n", entity->name.c_str(),
                    gc::zombie_state_text(agent->zombie_state()).c_str(), entity->position.x, entity->position.z,
                    static_cast<long long>(agent->health));
      }
    }
    const auto stats = planner->stats();
    std::printf(
        "routes searches=%llu cache_hits=%llu deferred=%llu refused_questions=%llu max_tick_spent_ms=%.3f "
        "queue=%zu max_queue=%zu uncollected=%zu cache=%zu/%zu\n",
        static_cast<unsigned long long>(stats.searches), static_cast<unsigned long long>(stats.cache_hits),
        static_cast<unsigned long long>(stats.deferred), static_cast<unsigned long long>(stats.refused_questions),
        stats.max_tick_spent * 1000.0, stats.queue_size, stats.max_queue_size, stats.uncollected,
        map.path_cache().size(), map.path_cache().capacity());
  } catch (const std::exception& e) {
    // Malformed player, walk, noise and zombie options end here too, since they are parsed inside
    // the try block.
    std::fprintf(stderr, "zsim: %s\n", e.what());
    return 1;
  }
  return 0;
}
