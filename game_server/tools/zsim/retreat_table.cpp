// zsim's retreat table (see retreat_table.hpp).
#include "game_server/tools/zsim/retreat_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_server/config.hpp"
#include "game_server/game_components/player.hpp"
#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/game_components/zombie_tactics.hpp"
#include "game_server/tools/zsim/sim_support.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace zsim {
namespace {

namespace gc = game_server::game_components;
using tessal::maps::Position;

// The horde: this many members of this capacity (depleted), within this of
// its first member's place.
constexpr std::size_t kMembers = 3;
constexpr std::size_t kCapacity = 10;
// The offset is drawn for x and z separately, so a member can stand up to about 2.83 from the
// first one, at the corner of the square.
constexpr double kMemberSpread = 2.0;
// Players stand this far (straight) from the first member.
constexpr double kNearestPlayer = 10.5;
// The upper bound is measured from the first member alone, while the lower one is tested against
// every member of the horde.
constexpr double kFarthestPlayer = 25.0;
constexpr int kMostPlayers = 4;
// Draws of a random place before a case is given up as unplaceable.
constexpr int kPlacementTries = 200;
// The retreat runs its regroup time; the table watches a second beyond.
constexpr double kWatchBeyond = 1.0;
// Nearer than this counts as nearer (rounding).
constexpr double kNearerTolerance = 1e-9;

double ground(const Position& a, const Position& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Totals over all cases. The member counts take each member at most once per case, however many
// ticks or players it came nearer for, so they compare directly with `sent`.
struct Table {
  int cases = 0;
  int unplaceable = 0;
  int retreats = 0;      // retreats that found a point
  int unreachable = 0;   // points no route from the horde reaches
  int sent = 0;          // members sent back
  int ever_nearer = 0;   // members nearer a player at some tick while falling back
  int ended_nearer = 0;  // members nearer a player where they stopped falling back
  double worst = 0.0;    // the most a member came nearer
};

// One case on a fresh map; adds to the table, prints a line when it is faulty.
void run_case(int number, tessal_core::Rng& draw, std::uint64_t seed, const std::string& maps_dir,
              double search_cost, Table& table) {
  // Bus, clock and rng are declared before the map, planner and agents that are handed their
  // addresses, so they are destroyed after them.
  tessal::utils::TopicBus bus;
  tessal_core::FakeClock clock(1000.0, 1.7e9);
  // The zombies get their own generator, so what they draw while running never shifts the
  // placements of later cases. Seed 7, case 3 gives 700021 + 3 = 700024.
  tessal_core::SeededRng rng(seed * 100003u + static_cast<std::uint64_t>(number));
  gc::MapServices services;
  services.bus = &bus;
  services.clock = &clock;
  SimMap map("vrl", services, maps_dir.empty() ? std::filesystem::path{} : std::filesystem::path(maps_dir));
  map.id = std::int64_t{2};
  // Doors open before any place is drawn, so the route searches that accept a placement see the
  // same map the retreat runs on.
  for (const char* area : {"screen_one", "screen_two"}) open_doors_to(map, area);
  auto planner =
      std::make_shared<gc::RoutePlanner>(map, clock, std::make_shared<gc::FixedCostMeter>(search_cost));
  // Counted before placement, so `cases` includes the unplaceable ones.
  ++table.cases;

  // Rejection sampling over the whole map. `fits` runs only on walkable places, which keeps its
  // route searches off points that would be dropped anyway; empty after kPlacementTries misses.
  auto random_place = [&](auto&& fits) -> std::optional<Position> {
    for (int i = 0; i < kPlacementTries; ++i) {
      const Position at{draw.uniform(0.0, map.width()), 0.0, draw.uniform(0.0, map.height())};
      if (map.is_valid_player_position(at) && fits(at)) return at;
    }
    return std::nullopt;
  };
  const auto first = random_place([](const Position&) { return true; });
  if (!first) {
    ++table.unplaceable;
    return;
  }
  std::vector<Position> members{*first};
  // The tries are shared by all remaining members, not given to each.
  for (int i = 0; i < kPlacementTries && members.size() < kMembers; ++i) {
    const Position at{first->x + draw.uniform(-kMemberSpread, kMemberSpread), 0.0,
                      first->z + draw.uniform(-kMemberSpread, kMemberSpread)};
    // The route test drops a place that is close in a straight line but has no way to it from the
    // first member, such as one across a wall.
    if (map.is_valid_player_position(at) && !gc::RoutePlanner::search(map, *first, at).empty())
      members.push_back(at);
  }
  // A first place with no room round it (a window's gap): no horde here.
  if (members.size() < kMembers) {
    ++table.unplaceable;
    return;
  }
  const int player_count = static_cast<int>(draw.randint(1, kMostPlayers));
  std::vector<std::shared_ptr<gc::Player>> players;
  for (int i = 0; i < player_count; ++i) {
    // A player must be far enough from every member, near enough to the first, and have a route
    // from it. One standing 12 from the first member but 10.2 from another is refused.
    const auto at = random_place([&](const Position& p) {
      double nearest = std::numeric_limits<double>::infinity();
      for (const Position& m : members) nearest = std::min(nearest, ground(m, p));
      return nearest >= kNearestPlayer && ground(*first, p) <= kFarthestPlayer &&
             !gc::RoutePlanner::search(map, *first, p).empty();
    });
    // Players already placed stay, so the case runs with fewer than drawn; only a case with none
    // at all is unplaceable.
    if (!at) break;
    auto participant = std::make_shared<SilentParticipant>();
    participant->set_nickname("p" + std::to_string(i + 1));
    auto player = std::make_shared<gc::Player>(participant->display_name(), *at);
    participant->player = player;
    map.players.push_back(participant);
    map.add_entity(player);
    players.push_back(player);
  }
  if (players.empty()) {
    ++table.unplaceable;
    return;
  }

  gc::ZombieAIServices ai_services;
  ai_services.context.clock = &clock;
  ai_services.context.rng = &rng;
  ai_services.bus = &bus;
  ai_services.planner = planner;
  gc::HordeIdCounter ids;
  gc::HordeSettings settings;
  settings.max_size = kCapacity;
  auto horde = gc::create_zombie_horde(settings, &rng, &ids);
  // Same order as `members`, so agents.front() is the zombie at `first`. The vector also keeps the
  // agents alive while the maps below use their addresses as keys.
  std::vector<std::shared_ptr<gc::ZombieAI>> agents;
  for (std::size_t i = 0; i < members.size(); ++i) {
    auto zombie = gc::make_zombie_record("zombie_" + std::to_string(i + 1), members[i], 100, &map);
    auto agent = gc::create_zombie_ai(zombie, {}, ai_services);
    map.add_entity(zombie);
    horde->add_zombie(*agent);
    agents.push_back(agent);
  }
  gc::TacticsManager manager;
  // With the manager's own tactics cleared, the retreat is the one at front(). The manager owns
  // it; `retreat` only looks at its state and is valid as long as the manager keeps it.
  manager.tactics.clear();
  manager.add_tactic(std::make_unique<gc::RetreatAndRegroup>());
  const auto* retreat = dynamic_cast<const gc::RetreatAndRegroup*>(manager.tactics.front().get());

  // The place a member stood just before its first step back: the fixed baseline that every later
  // distance is compared with.
  std::map<const gc::ZombieAI*, Position> sent_from;
  std::map<const gc::ZombieAI*, Position> last_fell_back_at;
  // The most each member came nearer to some player. An entry exists only above the tolerance, so
  // the map's size is the number of members that came nearer.
  std::map<const gc::ZombieAI*, double> nearer_by;
  std::optional<Position> point;
  bool unreachable = false;
  // Cut to whole ticks; a regroup time of 10 seconds gives about 660.
  const int ticks = static_cast<int>((retreat->regroup_duration + kWatchBeyond) / kStep);
  for (int tick = 1; tick <= ticks; ++tick) {
    // The order within a tick matters: time moves first, then the horde and its tactic decide, and
    // only then do the agents step, so positions read between the last two are those the order was
    // given at.
    clock.advance(kStep);
    planner->begin_tick();
    horde->update(kStep);
    manager.update(*horde, kStep);
    // Only the first point of a case is kept, and it stays after the tactic drops its own. Its
    // route is searched from the first member's place before anyone steps in this tick.
    if (!point && retreat->retreat_position) {
      point = retreat->retreat_position;
      unreachable = gc::RoutePlanner::search(map, agents.front()->entity()->get_position(), *point).empty();
    }
    // Where each member stood when the tactics sent it, before its first
    // step back.
    std::map<const gc::ZombieAI*, Position> before_step;
    for (const auto& agent : agents) {
      const auto entity = agent->entity();
      if (entity) before_step[agent.get()] = entity->get_position();
      if (entity && entity->active && entity->map != nullptr) agent->update(kStep);
    }
    const bool running = retreat->is_retreating;
    // A second pass, after all agents have stepped, so each tick is measured on settled positions.
    for (const auto& agent : agents) {
      const auto entity = agent->entity();
      // A member counts as falling back only while the tactic runs, the horde retreats that
      // member, and it is in the horde-following state. One that has turned to something else is
      // not measured.
      if (!entity) continue;
      const bool falling_back =
          running && horde->retreats(*agent) && agent->zombie_state() == gc::ZombieState::FOLLOWING_HORDE;
      // try_emplace keeps the first place: a member that breaks off and falls back again is still
      // measured from where it was first sent.
      if (falling_back) sent_from.try_emplace(agent.get(), before_step[agent.get()]);
      const auto from = sent_from.find(agent.get());
      if (from == sent_from.end() || !falling_back) continue;
      // Overwritten on each tick of falling back, so the last value left is where the member
      // stopped.
      last_fell_back_at[agent.get()] = entity->get_position();
      for (const auto& player : players) {
        // Positive when nearer: sent from 12.0 away and now 11.4 away gives 0.6. Each player is
        // compared with itself, so running from one player towards another counts.
        const double came =
            ground(from->second, player->position) - ground(entity->get_position(), player->position);
        if (came > kNearerTolerance) nearer_by[agent.get()] = std::max(nearer_by[agent.get()], came);
      }
    }
  }
  if (point) {
    ++table.retreats;
    if (unreachable) ++table.unreachable;
  }
  table.sent += static_cast<int>(sent_from.size());
  int ended = 0;
  // The map is ordered by address, which can differ between runs; only a count comes out of it, so
  // the order does not show in the output.
  for (const auto& [agent, from] : sent_from) {
    // The entry exists for each member sent, since both maps are filled in the same tick.
    const Position at = last_fell_back_at[agent];
    for (const auto& player : players) {
      if (ground(from, player->position) - ground(at, player->position) > kNearerTolerance) {
        // One player is enough; stopping here keeps a member that ended nearer to two players from
        // counting twice.
        ++ended;
        break;
      }
    }
  }
  table.ended_nearer += ended;
  table.ever_nearer += static_cast<int>(nearer_by.size());
  for (const auto& [agent, by] : nearer_by) table.worst = std::max(table.worst, by);
  // While players stand still, a member that ended nearer was already nearer on its last tick of
  // falling back, so `ended` needs no test of its own here.
  if (!nearer_by.empty() || unreachable) {
    std::printf(
        "case %d: horde at (%.2f, %.2f), %zu players, point %s%s, %zu members nearer (most %.2f)\n", number,
        first->x, first->z, players.size(),
        point ? ("(" + std::to_string(point->x) + ", " + std::to_string(point->z) + ")").c_str() : "none",
        unreachable ? " unreachable" : "", nearer_by.size(),
        nearer_by.empty()
            ? 0.0
            : std::max_element(nearer_by.begin(), nearer_by.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
              })->second);
  }
}

}  // namespace

