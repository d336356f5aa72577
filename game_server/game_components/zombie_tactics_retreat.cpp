// Retreat and regroup, and the injured members' tactic.
//
// A depleted horde (members at most 30 % of its capacity, once it has had a
// second member) or a weakened one (mean health fraction below 0.4) falls
// back to a point fixed when the retreat starts: 30 units from its centre
// straight away from the players' centre when that point may be walked to,
// a route from the horde reaches it and it takes the horde farther from the
// players; else the first such point found turning off that line and coming
// nearer, each pulled in from beyond the walls (a battle map's outer walls
// lie on its last grid lines). Only members that can get there fall back,
// each chosen when the retreat starts: one beyond the pursuit test's reach
// of every player, whose way there never comes within that reach (or its
// attack distance) of a player nor anywhere nearer a player than it stands
// (the horde's targets and every other live player of the match). The
// others keep hunting; a member whose target comes within that reach breaks
// off, and one whose next step would bring it nearer a player than where it
// was sent gives the retreat up. For 5 s of applied time the ones falling
// back follow the horde to the point (the others' formation stays round
// their target); then the tactic is spent until an evaluation finds the
// horde strong again. The injured tactic sends injured members (health below 30 %
// of their maximum) fleeing; when some but not most are injured and players
// are near, the weakest third of them (at least one) charge as a
// distraction. Neither cuts an attack under way (the horde's order).
#include <algorithm>
#include <cmath>
#include <limits>

#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/game_components/zombie_tactics.hpp"
#include "tessal/maps/map2d.hpp"

