// Ambush: a horde whose players are all far lays points round where the
// first player stands, scatters there and waits.
//
// The only group tactic with state of its own: once applied it stays laid
// (is_ambushing) until an evaluation finds a player within
// min_distance_to_activate of a member, whether or not the ambush is the
// current tactic. While applied it holds the horde SCATTERED and AMBUSHING
// with its target position on the mean of the points. Player records carry
// no heading, so the points are laid round the player's own position.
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

// The nearest distance between a member with a record and any player, dead
// ones included; infinity when nothing was measured.
double nearest_distance(const ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) {
  double nearest = std::numeric_limits<double>::infinity();
  for (ZombieAI* zombie : zombies) {
    const EntityPtr entity = zombie->entity();
    if (!entity) continue;
    for (const EntityPtr& player : players) {
      nearest = std::min(nearest, member_distance(horde, *entity, player->get_position()));
    }
  }
  return nearest;
}

bool first_member_on_map(const HordeMembers& zombies) {
  const EntityPtr first = zombies.empty() ? nullptr : zombies.front()->entity();
  return first && first->map != nullptr;
}

}  // namespace

double AmbushTactic::evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) {
  if (!is_ambushing) {
    if (players.empty() || zombies.size() < 3) return 0.0;
    if (!first_member_on_map(zombies)) return 0.0;
    return nearest_distance(horde, zombies, players) < kOfferDistance ? 0.0 : 0.6;
  }
  if (players.empty() || zombies.empty()) return 0.0;
  if (!first_member_on_map(zombies)) return 0.0;
  if (nearest_distance(horde, zombies, players) <= min_distance_to_activate) {
    is_ambushing = false;
    return 0.0;
  }
  return 0.9;
}

void AmbushTactic::apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players, double dt) {
  (void)dt;
  horde.formation = HordeFormation::SCATTERED;
  horde.mode = HordeMode::AMBUSHING;
  if (!is_ambushing) {
    setup_ambush_positions(horde, zombies, players);
    is_ambushing = true;
  }
  if (!ambush_positions.empty()) {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    for (const Position& p : ambush_positions) {
      x += p.x;
      y += p.y;
      z += p.z;
    }
    const double n = static_cast<double>(ambush_positions.size());
    horde.target_position = Position{x / n, y / n, z / n};
  }
}

void AmbushTactic::setup_ambush_positions(ZombieHorde& horde, const HordeMembers& zombies,
                                          const HordePlayers& players) {
  if (players.empty() || zombies.empty()) return;
  if (!first_member_on_map(zombies)) return;
  const Position center = players.front()->get_position();
  ambush_positions.clear();
  const double n = static_cast<double>(zombies.size());
  for (std::size_t i = 0; i < zombies.size(); ++i) {
    const double angle = static_cast<double>(i) / n * 2.0 * std::numbers::pi;
    const double distance = horde.rng().uniform(kPointNear, kPointFar);  // one draw per point
    ambush_positions.push_back(
        Position{center.x + std::cos(angle) * distance, center.y, center.z + std::sin(angle) * distance});
  }
}

}  // namespace game_server::game_components
