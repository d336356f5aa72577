// Horde tactics: the manager beside each horde, its targeting rules and the
// six group tactics.
//
// The zombie factory keeps one TacticsManager per horde and hands it the
// horde once per enemy-loop tick, right after the horde's own update. Each
// update first undoes what the tactic applied last tick set on members for
// one tick only (raised sprint speeds, flank points), then, while the horde
// has members and target players: counts down, every tactic_cooldown
// seconds scores every tactic (score x priority weight, ties to the earlier
// tactic) and makes the best one current, applies the current tactic, and
// points the members at players by the targeting strategy.
//
// The six tactics, in the order that decides ties: surround (ring a player
// the horde outnumbers), flanking (three groups round the target), swarm
// (close in at a bounded sprint), ambush (scatter and wait where the first
// player stands, until someone comes within 10 units), retreat and regroup
// (a depleted or weakened horde falls back 30 units from the players for 5 s,
// once per spell of weakness, with the members that can get there without
// passing a player or coming nearer one), injured zombies (the injured flee, or the weakest of
// them distract). Tactics change members' states only through the horde's
// order, which sees an attack under way through.
//
// Failures: a step that cannot be carried out (a member on no map where a
// distance must be measured, a first member without a record where the
// isolated rule needs its map) throws HordeTacticError naming the horde and
// the member; what was written before stays, and the factory's limiter logs
// it and goes on with the other hordes.
//
// Randomness comes from the horde's generator (the match's): one offset per
// member for the flank points, one distance per ambush point, one pick when
// focus fire needs a new primary target. Threads: the match's thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tessal/ai/component.hpp"
#include "tessal/maps/base.hpp"

namespace game_server::game_components {

class ZombieAI;
class ZombieHorde;

enum class TacticPriority : int { LOW = 1, MEDIUM = 2, HIGH = 3, CRITICAL = 4 };
enum class TargetingStrategy : int { NEAREST = 1, WEAKEST = 2, ISOLATED = 3, FOCUS_FIRE = 4, DIVIDE_AND_CONQUER = 5 };

// The weight a selection gives a score: 1.0, 1.5, 2.0, 3.0 (1.0 for any
// other value).
double tactic_priority_multiplier(TacticPriority priority);

// A tactic or targeting step that cannot be carried out for this horde.
class HordeTacticError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using HordeMembers = std::vector<ZombieAI*>;
using HordePlayers = std::vector<tessal::maps::EntityPtr>;

class Tactic {
 public:
  explicit Tactic(TacticPriority priority) : priority(priority) {}
  virtual ~Tactic() = default;
  Tactic(const Tactic&) = delete;
  Tactic& operator=(const Tactic&) = delete;

  // How well the tactic fits the horde now; higher is better.
  virtual double evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) = 0;
  // Steers the horde and its members for one tick.
  virtual void apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players, double dt) = 0;
  // The class name, as traces print it.
  virtual const char* name() const = 0;

  TacticPriority priority;
};

class SurroundTargetTactic final : public Tactic {
 public:
  static constexpr double kRingRadius = 8.0;
  SurroundTargetTactic() : Tactic(TacticPriority::HIGH) {}
  double evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) override;
  void apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players, double dt) override;
  const char* name() const override { return "SurroundTargetTactic"; }
};

class FlankingTactic final : public Tactic {
 public:
  static constexpr double kFlankingDistance = 12.0;
  static constexpr double kAngleJitter = 0.3;  // radians either way
  static constexpr std::size_t kMaxGroups = 3;
  FlankingTactic() : Tactic(TacticPriority::MEDIUM) {}
  double evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) override;
  void apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players, double dt) override;
  const char* name() const override { return "FlankingTactic"; }
};

class SwarmTactic final : public Tactic {
 public:
  static constexpr double kClusterRadius = 3.0;
  // Sprint speed while swarming, as a multiple of the member's own.
  static constexpr double kSprintFactor = 1.2;
  SwarmTactic() : Tactic(TacticPriority::MEDIUM) {}
  double evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) override;
  void apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players, double dt) override;
  const char* name() const override { return "SwarmTactic"; }

  double activation_distance = 15.0;
};

class AmbushTactic final : public Tactic {
 public:
  // An idle horde offers an ambush only when every player is this far.
  static constexpr double kOfferDistance = 25.0;
  static constexpr double kPointNear = 5.0;
  static constexpr double kPointFar = 15.0;
  AmbushTactic() : Tactic(TacticPriority::LOW) {}
  double evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) override;
  void apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players, double dt) override;
  const char* name() const override { return "AmbushTactic"; }
  void setup_ambush_positions(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players);

  double min_distance_to_activate = 10.0;
  bool is_ambushing = false;
  std::vector<tessal::maps::Position> ambush_positions;
};

