// ZombieAI: the server-side brain of one zombie.
//
// Every zombie of a match carries one agent (attached to its record through
// the engine's AIHost). The agent extends the engine's AIComponent with the
// zombie's own five states, one behaviour object per state, a vision and a
// hearing sensor tuned for zombies, an attack cooldown, stuck detection and
// the bookkeeping of position reports. It sends nothing over the network:
// damage, movement and attacks leave it as "server." topics.
//
// One tick (update, 60 per second from the enemy loop): count the attack
// cooldown down; perceive every 0.2-0.3 s (random period and phase per
// zombie, so a wave does not perceive in the same tick); let the horde give
// its order; switch to ATTACKING when the target is in reach and may be hit;
// run the current state's behaviour; recover when stuck; repeat the position
// every 2 s. A member of a horde takes its state from the horde's order, which
// runs right after perception in the same tick: its perception chooses the
// target but does not switch it to pursuit on its own.
//
// Routes: every route the agent needs goes through the match's RoutePlanner,
// which keeps a tick's searches within a time budget. A pursuer whose request
// waits walks the route it had (or stands) and asks again next tick; it is
// not told "no route", so it neither reports one nor gives up its target.
// Questions (may I hit that player, can I reach that player) that would need
// a fresh search after the budget is spent are answered "no" for the tick.
//
// Death happens once: whichever of the two damage roads comes first (this
// agent's take_damage, or the zombie record's hurt) kills the record, and
// from then on both do nothing (no line, no topic, no credit, no horde
// notice). Both roads ask the same "is dead" test (zombie_ai_match.hpp).
//
// Time and randomness come from the AIContext (the match clock and
// generator); topics go to the bus given at creation. Health, maximum health
// and attack damage are 64-bit.
//
// Threads: no lock of its own. Every call (the enemy loop's tick, a player's
// shot from the network loop, the horde) runs under the match's mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "game_server/game_components/zombie_tuning.hpp"
#include "tessal/ai/component.hpp"
#include "tessal/ai/sensors.hpp"
#include "tessal/utils/topics.hpp"

namespace game_server::game_components {

class ZombieHorde;

using tessal::maps::Entity;
using tessal::maps::EntityPtr;
using tessal::maps::Position;

// Least time between two movement notices of one zombie; the match flushes
// its zombie position snapshots at the same interval.
inline constexpr double ZOMBIE_MOVEMENT_NOTIFICATION_INTERVAL = 0.5;

enum class ZombieState : int {
  WANDERING = 1,
  PURSUING = 2,
  ATTACKING = 3,
  INJURED = 4,
  FOLLOWING_HORDE = 5,
};

// "ZombieState.PURSUING" and so on, as diagnostics write a state.
std::string zombie_state_text(ZombieState state);
std::string zombie_state_text(tessal::ai::StateValue state);

// A cell of the route grid: (grid x, grid y), the y being the world z.
struct GridPosition {
  int x = 0;
  int y = 0;
  bool operator==(const GridPosition&) const = default;
};

// Where the agent's time, randomness, topics and routes come from. Null
// members: the system clock, the shared generator, the process-wide bus and
// the shared planner of the zombie's map.
struct ZombieAIServices {
  tessal::ai::AIContext context;
  tessal::utils::TopicBus* bus = nullptr;
  std::shared_ptr<RoutePlanner> planner;
};

class ZombieAI : public tessal::ai::AIComponent {
 public:
  // Stuck detection: a zombie in a moving state that has not moved this far
  // on the ground in kStuckSeconds has its route reset.
  static constexpr double kStuckProgress = 0.02;
  static constexpr double kStuckSeconds = 3.0;
  // One stuck or no-route warning per zombie per this many seconds.
  static constexpr double kWarningInterval = 10.0;
  // The position is repeated this often, moved or not: the snapshots travel
  // unreliably and a lost one is corrected within this time.
  static constexpr double kPositionRepeatSeconds = 2.0;
  // A zombie this close to its target strikes without asking its horde for
  // an attack slot.
  static constexpr double kPointBlankDistance = 1.5;
  // Route length allowed beyond attack_distance: the route ends on cell
  // corners, not on the player.
  static constexpr double kReachTolerance = 0.05;
  // Below this share of max_health a hit may send the zombie fleeing, with
  // kInjuredChance.
  static constexpr double kInjuredHealthShare = 0.3;
  static constexpr double kInjuredChance = 0.3;
  // A step, perception or tick longer than this is reported.
  static constexpr double kSlowSeconds = 0.05;
  // Hearing reaches this many times the perception radius.
  static constexpr double kHearingRadiusFactor = 1.5;
  // Perception runs every kPerceptionMin..kPerceptionMax seconds.
  static constexpr double kPerceptionMin = 0.2;
  static constexpr double kPerceptionMax = 0.3;

