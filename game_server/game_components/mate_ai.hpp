// The companion bot's agent: a small state machine that follows the first
// living human of its match, fights the nearest threatening zombie and
// revives a downed human nobody else is reviving.
//
// Each enemy-loop tick (1/60 s) the agent runs its weapon timers down, looks
// around every 0.2 s of summed ticks (leader, downed teammate, enemy), picks
// one of three states and hands the tick to that state's behaviour
// (mate_behaviors.cpp). Behaviours only decide; walking is
// `move_towards_position` (mate_movement.cpp), attacking is `shoot_at`
// (mate_shooting.cpp).
//
// The bot keeps its own rounds per weapon (the tables below), not the
// players' magazine-and-reserve state: it never buys or picks up ammunition,
// it runs dry and searches for 180 s instead.
//
// Walking never puts the bot into a wall: a target is snapped onto only when
// it is a valid position, every step is a valid position on a clear straight
// segment, and when the straight line to the target crosses a wall the bot
// walks the map's path waypoint by waypoint (replanned at most every 0.5 s)
// instead of pressing against the corner.
//
// Threads: everything here runs under the match's mutex, on the enemy loop
// or on a command that holds it. Time comes from the match's injected
// monotonic clock and every draw from its injected generator.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_server/game_components/players.hpp"
#include "tessal/ai/sensors.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal/maps/types.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_server::game_components {

class Map;
using tessal::maps::Position;

enum class MateState { FOLLOWING_LEADER = 1, COMBAT = 2, REVIVING = 3 };
const char* mate_state_name(MateState state);

// The bot's own weapon tables (rounds, seconds); a missing id takes the
// fallback each use names.
const std::map<std::string, std::int64_t>& WEAPON_CLIP_SIZES();
const std::map<std::string, double>& WEAPON_RELOAD_TIMES();
const std::map<std::string, std::int64_t>& WEAPON_TOTAL_AMMO();

// Distances (map units) and times (seconds) of the agent and its behaviours.
namespace mate {
// Magazine, total and reload of a weapon missing from the tables.
inline constexpr std::int64_t kFallbackClip = 8;
inline constexpr std::int64_t kFallbackTotal = 40;
inline constexpr double kFallbackReload = 2.0;
// A dry weapon rests this long before its rounds come back.
inline constexpr double kSearchCooldown = 180.0;
// Use interval of a weapon missing from the weapons' time table, and the
// bot's reaction time added after every shot of a gun.
inline constexpr double kFallbackUseInterval = 0.5;
inline constexpr double kReactionMin = 0.1;
inline constexpr double kReactionMax = 0.4;
inline constexpr int kFallbackMinDamage = 10;
inline constexpr int kFallbackMaxDamage = 20;
inline constexpr std::int64_t kDoublePointsFactor = 2;
// A zombie is a threat within this of the bot or of its leader.
inline constexpr double kThreatDistance = 6.0;
// Stand-in for "no leader" in the leader-distance test.
inline constexpr double kNoLeaderDistance = 999.0;
inline constexpr double kPerceptionInterval = 0.2;
// Least time between two movement notices: about four a second is enough
// for the clients' footsteps and keeps the match's traffic small.
inline constexpr double kMovementNoticeInterval = 0.26;
// A blocked straight line is walked along the map's path, planned afresh at
// most this often (the leader moves; planning is a grid search).
inline constexpr double kReplanInterval = 0.5;
// The straight line to a target counts as open when the bot could stand at
// points this far apart along it, checked up to this far ahead (a target
// farther away is walked straight until the checked part shows a blockage).
inline constexpr double kLineSampleSpacing = 0.25;
inline constexpr double kLineCheckReach = 12.0;
// A waypoint closer than this counts as reached.
inline constexpr double kWaypointReach = 0.05;
// A bot walking a path that has not moved for this long plans again: the
// route it holds runs into something its steps cannot pass.
inline constexpr double kStallReplanSeconds = 2.0;
// Walking to a downed teammate, who never moves, the bot plans again this
// often: only a moving target would make it plan otherwise.
inline constexpr double kTimedReplanInterval = 1.0;
// A slide shorter than this is no move: the step counts as blocked and the
// other slide is tried.
inline constexpr double kLeastSlide = 1e-6;
// A path leg that would cut a blocked cell is split at a free cell's centre
// found this far round the first blocked point; at most this many splits
// per plan, so a plan's cost stays bounded.
inline constexpr double kSplitSearchRadius = 1.5;
inline constexpr int kMaxLegSplits = 16;
// The sensor sees all round: the bot has no facing of its own.
inline constexpr double kAllRoundDegrees = 360.0;

// Follow.
inline constexpr double kLeaderMoveThreshold = 0.1;
inline constexpr double kStandingTime = 1.5;
inline constexpr double kPersonalSpace = 5.0;
inline constexpr double kBackOffDistance = 6.0;
inline constexpr double kRegroupDistance = 7.0;
inline constexpr double kFollowDistance = 3.5;
inline constexpr double kDegenerateDirection = 0.01;
inline constexpr double kFollowLineMin = 30.0;
inline constexpr double kFollowLineMax = 60.0;
// Combat.
inline constexpr double kCombatLineMin = 20.0;
inline constexpr double kCombatLineMax = 40.0;
inline constexpr double kKnifeDistance = 2.5;
inline constexpr double kDefaultWeaponRange = 8.0;
// Revive.
inline constexpr double kReviveReach = 3.5;
}  // namespace mate