class RetreatAndRegroup final : public Tactic {
 public:
  static constexpr double kWeakenedHealth = 0.4;
  static constexpr double kRetreatDistance = 30.0;
  // Where the straight point is refused, the search turns off the line by
  // these angles (radians, never toward the players) and comes nearer by
  // these shares of the distance.
  static constexpr double kRetreatTurnStep = std::numbers::pi / 6.0;  // 30 degrees
  static constexpr double kRetreatTurns[] = {0.0,
                                             kRetreatTurnStep,
                                             -kRetreatTurnStep,
                                             2 * kRetreatTurnStep,
                                             -2 * kRetreatTurnStep,
                                             3 * kRetreatTurnStep,
                                             -3 * kRetreatTurnStep};
  static constexpr double kRetreatDistanceShares[] = {1.0, 0.75, 0.5, 0.25};
  // A retreat point gains at least this much distance from the nearest
  // player over the horde's centre, or it is no retreat.
  static constexpr double kLeastRetreatGain = 5.0;
  // At most this many candidate points are tried for a route from the
  // horde (a grid search each): a retreat starts seldom, but its searches
  // come on top of the tick's.
  static constexpr int kRetreatRouteTries = 8;
  // A candidate beyond the walls (or on them: a battle map's outer walls may
  // lie on its last grid line) is pulled back toward the horde's centre in
  // steps this long until a zombie may stand there.
  static constexpr double kRetreatPullStep = 0.5;
  RetreatAndRegroup() : Tactic(TacticPriority::HIGH) {}
  double evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) override;
  void apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players, double dt) override;
  const char* name() const override { return "RetreatAndRegroup"; }
  // Fixes the retreat point and which members fall back to it.
  void start_retreat(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players);
  // The retreat point, or the horde's centre when no point gains distance.
  tessal::maps::Position find_retreat_position(ZombieHorde& horde, const HordeMembers& zombies,
                                               const HordePlayers& players) const;
  std::optional<tessal::maps::Position> search_retreat_point(ZombieHorde& horde, const HordeMembers& zombies,
                                                             const HordePlayers& players) const;
  // Whether the member falls back to `point`: not committed to a target,
  // not fleeing or attacking, beyond the pursuit test's reach of every
  // player (the horde's targets and every other live player of the match),
  // with a route there that never comes within its attack distance or that
  // reach of a player (it would break off there), and nowhere nearer any
  // player than it stands. A member whose route is not known this tick
  // does not fall back.
  static bool may_retreat(ZombieHorde& horde, ZombieAI& zombie, const tessal::maps::Position& point,
                          const HordePlayers& targets);

  double retreat_threshold = 0.3;
  bool is_retreating = false;
  std::optional<tessal::maps::Position> retreat_position;
  // The members falling back in the retreat under way, each with where it
  // stood when the retreat sent it.
  struct Retreater {
    tessal::ai::EntityRef member;
    tessal::maps::Position from;
  };
  std::vector<Retreater> retreating_members;
  double regroup_time = 0.0;
  double regroup_duration = 5.0;
  bool has_retreated_since_recovery = false;
};

class InjuredZombiesTactic final : public Tactic {
 public:
  InjuredZombiesTactic() : Tactic(TacticPriority::MEDIUM) {}
  double evaluate(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players) override;
  void apply(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players, double dt) override;
  const char* name() const override { return "InjuredZombiesTactic"; }

  double health_threshold = 0.3;
};

class TacticsManager {
 public:
  static constexpr double kTacticCooldown = 3.0;

  // Holds the six default tactics.
  TacticsManager();

  // One tick for the horde (see the top of this file). Throws what a tactic
  // or targeting step throws.
  void update(ZombieHorde& horde, double dt);
  // One more tactic behind those present; it loses ties to them.
  void add_tactic(std::unique_ptr<Tactic> tactic);

  Tactic* select_best_tactic(ZombieHorde& horde, const HordeMembers& zombies, const HordePlayers& players);
  void apply_targeting_strategy(ZombieHorde& horde, const HordePlayers& players);

  // The five targeting rules.
  void target_nearest_player(ZombieHorde& horde, const HordePlayers& players);
  void target_weakest_player(ZombieHorde& horde, const HordePlayers& players);
  void target_isolated_player(ZombieHorde& horde, const HordePlayers& players);
  void focus_fire_on_player(ZombieHorde& horde, const HordePlayers& players);
  void divide_and_conquer(ZombieHorde& horde, const HordePlayers& players);

  std::vector<std::unique_ptr<Tactic>> tactics;
  Tactic* current_tactic = nullptr;
  double tactic_cooldown = kTacticCooldown;
  double current_cooldown = 0.0;
  TargetingStrategy targeting_strategy = TargetingStrategy::NEAREST;
};

std::shared_ptr<TacticsManager> create_tactics_manager();

// Shared by the tactics: the first live player, or null.
tessal::maps::EntityPtr first_live_player(const HordePlayers& players);
// The distance from the member to the point, on the member's own map; throws
// HordeTacticError when the member is on no map.
double member_distance(const ZombieHorde& horde, const tessal::maps::Entity& member,
                       const tessal::maps::Position& point);

}  // namespace game_server::game_components