int run_retreat_table(std::uint64_t seed, int cases, const std::string& maps_dir, double search_cost) {
  // The cases' own lines only: a bite in a case is no news here.
  tessal_core::log::set_sinks({});
  game_server::config::install_for_tests(tessal::utils::Json::object());
  // One generator runs through all cases in turn, so a case's layout depends on those before it.
  // To repeat case 40, run at least 40 cases from the same seed; asking for more leaves the
  // earlier ones unchanged.
  tessal_core::SeededRng draw(seed);
  Table table;
  try {
    for (int i = 1; i <= cases; ++i) run_case(i, draw, seed, maps_dir, search_cost, table);
  } catch (const std::exception& e) {
    // An exception ends the whole table without a summary, with the same status as a failed check.
    std::fprintf(stderr, "zsim: %s\n", e.what());
    return 1;
  }
  std::printf(
      "summary cases=%d unplaceable=%d retreats=%d unreachable_points=%d members_sent=%d "
      "ever_nearer=%d ended_nearer=%d most_nearer=%.2f\n",
      table.cases, table.unplaceable, table.retreats, table.unreachable, table.sent, table.ever_nearer,
      table.ended_nearer, table.worst);
  // `ended_nearer` is reported but not checked. Both checks also hold when no horde retreated, as
  // the counts then stay zero.
  const bool never_nearer = table.ever_nearer == 0;
  const bool reachable = table.unreachable == 0;
  std::printf("check never-nearer: %s\n", never_nearer ? "ok" : "FAILED");
  std::printf("check points-reachable: %s\n", reachable ? "ok" : "FAILED");
  return never_nearer && reachable ? 0 : 1;
}

}  // namespace zsim