class MateAI;

class MateFollowLeaderBehavior {
 public:
  explicit MateFollowLeaderBehavior(tessal_core::Rng& rng);
  void update(Player& entity, double dt);

  // Monotonic seconds of the last line; none before the first.
  std::optional<double> _last_dialog_time;
  double _dialog_interval;
  std::optional<Position> _last_leader_pos;
  double _stationary_time = 0.0;
};

class MateCombatBehavior {
 public:
  explicit MateCombatBehavior(tessal_core::Rng& rng);
  void update(Player& entity, double dt);
  // The weapon the bot uses against an enemy `distance` away.
  static std::string choose_weapon(const Player& entity, const MateAI& agent, double distance);

  std::optional<double> _combat_dialog_time;
  double _combat_dialog_interval;
};

class MateReviveBehavior {
 public:
  void update(Player& entity, double dt);
};

class MateAI final : public BotAgent {
 public:
  // `entity` must be in a match map (its clock and generator serve the
  // agent); accuracy is clamped to 0.0 .. 0.7.
  MateAI(Player& entity, double accuracy = 0.5, double speed = 3.5, double perception_radius = 10.0);

  void update(double dt) override;
  void change_state(MateState new_state) { _change_state(new_state); }
  void _change_state(MateState new_state);
  void _update_perception();
  // True when this call put the bot on `target_pos`.
  // `replan_on_timer`: the target may not move while the route to it goes
  // stale (a downed teammate), so the path is planned again on a timer.
  bool move_towards_position(const Position& target_pos, double dt, bool replan_on_timer = false);
  void _notify_movement(const Position& start);
  void shoot_at(const tessal::maps::EntityPtr& enemy, const std::string& weapon);

  Player& entity;
  double accuracy;
  double speed;
  double perception_radius;
  std::map<std::string, double> weapons_cooldown;
  std::map<std::string, std::int64_t> weapons_clip_ammo;
  std::map<std::string, std::int64_t> weapons_total_ammo;
  std::map<std::string, double> weapons_reload_cooldown;
  std::map<std::string, double> weapons_out_of_ammo_cooldown;
  // Monotonic seconds of the last notice; none before the first.
  std::optional<double> last_movement_notification_time;
  double movement_notification_interval = mate::kMovementNoticeInterval;
  tessal::ai::VisionSensor _vision_sensor;
  double perception_update_interval = mate::kPerceptionInterval;
  double time_since_perception_update = 0.0;
  std::shared_ptr<Player> leader;
  std::shared_ptr<Player> downed_player;
  // Held weakly: the zombie's own agent may hold the bot (its target), and
  // the two must not keep each other alive past the match.
  std::weak_ptr<tessal::maps::Entity> enemy;
  MateFollowLeaderBehavior _follow_behavior;
  MateCombatBehavior _combat_behavior;
  MateReviveBehavior _revive_behavior;
  MateState state = MateState::FOLLOWING_LEADER;

  // The path being walked around a wall: its end, its waypoints and when it
  // may be planned again (monotonic seconds).
  std::optional<Position> path_target;
  std::vector<Position> path;
  double next_replan = 0.0;
  double next_timed_replan = 0.0;
  // When the bot last moved while walking a path (monotonic seconds).
  std::optional<double> last_progress_time;
  std::optional<Position> last_progress_at;

 private:
  // One step of at most `step` toward `point` with the slides; true when the
  // bot now stands on `point`.
  bool step_towards(const Position& point, double step, bool snap_allowed);
  // Whether the bot may stand at `candidate` coming from where it is.
  bool can_step_to(Map& map, const Position& candidate) const;
  void place(Map& map, const Position& candidate);
  bool walk_path(Map& map, const Position& target, double step, bool replan_on_timer);
  // Splits every leg of `path` (from where the bot stands) that passes a
  // place the bot may not stand at a free cell's centre beside it.
  void split_blocked_legs(Map& map);
  // A clear straight line between two points along which the bot could stand.
  bool standable_line(Map& map, const Position& from, const Position& to) const;
  // A clear straight line to `target` along which the bot could stand.
  bool open_line(Map& map, const Position& target) const;
};

// The match map of a record, or null.
Map* mate_map(const Player& entity);

}  // namespace game_server::game_components