  // Throws std::invalid_argument for parameters that are NaN, infinite or
  // negative (distances, speeds, threshold, cooldown, health, damage).
  ZombieAI(const EntityPtr& entity, const ZombieTuning& tuning = {}, const ZombieAIServices& services = {},
           std::shared_ptr<ZombieHorde> horde = nullptr);
  ~ZombieAI() override;

  // ---- The tick -------------------------------------------------------------
  void update(double dt) override;
  ZombieState zombie_state() const;

  // ---- Perception -----------------------------------------------------------
  std::vector<EntityPtr> nearby_map_players();
  std::optional<HeardNoise> get_loudest_heard_stimulus();
  EntityPtr get_closest_player();

  // ---- Damage and speed -----------------------------------------------------
  // The agent's own damage road (the factory's kill). Does nothing once the
  // zombie is dead, by either road.
  void take_damage(std::int64_t damage);
  double get_movement_speed();

  // ---- Movement ---------------------------------------------------------------
  // One step of at most speed x dt towards the point on the ground; true when
  // the zombie was placed on it.
  bool move_towards_position(const Position& target_pos, double dt);
  void set_entity_position(const Position& position);
  void notify_movement(const Position& original_position);
  void sync_position_if_due();
  void recover_if_stuck(double dt);
  void report_no_path(const Position& destination);
  static GridPosition position_to_grid(const Position& position);

  // ---- Attacks ----------------------------------------------------------------
  // In bite reach (below) and ready to strike (can_attack).
  bool can_attack_target(const Entity& target);
  // Whether the zombie could bite `target` from `from`: the walkable route
  // between them is no longer than its reach (plus the route tolerance), or,
  // within one cell, the straight line is that short and clear. Whether it
  // may strike now is can_attack's question. Nullopt (not known this tick)
  // when the route would need a search the tick's budget has no room for.
  std::optional<bool> in_bite_reach(const Position& from, const Entity& target);
  bool can_attack();
  void start_attack();
  void end_attack();
  // An attack that has begun and is still to be seen through: attacking,
  // the attack not over, the target alive and still within reach (its
  // attack distance plus the route tolerance, straight).
  bool attack_in_progress() const;

  // ---- Routes -----------------------------------------------------------------
  // A route for this agent's walking: the route (empty: none), or nullopt
  // while the request waits for the tick budget.
  std::optional<Route> plan_route(const Position& start, const Position& end);
  // A route for a yes/no question: nullopt when the budget is spent.
  std::optional<Route> ask_route(const Position& start, const Position& end);
  // The planner of the zombie's current map (null off a 2D map).
  RoutePlanner* planner();

  tessal::utils::TopicBus& topic_bus() const { return *bus_; }

  // ---- Fields -----------------------------------------------------------------
  double attack_distance;
  std::shared_ptr<ZombieHorde> horde;
  double speed;
  double sprint_speed;
  double sprint_threshold;
  std::int64_t health;
  std::int64_t max_health;
  std::int64_t attack_damage;
  double attack_cooldown;
  double current_cooldown = 0.0;
  std::vector<EntityPtr> target_players;
  bool is_attacking = false;
  std::optional<Position> investigation_position;
  Position _last_progress_position;
  double _stuck_time = 0.0;
  double _last_stuck_log_time = 0.0;
  double _last_no_path_log_time = 0.0;
  double movement_notification_interval = ZOMBIE_MOVEMENT_NOTIFICATION_INTERVAL;
  double last_movement_notification_time = 0.0;
  std::int64_t movement_notifications = 0;
  double last_movement_sync_time = 0.0;
  double perception_update_interval = 0.25;
  double time_since_perception_update = 0.0;
  // Where the cadence stands after the first perception: a random share of
  // the interval, so zombies created together perceive in different ticks.
  // The first comes in the zombie's first tick (a zombie arrives to hunt: a
  // quarter second standing blind shows in how soon it can bite).
  double perception_phase = 0.0;
  bool perceived_once = false;