namespace game_server::game_components {

using tessal::maps::EntityPtr;
using tessal::maps::Position;

namespace {

// A way point this much nearer a player than the start still counts as no
// nearer (rounding where a route's corner lies on the start's circle).
constexpr double kWayTolerance = 1e-9;

double health_fraction(const ZombieAI& zombie) {
  return static_cast<double>(zombie.health) / static_cast<double>(zombie.max_health);
}

// A horde that has never had more than one member (a wave's first zombie,
// the first of a new horde) has lost nobody: it is not led away, it hunts.
bool is_depleted(const ZombieHorde& horde, const HordeMembers& zombies, double threshold) {
  if (horde.most_members <= 1) return false;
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
  horde.formation = HordeFormation::CLUSTER;
  if (retreat_position) {
    for (ZombieAI* zombie : zombies) {
      const EntityPtr entity = zombie->entity();
      const auto sent = std::find_if(retreating_members.begin(), retreating_members.end(),
                                     [&](const Retreater& r) { return entity && r.member.get() == entity; });
      if (!entity || sent == retreating_members.end()) continue;
      // A member whose own target came within the pursuit test's reach has
      // broken off, and one whose next step would have brought it nearer a
      // player has given the retreat up: each keeps hunting for the rest of
      // this retreat.
      if (horde.is_committed(*zombie) || horde.gave_up_retreat(*zombie)) {
        retreating_members.erase(sent);
        continue;
      }
      horde.retreat_member(*zombie, *retreat_position, sent->from);
      const ZombieState state = zombie->zombie_state();
      if (state == ZombieState::INJURED || state == ZombieState::ATTACKING) continue;
      horde.order(*zombie, ZombieState::FOLLOWING_HORDE);
    }
  }
  if (regroup_time >= regroup_duration) {
    is_retreating = false;
    has_retreated_since_recovery = true;
    retreat_position.reset();
    retreating_members.clear();
  }
}

void RetreatAndRegroup::start_retreat(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) {
  retreating_members.clear();
  horde.forget_given_up_retreats();
  retreat_position = search_retreat_point(horde, zombies, players);
  if (!retreat_position) return;  // nowhere to go: a retreat in name only, every member keeps hunting
  for (ZombieAI* zombie : zombies) {
    if (may_retreat(horde, *zombie, *retreat_position, players)) {
      const EntityPtr entity = zombie->entity();
      retreating_members.push_back(Retreater{entity, entity->get_position()});
    }
  }
}

bool RetreatAndRegroup::may_retreat(ZombieHorde& horde, ZombieAI& zombie, const Position& point,
                                    const HordePlayers& targets) {
  const EntityPtr entity = zombie.entity();
  if (!entity || entity->map == nullptr || horde.is_committed(zombie)) return false;
  // Every player counts, the ones the horde has not seen too.
  HordePlayers players = horde.retreat_players(zombie);
  for (const EntityPtr& target : targets) {
    if (std::find(players.begin(), players.end(), target) == players.end()) players.push_back(target);
  }
  const ZombieState state = zombie.zombie_state();
  if (state == ZombieState::INJURED || state == ZombieState::ATTACKING) return false;
  tessal::maps::Map& map = *entity->map;
  const Position here = entity->get_position();
  auto nearest_player = [&](const Position& at) {
    double best = std::numeric_limits<double>::infinity();
    for (const EntityPtr& player : players)
      best = std::min(best, map.calculate_distance(at, player->get_position()));
    return best;
  };
  // Within the pursuit test's reach of a player (its target, or the one it
  // will be given) it would break off at once: it keeps hunting.
  const double from_here = nearest_player(here);
  if (from_here < horde.pursuit_commit_distance) return false;
  const std::optional<Route> route = zombie.ask_route(here, point);
  if (!route || route->empty()) return false;
  // The way as walked: from where it stands through the route's corners
  // (the follower heads for the second at once: the first is where the
  // route begins, on the start's own cell) to the point itself.
  std::vector<tessal::maps::Point2D> way{{here.x, here.z}};
  for (std::size_t i = 1; i < route->size(); ++i) way.push_back({(*route)[i].x, (*route)[i].z});
  way.push_back({point.x, point.z});
  // Nowhere on it within its reach of a player, nor within the pursuit
  // test's reach: there it would break off and go for that player, and the
  // retreat would have led it in. Nor anywhere on it nearer a player than
  // where it stands: a retreat that runs its time out halfway leaves the
  // member wherever it then is, so every point of the way counts, not only
  // the end.
  const double clearance = std::max(zombie.attack_distance, horde.pursuit_commit_distance);
  for (const EntityPtr& player : players) {
    const Position p = player->get_position();
    const double from_start = std::hypot(here.x - p.x, here.z - p.z);
    for (std::size_t i = 1; i < way.size(); ++i) {
      const tessal::maps::Point2D c =
          tessal::maps::Map2D::closest_point_on_line({p.x, p.z}, way[i - 1], way[i]);
      const double d = std::hypot(c.x - p.x, c.y - p.z);
      if (d < clearance || d < from_start - kWayTolerance) return false;
    }
  }
  return true;
}

Position RetreatAndRegroup::find_retreat_position(ZombieHorde& horde, const HordeMembers& zombies,
                                                  const HordePlayers& players) const {
  return search_retreat_point(horde, zombies, players).value_or(horde.center_position);
}

std::optional<Position> RetreatAndRegroup::search_retreat_point(ZombieHorde& horde,
                                                                const HordeMembers& zombies,
                                                                const HordePlayers& players) const {
  const Position c = horde.center_position;
  const EntityPtr first = zombies.empty() ? nullptr : zombies.front()->entity();
  if (!first || first->map == nullptr || players.empty()) return std::nullopt;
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
  auto* ground = dynamic_cast<tessal::maps::Map2D*>(&map);
  const Position from = first->get_position();
  int route_tries = 0;
  // Only a point the horde can walk to by a route: the map also calls
  // places in a window's gap, and just beyond an outer wall, valid.
  auto reachable = [&](const Position& at) {
    ++route_tries;
    const Route route = ground != nullptr ? RoutePlanner::search(*ground, from, at) : map.find_path(from, at);
    return !route.empty();
  };
  // Into the map, then back toward the centre until a zombie may stand
  // there: the map's edge lines may be walls themselves.
  auto pull_in = [&](Position p) -> std::optional<Position> {
    if (ground != nullptr) {
      p.x = std::clamp(p.x, 0.0, ground->width());
      p.z = std::clamp(p.z, 0.0, ground->height());
    }
    const double span = std::hypot(p.x - c.x, p.z - c.z);
    for (double back = 0.0; back < span; back += kRetreatPullStep) {
      const double share = span > 0 ? (span - back) / span : 0.0;
      const Position at{c.x + (p.x - c.x) * share, c.y, c.z + (p.z - c.z) * share};
      if (zombie_may_walk_to(map, at)) return at;
    }
    return std::nullopt;
  };
  for (const double share : kRetreatDistanceShares) {
    for (const double turn : kRetreatTurns) {
      const double cs = std::cos(turn);
      const double sn = std::sin(turn);
      const double wx = dx * cs - dz * sn;
      const double wz = dx * sn + dz * cs;
      const double distance = kRetreatDistance * share;
      const std::optional<Position> candidate =
          pull_in(Position{c.x + distance * wx, c.y, c.z + distance * wz});
      if (!candidate) continue;
      if (nearest_player(*candidate) < from_centre + kLeastRetreatGain) continue;
      if (route_tries >= kRetreatRouteTries) return std::nullopt;
      if (!reachable(*candidate)) continue;
      return candidate;
    }
  }
  return std::nullopt;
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
    for (ZombieAI* zombie : injured) horde.order(*zombie, ZombieState::INJURED);
    return;
  }
  if (injured.size() >= 2 && !players.empty()) {
    std::stable_sort(injured.begin(), injured.end(),
                     [](const ZombieAI* a, const ZombieAI* b) { return a->health < b->health; });
    const std::size_t distraction = std::max<std::size_t>(1, injured.size() / 3);
    for (std::size_t i = 0; i < injured.size(); ++i) {
      horde.order(*injured[i], i < distraction ? ZombieState::PURSUING : ZombieState::INJURED);
    }
    return;
  }
  for (ZombieAI* zombie : injured) horde.order(*zombie, ZombieState::INJURED);
}

}  // namespace game_server::game_components
