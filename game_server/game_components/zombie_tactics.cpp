// The tactics manager: selection, the per-tick cycle and the five targeting
// rules. The tactics themselves live in zombie_tactics_*.cpp.
#include "game_server/game_components/zombie_tactics.hpp"

#include <algorithm>
#include <limits>

#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_horde.hpp"

namespace game_server::game_components {

using tessal::maps::EntityPtr;
using tessal::maps::Position;

namespace {

// A player without a health record counts as unhurt.
constexpr int kAssumedPlayerHealth = 100;

// The pointer form of dynamic_cast gives null instead of throwing, so other kinds of entity are
// accepted and rank behind a player with, say, 40 health.
int player_health(const tessal::maps::Entity& player) {
  const auto* living = dynamic_cast<const tessal::maps::LivingEntity*>(&player);
  return living != nullptr ? living->health : kAssumedPlayerHealth;
}

// Keeps the order of the input, on which divide_and_conquer builds its assignment. The entries
// must not be null, since each one is dereferenced.
HordePlayers live_players(const HordePlayers& players) {
  HordePlayers alive;
  for (const EntityPtr& player : players) {
    if (entity_is_alive(*player)) alive.push_back(player);
  }
  return alive;
}

void target_every_member(ZombieHorde& horde, const EntityPtr& player) {
  for (ZombieAI* member : horde.zombies) member->target = player;
}

}  // namespace

// The factor scales a tactic's own score, so priority alone does not decide: a CRITICAL tactic
// scoring 0.5 gets 1.5 and beats a HIGH one scoring 0.7, which gets 1.4.
double tactic_priority_multiplier(TacticPriority priority) {
  switch (priority) {
    case TacticPriority::LOW: return 1.0;
    case TacticPriority::MEDIUM: return 1.5;
    case TacticPriority::HIGH: return 2.0;
    case TacticPriority::CRITICAL: return 3.0;
  }
  return 1.0;
}

EntityPtr first_live_player(const HordePlayers& players) {
  for (const EntityPtr& player : players) {
    if (entity_is_alive(*player)) return player;
  }
  return nullptr;
}

double member_distance(const ZombieHorde& horde, const tessal::maps::Entity& member, const Position& point) {
  // There is no fallback distance: a member without a map raises an error, which callers have to
  // expect.
  if (member.map == nullptr) {
    throw HordeTacticError("Horde " + horde.id + ": member " + member.name +
                           " is on no map, so its distance cannot be measured");
  }
  return member.map->calculate_distance(member.get_position(), point);
}

// ---- The manager -------------------------------------------------------------------

TacticsManager::TacticsManager() {
  // The order matters for ties: select_best_tactic keeps the earlier of two equal scores.
  tactics.push_back(std::make_unique<SurroundTargetTactic>());
  tactics.push_back(std::make_unique<FlankingTactic>());
  tactics.push_back(std::make_unique<SwarmTactic>());
  tactics.push_back(std::make_unique<AmbushTactic>());
  tactics.push_back(std::make_unique<RetreatAndRegroup>());
  tactics.push_back(std::make_unique<InjuredZombiesTactic>());
}

std::shared_ptr<TacticsManager> create_tactics_manager() { return std::make_shared<TacticsManager>(); }

void TacticsManager::add_tactic(std::unique_ptr<Tactic> tactic) {
  // Null is dropped here because the selection loop dereferences every entry. Adding a tactic
  // later leaves current_tactic valid, as it points to the tactic itself and not into the list.
  if (tactic) tactics.push_back(std::move(tactic));
}

void TacticsManager::update(ZombieHorde& horde, double dt) {
  // What the tactic applied last tick set for one tick only (raised sprint
  // speeds, flank points) is undone first, whatever happens below: a tactic
  // that is not applied this tick leaves nothing behind.
  horde.undo_tactic_overrides();
  // An empty horde returns before the countdown, so its cooldown stands still. A horde without
  // live players still counts down and can choose a tactic on the first tick a player is back.
  if (horde.zombies.empty()) return;
  current_cooldown -= dt;
  const HordePlayers players = horde.live_target_players();
  if (players.empty()) return;
  if (current_cooldown <= 0) {
    // Scores are compared only when the cooldown runs out. In between, the same tactic is applied
    // each tick, even if another would score higher by now.
    current_tactic = select_best_tactic(horde, horde.zombies, players);
    current_cooldown = tactic_cooldown;
  }
  if (current_tactic != nullptr) current_tactic->apply(horde, horde.zombies, players, dt);
  // Runs after the tactic, so the targeting rule has the last word on the members' targets.
  apply_targeting_strategy(horde, players);
}

Tactic* TacticsManager::select_best_tactic(ZombieHorde& horde, const HordeMembers& zombies,
                                           const HordePlayers& players) {
  Tactic* best = nullptr;
  // Starting below 0 lets a tactic that scores 0 be chosen when nothing does better. A NaN score
  // fails the comparison and is passed over.
  double best_score = -1.0;
  for (const auto& tactic : tactics) {
    const double score = tactic->evaluate(horde, zombies, players) * tactic_priority_multiplier(tactic->priority);
    if (score > best_score) {
      best_score = score;
      best = tactic.get();
    }
  }
  return best;
}

// ---- Targeting -------------------------------------------------------------------

void TacticsManager::apply_targeting_strategy(ZombieHorde& horde, const HordePlayers& players) {
  if (players.empty() || horde.zombies.empty()) return;
  switch (targeting_strategy) {
    case TargetingStrategy::NEAREST: return target_nearest_player(horde, players);
    case TargetingStrategy::WEAKEST: return target_weakest_player(horde, players);
    case TargetingStrategy::ISOLATED: return target_isolated_player(horde, players);
    case TargetingStrategy::FOCUS_FIRE: return focus_fire_on_player(horde, players);
    case TargetingStrategy::DIVIDE_AND_CONQUER: return divide_and_conquer(horde, players);
  }
}

void TacticsManager::target_nearest_player(ZombieHorde& horde, const HordePlayers& players) {
  for (ZombieAI* member : horde.zombies) {
    const EntityPtr entity = member->entity();
    // A member without a record or a map keeps the target it had.
    if (!entity || entity->map == nullptr) continue;
    const Position here = entity->get_position();
    EntityPtr nearest;
    double best = std::numeric_limits<double>::infinity();
    for (const EntityPtr& player : players) {
      if (!entity_is_alive(*player)) continue;
      const double distance = entity->map->calculate_distance(here, player->get_position());
      // The first live player is accepted whatever the distance, so even an infinite one still
      // gives the member a target. This rule leaves the horde's primary target as it is.
      if (!nearest || distance < best) {
        best = distance;
        nearest = player;
      }
    }
    if (nearest) member->target = nearest;
  }
}

void TacticsManager::target_weakest_player(ZombieHorde& horde, const HordePlayers& players) {
  EntityPtr weakest;
  int lowest = 0;
  for (const EntityPtr& player : players) {
    if (!entity_is_alive(*player)) continue;
    const int health = player_health(*player);
    // lowest means nothing until a first player has been taken, hence the test on weakest. Of
    // players with equal health, the earliest in the list wins.
    if (!weakest || health < lowest) {
      lowest = health;
      weakest = player;
    }
  }
  if (!weakest) return;
  target_every_member(horde, weakest);
  horde.primary_target = weakest;
}

void TacticsManager::target_isolated_player(ZombieHorde& horde, const HordePlayers& players) {
  const EntityPtr first = horde.zombies.empty() ? nullptr : horde.zombies.front()->entity();
  if (!horde.zombies.empty() && !first) {
    throw HordeTacticError("Horde " + horde.id + ": its first member has no zombie record to measure from");
  }
  // Without a second player or a map there is no isolation to compare, so the first player in the
  // list is used.
  if (players.size() <= 1 || !first || first->map == nullptr) {
    if (!players.empty()) target_every_member(horde, players.front());
    return;
  }
  tessal::maps::Map& map = *first->map;
  EntityPtr most_isolated;
  double best = -1.0;
  for (const EntityPtr& player : players) {
    if (!entity_is_alive(*player)) continue;
    // Isolation is the distance to the nearest other live player. If A and B are 5 apart and C is
    // 20 from B and 24 from A, the values are 5, 5 and 20, and C is chosen. A sole survivor keeps
    // infinity and wins.
    double isolation = std::numeric_limits<double>::infinity();
    for (const EntityPtr& other : players) {
      if (other == player || !entity_is_alive(*other)) continue;
      isolation = std::min(isolation, map.calculate_distance(player->get_position(), other->get_position()));
    }
    if (isolation > best) {
      best = isolation;
      most_isolated = player;
    }
  }
  if (!most_isolated) return;
  target_every_member(horde, most_isolated);
  horde.primary_target = most_isolated;
}

void TacticsManager::focus_fire_on_player(ZombieHorde& horde, const HordePlayers& players) {
  const EntityPtr current = horde.primary();
  // The current target is kept while it is alive and still among the players; only its loss leads
  // to a new random pick, so the horde does not switch from tick to tick.
  const bool valid = current && entity_is_alive(*current) &&
                     std::find(players.begin(), players.end(), current) != players.end();
  if (!valid && !players.empty()) {
    const HordePlayers alive = live_players(players);
    if (!alive.empty()) horde.primary_target = alive[horde.rng().index(alive.size())];
  }
  // Read again, because the block above may just have replaced it.
  if (const EntityPtr target = horde.primary()) target_every_member(horde, target);
}

void TacticsManager::divide_and_conquer(ZombieHorde& horde, const HordePlayers& players) {
  const HordePlayers alive = live_players(players);
  // Also protects the modulo below from a division by zero.
  if (alive.empty()) return;
  // Members are dealt out in turn: with 5 members and 2 live players, members 0, 2 and 4 get the
  // first and 1 and 3 the second. The split follows list positions, so it can shift when a member
  // leaves or a player dies.
  for (std::size_t i = 0; i < horde.zombies.size(); ++i) horde.zombies[i]->target = alive[i % alive.size()];
  horde.primary_target = alive.front();
}

}  // namespace game_server::game_components
