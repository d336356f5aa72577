// Surround, flanking and swarm: the tactics for a horde closing on players.
//
// Surround rings the horde round a player it outnumbers; flanking splits it
// into up to three groups, each sent to a point 12 units off the target on
// its own side (a member following the horde walks to its point while
// flanking is applied); swarm clusters tight and makes every member that is
// not injured pursue at 1.2 x its own sprint speed (none is cut off in the
// middle of an attack). The flank points, the raised speed and the swarming
// last one manager update: the manager undoes them before the next
// application, so they end as soon as another tactic is current.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/game_components/zombie_tactics.hpp"

namespace game_server::game_components {

using tessal::maps::EntityPtr;
using tessal::maps::Position;

namespace {

// Surround scores by how many zombies there are per player.
constexpr double kOutnumberedThrice = 3.0;
constexpr double kOutnumberedTwice = 2.0;
constexpr double kMatched = 1.0;

}  // namespace

// ---- Surround ----------------------------------------------------------------------

double SurroundTargetTactic::evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) {
  (void)horde;
  if (zombies.size() < 3 || players.empty()) return 0.0;
  const EntityPtr first = zombies.front()->entity();
  if (!first || first->map == nullptr) return 0.0;
  // Dead players count: the ratio is of the horde's whole target list.
  const double ratio = static_cast<double>(zombies.size()) / static_cast<double>(std::max<std::size_t>(1, players.size()));
  if (ratio >= kOutnumberedThrice) return 0.9;
  if (ratio >= kOutnumberedTwice) return 0.7;
  if (ratio >= kMatched) return 0.5;
  return 0.3;
}

void SurroundTargetTactic::apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players,
                                 double dt) {
  (void)zombies;
  (void)dt;
  horde.formation = HordeFormation::CIRCLE;
  horde.dispersion_radius = kRingRadius;
  if (!horde.primary() && !players.empty()) {
    if (EntityPtr first = first_live_player(players)) horde.primary_target = first;
  }
}

// ---- Flanking ----------------------------------------------------------------------

double FlankingTactic::evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) {
  (void)horde;
  if (zombies.size() < 4 || players.empty()) return 0.0;
  const EntityPtr first = zombies.front()->entity();
  return first && first->map != nullptr ? 0.6 : 0.3;
}

void FlankingTactic::apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players, double dt) {
  (void)dt;
  if (players.empty() || zombies.empty()) return;
  EntityPtr target = horde.primary();
  if (!target) {
    target = first_live_player(players);
    if (target) horde.primary_target = target;
  }
  if (!target) return;
  const Position t = target->get_position();
  const std::size_t group_count = std::min(kMaxGroups, zombies.size());
  const std::size_t group_size = zombies.size() / group_count;
  for (std::size_t i = 0; i < zombies.size(); ++i) {
    const std::size_t group = i / group_size;
    // Every member takes its draw, also one that is skipped below, so the
    // draws do not depend on which members are on the map.
    const double angle = static_cast<double>(group) / static_cast<double>(group_count) * 2.0 * std::numbers::pi +
                         horde.rng().uniform(-kAngleJitter, kAngleJitter);
    const EntityPtr entity = zombies[i]->entity();
    if (!entity || entity->map == nullptr) continue;
    horde.set_temp_target_position(*zombies[i], Position{t.x + std::cos(angle) * kFlankingDistance, t.y,
                                                         t.z + std::sin(angle) * kFlankingDistance});
  }
}

// ---- Swarm -------------------------------------------------------------------------

double SwarmTactic::evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) {
  if (players.empty() || zombies.size() < 2) return 0.0;
  const EntityPtr first = zombies.front()->entity();
  if (!first || first->map == nullptr) return 0.3;
  double min_distance = std::numeric_limits<double>::infinity();
  for (ZombieAI* zombie : zombies) {
    const EntityPtr entity = zombie->entity();
    if (!entity) continue;
    for (const EntityPtr& player : players) {
      if (!entity_is_alive(*player)) continue;
      min_distance = std::min(min_distance, member_distance(horde, *entity, player->get_position()));
    }
  }
  if (min_distance <= activation_distance) return 0.9;
  return std::max(0.0, 1.0 - min_distance / (activation_distance * 2.0));
}

void SwarmTactic::apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players, double dt) {
  (void)players;
  (void)dt;
  horde.formation = HordeFormation::CLUSTER;
  horde.dispersion_radius = kClusterRadius;
  // The members' own hunting orders pursue too while the horde swarms, so
  // the two never hand a member back and forth; an attack under way is seen
  // through (the order withholds the switch).
  horde.set_swarming();
  for (ZombieAI* zombie : zombies) {
    if (zombie->zombie_state() == ZombieState::INJURED) continue;
    horde.order(*zombie, ZombieState::PURSUING);
    horde.raise_sprint_speed(*zombie, kSprintFactor);
  }
}

}  // namespace game_server::game_components