 protected:
  void update_perception() override;

 private:
  void publish_moved();
  double planar_distance(const Position& a, const Position& b) const;

  tessal::utils::TopicBus* bus_;
  std::shared_ptr<RoutePlanner> planner_;
  const tessal::maps::Map* planner_map_ = nullptr;
  bool fixed_planner_ = false;
};

// True when the entity counts as alive: a living entity's flag; any other
// entity counts as alive.
bool entity_is_alive(const Entity& entity);

// Builds the zombie's agent (for `horde` when given: the agent is made for
// it, whether or not the horde then takes it in), attaches it to the entity
// (replacing any agent it had) and tags the entity "zombie". Throws std::invalid_argument, with
// the name of the offending parameter, for NaN, infinite or negative
// distances, speeds, threshold, cooldown, health or damage, and for an
// entity that cannot carry an agent.
std::shared_ptr<ZombieAI> create_zombie_ai(const EntityPtr& entity, const ZombieTuning& tuning = {},
                                           const ZombieAIServices& services = {},
                                           const std::shared_ptr<ZombieHorde>& horde = nullptr);

// ---- The five behaviours (one instance of each per agent) -------------------

class ZombieWanderingBehavior final : public tessal::ai::AIBehavior {
 public:
  // A new wander point at least this often.
  static constexpr double kWanderInterval = 1.5;
  void update(Entity& entity, const EntityPtr& target, double dt) override;
  std::optional<Position> get_random_position(Entity& entity);

  double wander_time = 0.0;
  double wander_interval = kWanderInterval;
  std::optional<Position> current_target;
};

class ZombiePursueBehavior final : public tessal::ai::AIBehavior {
 public:
  static constexpr double kPathRecalculationSeconds = 0.5;
  void update(Entity& entity, const EntityPtr& target, double dt) override;
  void on_enter(Entity& entity, const EntityPtr& target, tessal::ai::StateValue old_state) override;

  double path_recalculation_time = kPathRecalculationSeconds;
  double current_path_time = 0.0;
  Route path;
  std::size_t path_index = 1;
};

class ZombieAttackBehavior final : public tessal::ai::AIBehavior {
 public:
  // One attack lasts this long; the hit lands halfway.
  static constexpr double kAttackSeconds = 0.5;
  void update(Entity& entity, const EntityPtr& target, double dt) override;
  void on_enter(Entity& entity, const EntityPtr& target, tessal::ai::StateValue old_state) override;
  void on_exit(Entity& entity, const EntityPtr& target) override;
  void deal_damage(ZombieAI& zombie_ai, const Entity& target);

  double attack_animation_time = kAttackSeconds;
  double current_animation_time = 0.0;
  bool has_dealt_damage = false;
};

class ZombieInjuredBehavior final : public tessal::ai::AIBehavior {
 public:
  static constexpr double kFleeSeconds = 5.0;
  // A flee point lies this far straight away from the target.
  static constexpr double kFleeDistance = 15.0;
  void update(Entity& entity, const EntityPtr& target, double dt) override;
  std::optional<Position> get_flee_position(Entity& entity, const EntityPtr& target);
  std::optional<Position> get_random_position(Entity& entity);

  double flee_time = 0.0;
  double flee_duration = kFleeSeconds;
  std::optional<Position> current_target;
};

class ZombieFollowHordeBehavior final : public tessal::ai::AIBehavior {
 public:
  static constexpr double kUpdateInterval = 0.1;
  static constexpr double kReplanSeconds = 0.5;
  void update(Entity& entity, const EntityPtr& target, double dt) override;
  void on_enter(Entity& entity, const EntityPtr& target, tessal::ai::StateValue old_state) override;

  double update_interval = kUpdateInterval;
  double current_update_time = 0.0;
  std::optional<Position> current_target;
  Route path;
  std::size_t path_index = 1;
  double path_time = 0.0;
};

}  // namespace game_server::game_components
