// Retreat and regroup, and the injured members' tactic.
//
// A depleted horde (members at most 30 % of its capacity) or a weakened one
// (mean health fraction below 0.4) falls back to a point fixed when the
// retreat starts: 30 units from its centre straight away from the players'
// centre when that point lies on the map, may be walked to and takes the
// horde farther from the players; else the first such point found turning
// off that line and coming nearer, each clamped into the map. The horde
// clusters there and every member follows (none pursues or attacks) for 5 s
// of applied time; then the tactic is spent until an evaluation finds the
// horde strong again. The injured tactic sends injured members (health below 30 % of
// their maximum) fleeing; when some but not most are injured and players are
// near, the weakest third of them (at least one) charge as a distraction.
#include <algorithm>
#include <cmath>
#include <limits>

#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/game_components/zombie_tactics.hpp"
#include "tessal/maps/map2d.hpp"

namespace game_server::game_components {

using tessal::maps::EntityPtr;
using tessal::maps::Position;

namespace {

double health_fraction(const ZombieAI& zombie) {
  return static_cast<double>(zombie.health) / static_cast<double>(zombie.max_health);
}

bool is_depleted(const ZombieHorde& horde, const HordeMembers& zombies, double threshold) {
  return static_cast<double>(zombies.size()) <= static_cast<double>(horde.max_size) * threshold;
}

bool is_weakened(const HordeMembers& zombies) {
  double sum = 0.0;
  for (const ZombieAI* zombie : zombies) sum += health_fraction(*zombie);
  return sum / static_cast<double>(zombies.size()) < RetreatAndRegroup::kWeakenedHealth;
}

}  // namespace

// ---- Retreat and regroup ------------------------------------------------------------

double RetreatAndRegroup::evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) {
  (void)players;
  if (zombies.empty()) return 0.0;
  const bool depleted = is_depleted(horde, zombies, retreat_threshold);
  const bool weakened = is_weakened(zombies);
  if (!depleted && !weakened) has_retreated_since_recovery = false;
  if (is_retreating) return 0.9;
  if (has_retreated_since_recovery) return 0.0;
  if (depleted) return 0.8;
  if (weakened) return 0.7;
  return 0.0;
}

void RetreatAndRegroup::apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players,
                              double dt) {
  if (has_retreated_since_recovery && !is_retreating) return;
  if (!is_retreating) {
    start_retreat(horde, zombies, players);
    is_retreating = true;
    regroup_time = 0.0;
  }
  regroup_time += dt;
  horde.target_position = retreat_position;
  if (retreat_position) horde.set_retreat_point(*retreat_position);
  horde.formation = HordeFormation::CLUSTER;
  for (ZombieAI* zombie : zombies) {
    const ZombieState state = zombie->zombie_state();
    if (state == ZombieState::INJURED || state == ZombieState::ATTACKING) continue;
    zombie->change_state(ZombieState::FOLLOWING_HORDE);
  }
  if (regroup_time >= regroup_duration) {
    is_retreating = false;
    has_retreated_since_recovery = true;
    retreat_position.reset();
  }
}

void RetreatAndRegroup::start_retreat(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) {
  retreat_position = find_retreat_position(horde, zombies, players);
}

Position RetreatAndRegroup::find_retreat_position(ZombieHorde& horde, const HordeMembers& zombies,
                                                  const HordePlayers& players) const {
  const Position c = horde.center_position;
  const EntityPtr first = zombies.empty() ? nullptr : zombies.front()->entity();
  if (!first || first->map == nullptr || players.empty()) return c;
  tessal::maps::Map& map = *first->map;
  double px = 0.0;
  double pz = 0.0;
  for (const EntityPtr& player : players) {
    const Position p = player->get_position();
    px += p.x;
    pz += p.z;
  }
  px /= static_cast<double>(players.size());
  pz /= static_cast<double>(players.size());
  double dx = c.x - px;
  double dz = c.z - pz;
  const double length = std::sqrt(dx * dx + dz * dz);
  if (length > 0) {
    dx /= length;
    dz /= length;
  } else {
    dx = 1.0;  // the players all round the horde: any way out will do
    dz = 0.0;
  }
  auto nearest_player = [&](const Position& at) {
    double best = std::numeric_limits<double>::infinity();
    for (const EntityPtr& player : players)
      best = std::min(best, map.calculate_distance(at, player->get_position()));
    return best;
  };
  const double from_centre = nearest_player(c);
  const auto* ground = dynamic_cast<const tessal::maps::Map2D*>(&map);
  auto clamp = [&](Position p) {
    if (ground == nullptr) return p;
    p.x =
        std::clamp(p.x, kRetreatMapMargin, std::max(kRetreatMapMargin, ground->width() - kRetreatMapMargin));
    p.z =
        std::clamp(p.z, kRetreatMapMargin, std::max(kRetreatMapMargin, ground->height() - kRetreatMapMargin));
    return p;
  };
  for (const double share : kRetreatDistanceShares) {
    for (const double turn : kRetreatTurns) {
      const double cs = std::cos(turn);
      const double sn = std::sin(turn);
      const double wx = dx * cs - dz * sn;
      const double wz = dx * sn + dz * cs;
      const double distance = kRetreatDistance * share;
      const Position candidate = clamp(Position{c.x + distance * wx, c.y, c.z + distance * wz});
      if (!zombie_may_walk_to(map, candidate)) continue;
      if (nearest_player(candidate) < from_centre + kLeastRetreatGain) continue;
      return candidate;
    }
  }
  return c;
}

// ---- Injured members ------------------------------------------------------------------

double InjuredZombiesTactic::evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) {
  (void)horde;
  (void)players;
  if (zombies.empty()) return 0.0;
  std::size_t injured = 0;
  for (const ZombieAI* zombie : zombies) injured += health_fraction(*zombie) < health_threshold ? 1 : 0;
  const double share = static_cast<double>(injured) / static_cast<double>(zombies.size());
  if (share >= 0.5) return 0.9;
  if (share >= 0.3) return 0.7;
  if (share > 0) return 0.5;
  return 0.0;
}

void InjuredZombiesTactic::apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players,
                                 double dt) {
  (void)dt;
  std::vector<ZombieAI*> injured;
  for (ZombieAI* zombie : zombies) {
    if (health_fraction(*zombie) < health_threshold) injured.push_back(zombie);
  }
  if (injured.empty()) return;
  const bool most_injured = static_cast<double>(injured.size()) > 0.5 * static_cast<double>(zombies.size());
  if (most_injured && horde.leader != nullptr) {
    // A general retreat: each flees by its own injured behaviour.
    for (ZombieAI* zombie : injured) zombie->change_state(ZombieState::INJURED);
    return;
  }
  if (injured.size() >= 2 && !players.empty()) {
    std::stable_sort(injured.begin(), injured.end(),
                     [](const ZombieAI* a, const ZombieAI* b) { return a->health < b->health; });
    const std::size_t distraction = std::max<std::size_t>(1, injured.size() / 3);
    for (std::size_t i = 0; i < injured.size(); ++i) {
      injured[i]->change_state(i < distraction ? ZombieState::PURSUING : ZombieState::INJURED);
    }
    return;
  }
  for (ZombieAI* zombie : injured) zombie->change_state(ZombieState::INJURED);
}

}  // namespace game_server::game_components
